#!/usr/bin/env bash
# Installs what is missing, builds the Release program into build/ and starts it with ARGS.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLR_BUILD_TESTS=OFF -DLR_WINDOW_AUTOMATION=OFF >/dev/null
cmake --build build --target lorva-rudizodod >/dev/null
exec build/lorva-rudizodod "$@"
