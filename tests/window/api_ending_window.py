#!/usr/bin/env python3
"""A window start right after the end of an "--api" that works on a slow check, with the real window under WebDriver.

    api_ending_window.py PROGRAM CORPUS MAKE_BUDGET_PDFS

"--api" checks PDFs that take long (an object stream of 200,000 arrays, made
by MAKE_BUDGET_PDFS), one after the other, so that the check runs on long
after SIGTERM: the ending program waits for it as long as its interface lets
running checks end, then cleans up, and only then lets go of its lock. A
window start with an invoice follows the SIGTERM at once: it waits for the
lock, becomes the window and shows its invoice, and the ended program is gone.
Run under xvfb-run -a. Standard library only."""
import base64
import json
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from wd import api_info, check, exit_status, program_env, start_driver, stop_driver, upload_dir

PROGRAM = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
MAKE_PDFS = os.path.abspath(sys.argv[3])
UBL = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")
# How long the slow request is made to run: far beyond the ending program's
# wait for its running checks.
SLOW_SECONDS = 40

# Whether the page holds a document of that path.
HOLDS = """const path = arguments[0];
import('./js/state.js').then(({ S }) => done([...S.docs.values()].some((d) => JSON.stringify(d).includes(path))));"""


def wait_until(cond, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


def post_check(info, body, content_type, extra=None, timeout=600):
    req = urllib.request.Request(info["baseUrl"] + "/check", data=body, method="POST",
                                 headers={"Authorization": "Bearer " + info["token"], "Content-Type": content_type,
                                          **(extra or {})})
    with urllib.request.urlopen(req, timeout=timeout) as r:
        return r.status, r.read()


def uploads_held(env):
    """Whether a request's uploads lie in the interface's upload folder, as
    while its check runs."""
    return any(files for _, _, files in os.walk(upload_dir(env)))


def main():
    root = tempfile.mkdtemp(prefix="lr-api-ending-")
    env, config = program_env(root)
    # One check at a time: a request of many slow PDFs then runs for their sum.
    with open(os.path.join(config, "settings.json"), "w") as f:
        f.write('{"memoryBudgetMiB": 1}')
    slow_pdf = os.path.join(root, "langsam.pdf")
    subprocess.run([sys.executable, MAKE_PDFS, "objstream", UBL, slow_pdf], check=True)
    with open(slow_pdf, "rb") as f:
        slow = f.read()
    invoice = os.path.join(root, "rechnung.xml")
    shutil.copy(UBL, invoice)

    api = subprocess.Popen([PROGRAM, "--api"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    driver = None
    try:
        info = api_info(config, 120)
        check(info is not None, "--api writes its api.json")
        if info is None:
            return exit_status()

        # How long one slow PDF takes here (sanitizer or not, busy or not).
        started = time.time()
        status, _ = post_check(info, slow, "application/pdf", {"X-Filename": "langsam.pdf"})
        one = max(time.time() - started, 0.1)
        check(status == 200, f"--api checks one slow PDF ({status}, {one:.1f} s)")
        count = min(50, max(3, math.ceil(SLOW_SECONDS / one)))
        files = [{"name": f"langsam-{i}.pdf", "contentBase64": base64.b64encode(slow).decode()} for i in range(count)]
        body = json.dumps({"files": files}).encode()

        # The next start's driver is ready before the end: nothing lies between end and start.
        driver = start_driver(env)
        answered = threading.Event()

        def slow_request():
            try:
                post_check(info, body, "application/json")
            except OSError:
                pass  # cut by the ending program
            answered.set()

        threading.Thread(target=slow_request, daemon=True).start()
        running = wait_until(lambda: uploads_held(env) or answered.is_set(), 120) and not answered.is_set()
        check(running, f"a request of {count} slow PDFs runs")
        if not running:
            return exit_status()

        api_end = {}

        def watch_end():
            api.wait()
            api_end["at"] = time.time()

        watcher = threading.Thread(target=watch_end, daemon=True)
        signalled = time.time()
        api.send_signal(signal.SIGTERM)
        watcher.start()

        d = driver[1]
        try:
            d.start_program(PROGRAM, invoice, timeout=150)
            started_window = d.booted("the start right after the SIGTERM becomes the window")
        except (OSError, RuntimeError) as e:
            started_window = False
            check(False, f"the start right after the SIGTERM becomes the window ({e})")
        if started_window:
            shown = d.wait_for(HOLDS, "its invoice is shown", 120, invoice, is_async=True)
            if shown:
                check(True, "its invoice is shown")

        watcher.join(60)
        check("at" in api_end and api.returncode == 0, f"the ended --api is gone, exit 0 ({api.returncode})")
        # Else the case was not met: the ending program let go before a later
        # start would ever have given up.
        took = api_end.get("at", time.time()) - signalled
        check(took > 8, f"the ending --api waited for its running check before it let go ({took:.1f} s)")
    finally:
        if driver:
            stop_driver(*driver)
        if api.poll() is None:
            api.kill()
            api.wait()
        stderr = api.stderr.read().decode(errors="replace") if api.stderr else ""
        if stderr.strip():
            print("--api said: " + stderr.strip()[:2000], flush=True)
        shutil.rmtree(root, ignore_errors=True)
    return exit_status()


sys.exit(main())
