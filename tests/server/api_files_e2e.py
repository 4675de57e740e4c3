#!/usr/bin/env python3
"""The real program with --api when "api.json" is not a regular file: a pipe
(with and without a reader waiting on it) or a link. The token never reaches
the pipe or the link's target, the program says in German why there is no
api.json, still serves and ends on SIGTERM. Every wait has a limit.

Usage: api_files_e2e.py <program>"""
import os
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

PROGRAM = sys.argv[1]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def world(root):
    for d in ("home", "xdg", "tmp"):
        os.makedirs(os.path.join(root, d))
    env = {k: v for k, v in os.environ.items() if k not in ("APPDATA", "XDG_RUNTIME_DIR")}
    env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "xdg"),
               TMPDIR=os.path.join(root, "tmp"), ASAN_OPTIONS="detect_leaks=0:abort_on_error=0")
    config = os.path.join(root, "xdg", "LORVA EDV", "R-Udizodod")
    os.makedirs(config, mode=0o700)
    return env, os.path.join(config, "api.json")


def stderr_line(proc, seconds=30):
    """The first line the program writes on stderr, or '' when none comes in time."""
    end = time.time() + seconds
    data = b""
    while time.time() < end and b"\n" not in data:
        ready, _, _ = select.select([proc.stderr], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stderr.fileno(), 4096)
            if not chunk:
                break
            data += chunk
    return data.decode(errors="replace").split("\n")[0]


def run_case(name, prepare):
    root = tempfile.mkdtemp(prefix="lr-api-files-")
    try:
        env, api_json = world(root)
        probe = prepare(root, api_json)
        proc = subprocess.Popen([PROGRAM, "--api"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            line = stderr_line(proc)
            check(line.endswith("api.json konnte nicht geschrieben werden: Der Pfad ist keine gewöhnliche Datei "
                                "(Verknüpfung, Pipe oder Gerät)."), f"{name}: German reason on stderr ({line!r})")
            check(proc.poll() is None, f"{name}: the interface keeps running")
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(timeout=30)
                check(proc.returncode == 0, f"{name}: ends on SIGTERM with 0 ({proc.returncode})")
            except subprocess.TimeoutExpired:
                check(False, f"{name}: ends on SIGTERM (it hung)")
                proc.kill()
                proc.wait()
        probe(api_json)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fifo_alone(root, api_json):
    os.mkfifo(api_json, 0o600)

    def probe(path):
        check(os.path.exists(path) and stat.S_ISFIFO(os.lstat(path).st_mode), "pipe alone: stays a pipe")
    return probe


def fifo_with_reader(root, api_json):
    os.mkfifo(api_json, 0o600)
    reader = os.open(api_json, os.O_RDONLY | os.O_NONBLOCK)

    def probe(path):
        try:
            got = os.read(reader, 65536)
        except BlockingIOError:
            got = b""
        os.close(reader)
        check(got == b"", f"pipe with a reader: no token reaches it ({got[:60]!r})")
    return probe


def link_to_file(root, api_json):
    target = os.path.join(root, "fremd.json")
    with open(target, "w") as f:
        f.write("fremd")
    os.symlink(target, api_json)

    def probe(path):
        with open(target) as f:
            check(f.read() == "fremd", "link: its target is not written")
        check(os.path.islink(path), "link: stays a link")
    return probe


run_case("pipe alone", fifo_alone)
run_case("pipe with a reader", fifo_with_reader)
run_case("link", link_to_file)
print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
