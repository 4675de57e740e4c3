#!/usr/bin/env bash
# Installs what is missing, checks the style (scripts/check-style: format, clang-tidy, a Release
# build without warnings), builds with AddressSanitizer/UBSan into build-test/ and runs every test,
# then the threaded tests once more under ThreadSanitizer (scripts/run-tsan, build-tsan/).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
scripts/check-style
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLR_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLR_BUILD_BENCH=OFF
cmake --build build-test
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A failing test prints only its failures, so they stand at the top of its output.
export GTEST_BRIEF=1
# A test that fails is run once more; one that passes only then is named at the end, never hidden.
(cd build-test && ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2 | tee ctest.log)
scripts/second-runs build-test/ctest.log
# Every fuzzing harness once over its seeds and saved reproducers (clang build in build-fuzz/).
scripts/fuzz --regress
unset ASAN_OPTIONS UBSAN_OPTIONS
scripts/run-tsan
