#!/usr/bin/env bash
# Load on the local interface over 127.0.0.1: starts the program with --api in
# a private world, holds IDLE idle connections open the whole time (reopening
# those the server closes), measures requests per second for the ping and for
# the check of one typical invoice with 4 requests in flight (wrk), counts every
# answer by status, then measures the ping's latency while MANY idle and SLOW
# slow-loris connections (a header line every second) are open, and afterwards
# compares the program's threads and open descriptors (from /proc) with the
# figures before the load.
#
#   bench/api_load.sh [PROGRAM] [CORPUS] [SECONDS] [IDLE] [MANY] [SLOW]
#   defaults: build/lorva-rudizodod ../shared/corpus 30 200 1000 300
#
# Ends with exit code 1 when an answer other than 200 or 503 (busy) came, a
# ping went unanswered, or threads or descriptors were left behind.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$here/build/lorva-rudizodod}")
corpus=$(realpath "${2:-$here/../shared/corpus}")
seconds=${3:-30}
idle=${4:-200}
many=${5:-1000}
slow=${6:-300}
invoice="$corpus/en16931/cii/examples/CII_example1.xml"
command -v wrk >/dev/null || { echo "wrk fehlt (Debian-Paket wrk)" >&2; exit 2; }
# The client side holds MANY + SLOW sockets at once.
need=$((many + slow + idle + 256))
if [ "$(ulimit -Sn)" != unlimited ] && [ "$(ulimit -Sn)" -lt "$need" ]; then
  hard=$(ulimit -Hn)
  if [ "$hard" = unlimited ] || [ "$hard" -ge "$need" ]; then ulimit -Sn "$need"; else ulimit -Sn "$hard"; fi
fi

world=$(mktemp -d /tmp/lr-api-load-XXXXXX)
pid=""; holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT
mkdir -p "$world"/{home,xdg,tmp} "$world/xdg/LORVA EDV/R-Udizodod"
printf '{"version":"2026-11-04"}' > "$world/xdg/LORVA EDV/R-Udizodod/terms.json"
env -u APPDATA -u XDG_RUNTIME_DIR HOME="$world/home" XDG_CONFIG_HOME="$world/xdg" TMPDIR="$world/tmp" \
  "$program" --api 2>"$world/stderr" &
pid=$!
api="$world/xdg/LORVA EDV/R-Udizodod/api.json"
for _ in $(seq 100); do [ -s "$api" ] && break; sleep 0.05; done
port=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["port"])' "$api")
token=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["token"])' "$api")
base="http://127.0.0.1:$port/api/v1"

# One check first: the rule sets are compiled on first use.
curl -s -o /dev/null -H "X-Api-Token: $token" --data-binary @"$invoice" "$base/check"
sleep 0.5
threads() { ls "/proc/$pid/task" | wc -l; }
fds() { ls "/proc/$pid/fd" | wc -l; }
threads0=$(threads); fds0=$(fds)

# The idle connections: opened, never written to.
python3 - "$port" "$idle" "$((2 * seconds + 15))" <<'PY' &
import socket, sys, time, select
port, n, life = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
socks, end = [], time.time() + life
while time.time() < end:
    readable = select.select(socks, [], [], 0)[0] if socks else []
    for s in readable:  # the server closed it (header time-out): open a new one
        socks.remove(s); s.close()
    while len(socks) < n:
        try:
            socks.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            break
    time.sleep(0.2)
PY
holder=$!
sleep 1

cat > "$world/count.lua" <<'LUA'
counts = {}
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) counts = {} end
function response(status, headers, body) counts[status] = (counts[status] or 0) + 1 end
function done(summary, latency, requests)
  local all = {}
  for _, t in ipairs(threads) do
    local c = t:get("counts")
    for k, v in pairs(c) do all[k] = (all[k] or 0) + v end
  end
  for k, v in pairs(all) do io.write(string.format("status %d: %d\n", k, v)) end
end
LUA
{
  echo 'wrk.method = "POST"'
  echo "wrk.headers[\"X-Api-Token\"] = \"$token\""
  echo 'wrk.headers["X-Filename"] = "CII_example1.xml"'
  echo 'local f = io.open(os.getenv("LR_INVOICE"), "rb"); wrk.body = f:read("*a"); f:close()'
  cat "$world/count.lua"
} > "$world/check.lua"

bad=0
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
run() {  # name, url, script
  local out before after
  before=$(cpu_ticks)
  out=$(LR_INVOICE="$invoice" wrk -t4 -c4 -d"${seconds}s" --timeout 10s -s "$3" "$2")
  after=$(cpu_ticks)
  local rps others total cpu
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  total=$(awk '/requests in/ {print $1}' <<<"$out")
  # Processor time of the program per request: the machine may be shared, so
  # requests per second alone understate what an idle machine manages.
  cpu=$(awk -v t="$((after - before))" -v n="$total" -v hz="$(getconf CLK_TCK)" \
        'BEGIN {printf "%.3f", n ? t * 1000 / hz / n : 0}')
  others=$(awk '/^status/ && $2 != "200:" && $2 != "503:" {s += $3} END {print s + 0}' <<<"$out")
  local socket_errors
  socket_errors=$(awk '/Socket errors/ {print}' <<<"$out")
  printf '%-28s %10s requests/s   %7s ms processor time each   %s\n' "$1" "$rps" "$cpu" \
    "$(grep '^status' <<<"$out" | tr '\n' ' ')"
  [ -n "$socket_errors" ] && echo "  $socket_errors"
  [ "$others" -eq 0 ] || bad=1
}
echo "Program: $program; $idle idle connections held; ${seconds} s per run; 4 requests in flight"
run "ping" "$base/ping" "$world/count.lua"
run "check CII_example1.xml" "$base/check" "$world/check.lua"

kill "$holder" 2>/dev/null || true; wait "$holder" 2>/dev/null || true; holder=""

# Ping latency next to many idle and slow-loris connections: LR_PINGS (20) pings, each
# on a fresh connection, while the others are held open (reopened when the
# server closes them). Bounded: at most 20 s to open them, 60 s per ping.
python3 - "$port" "$many" "$slow" "${LR_PINGS:-20}" <<'PY' || bad=1
import socket, sys, time
port, many, slow, pings = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
host = f"127.0.0.1:{port}"
idle, crawl, last_byte = [], [], {}

def connect():
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
    except OSError:
        return None
    s.settimeout(None)  # blocking, so a look with MSG_DONTWAIT does not wait
    return s

def closed(s):
    try:
        return s.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True

def tend():
    for group in (idle, crawl):
        for s in [s for s in group if closed(s)]:
            group.remove(s); s.close()  # closed by the server
    while len(idle) < many and (s := connect()):
        idle.append(s)
    while len(crawl) < slow and (s := connect()):
        try:
            s.sendall(f"GET /api/v1/ping HTTP/1.1\r\nHost: {host}\r\n".encode())
        except OSError:
            s.close(); continue
        crawl.append(s); last_byte[s] = time.time()
    now = time.time()
    for s in list(crawl):
        if now - last_byte.get(s, 0) >= 1:
            try:
                s.sendall(b"X-Langsam: 1\r\n")
            except OSError:
                crawl.remove(s); s.close(); continue
            last_byte[s] = now

start = time.time()
while (len(idle) < many or len(crawl) < slow) and time.time() - start < 20:
    tend()
held = (len(idle), len(crawl))
times, failures = [], 0
for _ in range(pings):
    tend()
    t0 = time.time()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
            s.sendall(f"GET /api/v1/ping HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
            data = b""
            while (c := s.recv(4096)):
                data += c
        ok = data.startswith(b"HTTP/1.1 200")
    except OSError:
        ok = False
    times.append((time.time() - t0) * 1000)
    failures += not ok
    time.sleep(0.05)
times.sort()
print(f"ping next to {held[0]} idle and {held[1]} slow-loris connections: median {times[len(times) // 2]:.1f} ms, "
      f"max {times[-1]:.1f} ms, unanswered {failures} of {len(times)}")
for s in idle + crawl:
    s.close()
sys.exit(1 if failures or held != (many, slow) else 0)
PY
# Connections end within the server's header time-out.
for _ in $(seq 60); do
  [ "$(threads)" -le "$threads0" ] && [ "$(fds)" -le "$fds0" ] && break
  sleep 0.25
done
threads1=$(threads); fds1=$(fds)
echo "threads before/after: $threads0/$threads1   descriptors before/after: $fds0/$fds1"
[ "$threads1" -le "$threads0" ] && [ "$fds1" -le "$fds0" ] || bad=1
if [ -s "$world/stderr" ]; then echo "standard error:"; head -20 "$world/stderr"; bad=1; fi
[ "$bad" -eq 0 ] && echo "OK: only success or busy, nothing left behind" || echo "FEHLER"
exit "$bad"
