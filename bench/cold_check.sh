#!/usr/bin/env bash
# A cold "--check" of the typical UBL invoice against "xmllint --noout --schema"
# of the UBL 2.1 schema on the same file: whole processes, in turn (A B A B …)
# after a warm-up, each run's wall time; prints both medians, the median of the
# pair ratios A/B and the number of libraries the check maps.
#
#   bench/cold_check.sh [PROGRAM] [SHARED] [RUNS]
#   defaults: build/lorva-rudizodod ../shared 21
#
# The machine is shared: quote the medians and the ratio with the load (uptime).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/lorva-rudizodod}")
shared=$(realpath "${2:-$here/../shared}")
runs=${3:-21}
invoice="$shared/corpus/xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml"
schema="$shared/artefacts/xsd/ubl/maindoc/UBL-Invoice-2.1.xsd"
command -v xmllint >/dev/null || { echo "xmllint fehlt (Debian-Paket libxml2-utils)" >&2; exit 2; }

# A private configuration with the first-start confirmation, which the check needs.
world=$(mktemp -d /tmp/lr-cold-check-XXXXXX)
trap 'rm -rf "$world"' EXIT
mkdir -p "$world/LORVA EDV/R-Udizodod"
printf '{"version":"2026-11-04"}' >"$world/LORVA EDV/R-Udizodod/terms.json"
export XDG_CONFIG_HOME="$world"

"$program" --check "$invoice" >/dev/null || { echo "Die Prüfung endete nicht mit 0." >&2; exit 1; }
xmllint --noout --schema "$schema" "$invoice" 2>/dev/null || { echo "xmllint endete nicht mit 0." >&2; exit 1; }

echo "load: $(uptime)"
python3 - "$runs" "$program" "$invoice" "$schema" <<'EOF'
import statistics, subprocess, sys, time
runs, program, invoice, schema = int(sys.argv[1]), *sys.argv[2:]
a = [program, "--check", invoice]
b = ["xmllint", "--noout", "--schema", schema, invoice]

def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start

wall(a), wall(b)  # warm-up: files in the page cache
ta, tb = [], []
for _ in range(runs):
    ta.append(wall(a))
    tb.append(wall(b))
ratios = [x / y for x, y in zip(ta, tb)]
ms = lambda v: f"{1000 * v:7.1f} ms"
print(f"runs: {runs} each, in turn")
print(f"A --check        median {ms(statistics.median(ta))}  (min {ms(min(ta))}, max {ms(max(ta))})")
print(f"B xmllint schema median {ms(statistics.median(tb))}  (min {ms(min(tb))}, max {ms(max(tb))})")
print(f"A/B wall         median {statistics.median(ratios):.3f}  (min {min(ratios):.3f}, max {max(ratios):.3f})")
EOF
# What the check loads: the libraries of its process (none of the window's).
libs=$(LD_DEBUG=files "$program" --check "$invoice" 2>&1 >/dev/null | grep -c 'generating link map' || true)
echo "libraries the check loads: $libs"
