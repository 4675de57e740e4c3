#!/usr/bin/env bash
# The memory budget on PDFs: whole processes, each run's wall time and peak
# resident size (medians of RUNS runs, the sides of a pair in turn).
#
#   corpus  every PDF of the corpus in one "--check", with the default budget
#           (A) and with "memoryBudgetMiB" 65536 (B), after a warm-up; the
#           budget should hold back none of them: A/B near 1.
#   pdfs    PDFs made by bench/make_budget_pdfs.py: eight whose object stream
#           holds 200,000 arrays, in one --check at budgets 256 MiB and the
#           default and uploaded at once in one request to --api at 256; eight
#           of 200 files inflating to 5 MB each at 256; eight whose 60 MB file
#           states 30 bytes at 1 and 256; then one object-stream PDF's --check
#           against "qpdf --show-npages" on it (the floor: one qpdf open).
#
#   bench/budget_check.sh [PROGRAM] [SHARED] [RUNS] [corpus|pdfs|all]
#   defaults: build/lorva-rudizodod ../shared 15 all (pdfs: at most 5 runs)
#
# The machine is shared: quote the medians and the ratio with the load (uptime).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/lorva-rudizodod}")
shared=$(realpath "${2:-$here/../shared}")
runs=${3:-15}
what=${4:-all}

# Private configurations with the first-start confirmation, which the check
# needs; each but "default" sets its budget in MiB.
world=$(mktemp -d /tmp/lr-budget-check-XXXXXX)
trap 'rm -rf "$world"' EXIT
for side in default unlimited 1 256; do
  mkdir -p "$world/$side/LORVA EDV/R-Udizodod"
  printf '{"version":"2026-11-04"}' >"$world/$side/LORVA EDV/R-Udizodod/terms.json"
done
printf '{"memoryBudgetMiB":65536}' >"$world/unlimited/LORVA EDV/R-Udizodod/settings.json"
for mib in 1 256; do
  printf '{"memoryBudgetMiB":%d}' "$mib" >"$world/$mib/LORVA EDV/R-Udizodod/settings.json"
done

echo "load: $(uptime)"
/usr/bin/python3 - "$runs" "$program" "$world" "$shared" "$what" "$here/bench/make_budget_pdfs.py" <<'EOF'
import base64, json, os, shutil, signal, statistics, subprocess, sys, time, urllib.request
runs, program, world, shared, what, maker = int(sys.argv[1]), *sys.argv[2:]


def measure(args, side=None):
    """Wall time and peak resident size (MiB) of one whole process."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(world, side)) if side else None
    start = time.perf_counter()
    child = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    code = os.waitstatus_to_exitcode(status)
    if side and code not in (0, 1, 2, 3, 4):
        sys.exit(f"{args[1]} ended with {code}")
    return time.perf_counter() - start, usage.ru_maxrss / 1024


def api_upload(side, files):
    """--api with the side's budget; one request uploads all files at once.
    Wall time of the request and the server's peak resident size."""
    config = os.path.join(world, side)
    info = os.path.join(config, "LORVA EDV", "R-Udizodod", "api.json")
    env = dict(os.environ, XDG_CONFIG_HOME=config, TMPDIR=os.path.join(world, "tmp"))
    env.pop("XDG_RUNTIME_DIR", None)
    os.makedirs(env["TMPDIR"], exist_ok=True)
    server = subprocess.Popen([program, "--api"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(600):
            if os.path.exists(info) and os.path.getsize(info) > 0:
                break
            time.sleep(0.05)
        api = json.load(open(info))
        body = json.dumps({"files": [{"name": os.path.basename(f),
                                      "contentBase64": base64.b64encode(open(f, "rb").read()).decode()}
                                     for f in files]}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{api['port']}/api/v1/check", data=body,
                                         headers={"Content-Type": "application/json", "X-Api-Token": api["token"]})
        start = time.perf_counter()
        with urllib.request.urlopen(request, timeout=600) as answer:
            answered = len(json.load(answer).get("results", []))
        wall = time.perf_counter() - start
    finally:
        server.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(server.pid, 0)
    if answered != len(files):
        sys.exit(f"--api answered {answered} of {len(files)}")
    return wall, usage.ru_maxrss / 1024


ms = lambda v: f"{1000 * v:8.1f} ms"


def report(name, results):
    wall = [w for w, _ in results]
    peak = [p for _, p in results]
    print(f"{name:44} median {ms(statistics.median(wall))}  (min {ms(min(wall))}, max {ms(max(wall))}),"
          f" peak {statistics.median(peak):5.0f} MiB (max {max(peak):.0f})")
    return statistics.median(wall), statistics.median(peak)


if what in ("corpus", "all"):
    pdfs = []
    for root, _, names in os.walk(os.path.join(shared, "corpus")):
        pdfs += [os.path.join(root, n) for n in names if n.lower().endswith(".pdf")]
    pdfs.sort()
    if not pdfs:
        sys.exit(f"keine PDF-Dateien unter {shared}/corpus")
    print(f"corpus: {len(pdfs)} PDFs in one --check")
    check = [program, "--check", *pdfs]
    measure(check, "default"), measure(check, "unlimited")  # warm-up: files in the page cache
    a, b = [], []
    for _ in range(runs):
        a.append(measure(check, "default"))
        b.append(measure(check, "unlimited"))
    report("A default budget", a)
    report("B memoryBudgetMiB 65536", b)
    ratios = [x[0] / y[0] for x, y in zip(a, b)]
    print(f"runs: {runs} each, in turn")
    print(f"A/B wall{'':36} median {statistics.median(ratios):.3f}  (min {min(ratios):.3f}, max {max(ratios):.3f})")

if what in ("pdfs", "all"):
    n = min(runs, 5)
    made = os.path.join(world, "pdfs")
    os.makedirs(made)
    invoice = os.path.join(shared, "corpus", "en16931", "cii", "examples", "CII_example1.xml")
    sets = {}
    for kind in ("objstream", "manyfiles", "liar"):
        first = os.path.join(made, f"{kind}-1.pdf")
        subprocess.run(["/usr/bin/python3", maker, kind, invoice, first], check=True)
        sets[kind] = [first]
        for i in range(2, 9):
            sets[kind].append(os.path.join(made, f"{kind}-{i}.pdf"))
            shutil.copy(first, sets[kind][-1])
    sizes = ", ".join(f"{k} {os.path.getsize(v[0]) / 1e6:.1f} MB" for k, v in sets.items())
    print(f"\npdfs: eight copies each ({sizes}); {n} runs of each case")
    cases = [("8 object-stream PDFs, --check, 256", sets["objstream"], "256"),
             ("8 object-stream PDFs, --check, default", sets["objstream"], "default"),
             ("8 PDFs of 200 inflating files, 256", sets["manyfiles"], "256"),
             ("8 PDFs of a 60 MB file stating 30, 1", sets["liar"], "1"),
             ("8 PDFs of a 60 MB file stating 30, 256", sets["liar"], "256")]
    for name, files, side in cases:
        report(name, [measure([program, "--check", *files], side) for _ in range(n)])
    report("8 object-stream PDFs uploaded to --api, 256", [api_upload("256", sets["objstream"]) for _ in range(n)])
    qpdf = shutil.which("qpdf")
    if not qpdf:
        print("qpdf fehlt (Debian-Paket qpdf): the floor of one open is left out")
    else:
        one = sets["objstream"][0]
        mine, floor = [], []
        for _ in range(n):
            mine.append(measure([program, "--check", one], "default"))
            floor.append(measure([qpdf, "--show-npages", one]))
        w1, p1 = report("one object-stream PDF, --check", mine)
        w0, p0 = report("the same, qpdf --show-npages", floor)
        print(f"{'--check / qpdf':44} wall {w1 / w0:.2f}, peak {p1 / p0:.2f}")
EOF
