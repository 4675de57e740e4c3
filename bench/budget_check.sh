#!/usr/bin/env bash
# Every PDF of the corpus in one "--check", with the default memory budget (A)
# and with "memoryBudgetMiB" 65536 in settings.json (B): whole processes, in
# turn (A B A B …) after a warm-up, each run's wall time and peak resident
# size; prints both medians and the median of the pair ratios A/B. The budget
# should hold back none of these PDFs: A/B near 1.
#
#   bench/budget_check.sh [PROGRAM] [SHARED] [RUNS]
#   defaults: build/lorva-rudizodod ../shared 15
#
# The machine is shared: quote the medians and the ratio with the load (uptime).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/lorva-rudizodod}")
shared=$(realpath "${2:-$here/../shared}")
runs=${3:-15}

# Two private configurations with the first-start confirmation, which the
# check needs; the second lifts the budget far above what the PDFs reserve.
world=$(mktemp -d /tmp/lr-budget-check-XXXXXX)
trap 'rm -rf "$world"' EXIT
for side in default unlimited; do
  mkdir -p "$world/$side/LORVA EDV/R-Udizodod"
  printf '{"version":"2026-11-04"}' >"$world/$side/LORVA EDV/R-Udizodod/terms.json"
done
printf '{"memoryBudgetMiB":65536}' >"$world/unlimited/LORVA EDV/R-Udizodod/settings.json"

find "$shared/corpus" -iname '*.pdf' -print0 | sort -z >"$world/pdfs"
count=$(tr -cd '\0' <"$world/pdfs" | wc -c)
[ "$count" -gt 0 ] || { echo "keine PDF-Dateien unter $shared/corpus" >&2; exit 2; }

echo "load: $(uptime)"
echo "PDFs: $count in one --check"
python3 - "$runs" "$program" "$world" <<'EOF'
import os, statistics, subprocess, sys, time
runs, program, world = int(sys.argv[1]), sys.argv[2], sys.argv[3]
with open(os.path.join(world, "pdfs"), "rb") as f:
    pdfs = [p.decode() for p in f.read().split(b"\0") if p]

def run(side):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(world, side))
    start = time.perf_counter()
    child = subprocess.Popen([program, "--check", *pdfs], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode not in (0, 1, 2, 3, 4):
        sys.exit(f"--check ended with {child.returncode}")
    return wall, usage.ru_maxrss / 1024

run("default"), run("unlimited")  # warm-up: files in the page cache
a, b = [], []
for _ in range(runs):
    a.append(run("default"))
    b.append(run("unlimited"))
ratios = [x[0] / y[0] for x, y in zip(a, b)]
ms = lambda v: f"{1000 * v:7.1f} ms"
for name, side in (("A default budget ", a), ("B memoryBudgetMiB 65536", b)):
    wall = [w for w, _ in side]
    peak = statistics.median(p for _, p in side)
    print(f"{name:24} median {ms(statistics.median(wall))}  (min {ms(min(wall))}, max {ms(max(wall))}),"
          f" peak {peak:.0f} MiB")
print(f"runs: {runs} each, in turn")
print(f"A/B wall                 median {statistics.median(ratios):.3f}  (min {min(ratios):.3f}, max {max(ratios):.3f})")
EOF
