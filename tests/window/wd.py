"""The window's WebDriver client for the window tests: checks that print and
collect, a free loopback port, and a small client of WebKitWebDriver's HTTP
interface. Standard library only."""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def program_env(root, confirmed=True):
    """A private home, runtime and temp folder under root for one program start;
    answers (environment, configuration folder). With confirmed the first start
    is already confirmed, as after a user's first day."""
    home = os.path.join(root, "home")
    run = os.path.join(root, "run")
    for d in (home, run, os.path.join(root, "tmp")):
        os.makedirs(d, mode=0o700)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=run, TMPDIR=os.path.join(root, "tmp"), ASAN_OPTIONS="detect_leaks=0:abort_on_error=0")
    env.pop("APPDATA", None)
    config = os.path.join(home, ".config", "LORVA EDV", "R-Udizodod")
    if confirmed:
        os.makedirs(config, mode=0o700)
        with open(os.path.join(config, "terms.json"), "w") as f:
            f.write('{"version":"2026-11-04"}')
    return env, config


def api_info(config, seconds=30):
    """The running interface's "api.json" in config (address and token) once
    it is written whole; None when that takes longer than seconds."""
    path = os.path.join(config, "api.json")
    end = time.time() + seconds
    while True:
        try:
            with open(path) as f:
                return json.load(f)
        except (OSError, ValueError):
            if time.time() > end:
                return None
            time.sleep(0.05)


def upload_dir(env):
    """The folder where the interface keeps a running request's uploads."""
    return os.path.join(env["TMPDIR"], f"lorva-rudizodod-{os.getuid()}", "lorva-rudizodod-api")


def exit_status():
    """The test program's exit code from the checks so far."""
    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
        return 1
    return 0


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=330):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                answer = json.loads(r.read() or b"null")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:400]!r}")
        if method == "POST" and path == "/session":
            # Scripts that wait for a condition carry their own limits; the driver's 30 s default
            # would cut them short on a busy machine.
            sid = answer["value"]["sessionId"]
            self.call("POST", f"/session/{sid}/timeouts", {"script": 300000, "pageLoad": 300000})
        return answer

    def start_program(self, program, *args, timeout=330):
        """A session whose browser is the program, started for automation with args."""
        caps = {"capabilities": {"alwaysMatch": {
            "browserName": "lorva-rudizodod",
            "webkitgtk:browserOptions": {"binary": program, "args": ["--automation", *args]}}}}
        self.session = self.call("POST", "/session", caps, timeout)["value"]["sessionId"]

    def s(self, method, path, body=None, timeout=330):
        return self.call(method, f"/session/{self.session}{path}", body, timeout)["value"]

    def run(self, script, *args):
        return self.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        # The last argument is the callback; the script body gets `done`.
        wrapped = "const done = arguments[arguments.length - 1];\n" + script
        return self.s("POST", "/execute/async", {"script": wrapped, "args": list(args)})

    def poll(self, script, *args, is_async=False):
        """Runs a script that may safely run again; None while the page is being
        replaced (WebKitWebDriver then answers 500 "unknown error" for a moment)."""
        try:
            return self.run_async(script, *args) if is_async else self.run(script, *args)
        except RuntimeError as e:
            if ": 500 " in str(e) and "unknown error" in str(e):
                return None
            raise

    def booted(self, what):
        """Waits for the page's start; the privacy notice of the first start is
        closed without a server connection, as a person would."""
        end = time.time() + 90
        while time.time() < end:
            state = self.poll("if (document.documentElement.dataset.ready === '1') return 'ready';"
                              "const b = document.querySelector('.modal-back .modal-f button');"
                              "if (b) { b.click(); return 'gate'; } return '';")
            if state == "ready":
                check(True, what)
                return True
            time.sleep(0.05)
        check(False, what)
        return False

    def screenshot(self):
        """The page as shown, as PNG bytes."""
        # Painting without GPU compositing, the web view hands out a screenshot
        # only with its next painted frame: one invisible pixel keeps changing
        # meanwhile, so that frame comes.
        self.run("const t = document.createElement('div'); t.id = 'wd-tick';"
                 "t.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;"
                 "z-index:2147483647;background:#000;opacity:0';"
                 "document.documentElement.append(t);"
                 "window.__wdTick = setInterval(() => { t.style.opacity = t.style.opacity === '0' ? '0.004' : '0'; }, 16);")
        try:
            return base64.b64decode(self.s("GET", "/screenshot"))
        finally:
            self.run("clearInterval(window.__wdTick); document.getElementById('wd-tick')?.remove();")

    def shot(self, path):
        end = time.time() + 60
        while self.poll("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));", is_async=True) is None \
                and time.time() < end:
            time.sleep(0.05)
        png = self.screenshot()
        with open(path, "wb") as f:
            f.write(png)
        check(png.startswith(b"\x89PNG") and len(png) > 2000, f"screenshot written to {path}")

    def wait_for(self, script, what, seconds=60, *args, is_async=False):
        end = time.time() + seconds
        while time.time() < end:
            if self.poll(script, *args, is_async=is_async):
                return True
            time.sleep(0.05)
        check(False, what)
        return False


# invoke from the page: resolves {ok, value} or {ok:false, error}
INVOKE = """
const [cmd, args] = arguments;
window.__LORVA__.core.invoke(cmd, args).then(
  (value) => done({ok: true, value}), (error) => done({ok: false, error}));
"""




def program_pid(program, home):
    # The window start becomes the window program beside the program, in the same process.
    programs = (program, program + "-window")
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") not in programs:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    return int(pid)
        except OSError:
            continue
    return None


def ended(pid):
    """Waits up to 60 s for the process to end (gone or a zombie)."""
    for _ in range(1200):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().split(") ")[1].startswith("Z"):
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def start_driver(env):
    """Starts WebKitWebDriver on a free loopback port; answers (process, Driver)."""
    port = free_port()
    proc = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = Driver(port)
    for _ in range(1200):
        try:
            d.call("GET", "/status", timeout=2)
            break
        except (OSError, RuntimeError):
            time.sleep(0.05)
    return proc, d


def stop_driver(proc, d):
    if d.session:
        try:
            d.call("DELETE", f"/session/{d.session}", timeout=10)
        except (OSError, RuntimeError):
            pass
        d.session = None
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
