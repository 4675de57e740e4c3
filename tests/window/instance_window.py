#!/usr/bin/env python3
"""One instance per user, with the real window under WebDriver.

    instance_window.py PROGRAM CORPUS OUTDIR

A later start from another folder with a relative file name opens that file
in the running window. A later "--api" beside the window hands over like any
later start and leaves the window's api.json, its upload folder and its
dropped files alone; a window started beside a running "--api" ends with a
German message and changes nothing of the interface's. Screenshot:
OUTDIR/instance-relative.png. Run under xvfb-run -a. Standard library only."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

from wd import FAILURES, api_info, check, ended, program_env, program_pid, start_driver, stop_driver, upload_dir

PROGRAM = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
OUTDIR = os.path.abspath(sys.argv[3])
CII = os.path.join(CORPUS, "en16931/cii/examples/CII_example1.xml")
UBL = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")


def later_start(args, env, cwd):
    """A later start; answers (exit code, stderr) or (None, …) when it did not end in time."""
    try:
        p = subprocess.run([PROGRAM, *args], env=env, cwd=cwd, capture_output=True, timeout=60)
        return p.returncode, p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        return None, (e.stderr or b"").decode(errors="replace")


def snapshot(paths):
    """What lies at each path: the bytes of a file, the names below a folder."""
    out = {}
    for p in paths:
        if os.path.isdir(p):
            out[p] = sorted(os.path.relpath(os.path.join(d, f), p) for d, _, fs in os.walk(p) for f in fs)
        elif os.path.exists(p):
            with open(p, "rb") as f:
                out[p] = f.read()
        else:
            out[p] = None
    return out


def ping(info):
    req = urllib.request.Request(info["baseUrl"] + "/status", headers={"Authorization": "Bearer " + info["token"]})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status
    except OSError as e:
        return str(e)


DOCS = ("import('./js/state.js').then(({ S }) => done(JSON.stringify([...S.docs.values()])));")
TOASTS = "return [...document.querySelectorAll('.toast')].map((t) => t.textContent).join('|')"

# A person drops a file onto the window: the page stores it with drop_save.
DROP = """
const [name, text] = arguments;
const dt = new DataTransfer();
dt.items.add(new File([text], name, {type: 'application/xml'}));
window.dispatchEvent(new DragEvent('drop', {dataTransfer: dt, bubbles: true, cancelable: true}));
return true;
"""


def dropped_files(env):
    """The folder where the program keeps files dropped on its window."""
    return os.path.join(env["XDG_RUNTIME_DIR"], "lorva-rudizodod-abgelegt")


def upload_in_progress(env):
    """The interface's upload folder holding one upload as a running request
    leaves it; answers the folder."""
    uploads = upload_dir(env)
    os.makedirs(os.path.join(uploads, "laufend"), exist_ok=True)
    with open(os.path.join(uploads, "laufend", "upload.xml"), "w") as f:
        f.write("<x/>")
    return uploads


def window_then_later_starts(root):
    env, config = program_env(root)
    api_json = os.path.join(config, "api.json")
    folder = os.path.join(root, "Rechnungen")
    os.makedirs(folder)
    shutil.copy(CII, os.path.join(folder, "a.xml"))
    shutil.copy(UBL, os.path.join(folder, "b.xml"))
    elsewhere = os.path.join(root, "woanders")
    os.makedirs(elsewhere)

    proc, d = start_driver(env)
    try:
        # The window's own folder is not the later start's.
        d.start_program(PROGRAM)
        d.booted("the window starts")
        pid = program_pid(PROGRAM, env["HOME"])

        code, err = later_start(["a.xml"], env, folder)
        check(code == 0, f"a later start with a relative name hands over and ends ({code}, {err.strip()!r})")
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 1", "the relative file opens in the window")
        docs = d.run_async(DOCS)
        check(os.path.join(folder, "a.xml") in docs, "the window shows the later start's file, not one of its own folder")
        toasts = d.run(TOASTS)
        check("nicht gefunden" not in toasts, f"no file-not-found notice ({toasts!r})")
        d.shot(os.path.join(OUTDIR, "instance-relative.png"))

        # A dropped file, as the window keeps it while it shows it.
        with open(CII, encoding="utf-8") as f:
            d.run(DROP, "abgelegt.xml", f.read())
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 2", "the dropped file opens")
        dropped = dropped_files(env)
        uploads = upload_in_progress(env)
        owned = [api_json, dropped, uploads]
        before = snapshot(owned)
        check(before[api_json] is not None and before[dropped], "the window owns api.json and a dropped file")
        with open(api_json) as f:
            info = json.load(f)

        code, err = later_start(["--api"], env, elsewhere)
        check(code == 0, f"a later --api beside the window hands over and ends ({code}, {err.strip()!r})")
        check(snapshot(owned) == before, "api.json, the upload folder and the dropped files stay as they were")
        check(ping(info) == 200, "the window's interface still answers with its token")

        code, err = later_start(["--api", "../Rechnungen/b.xml"], env, elsewhere)
        check(code == 0, f"a later --api with a file hands it over ({code}, {err.strip()!r})")
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 3", "its file opens in the window")
        check(snapshot(owned) == before, "and still leaves api.json, uploads and dropped files alone")
        check(program_pid(PROGRAM, env["HOME"]) == pid, "only the window's process runs")

        d.call("DELETE", f"/session/{d.session}", timeout=30)
        d.session = None
        check(pid is not None and ended(pid), "closing the window ends the program")
        check(not os.path.exists(api_json) and not os.path.exists(dropped), "the window's own exit clears what it owns")
    finally:
        stop_driver(proc, d)


def api_then_window(root):
    env, config = program_env(root)
    api_json = os.path.join(config, "api.json")
    api = subprocess.Popen([PROGRAM, "--api"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        info = api_info(config)
        if info is None:
            raise RuntimeError("--api wrote no api.json")
        dropped = dropped_files(env)
        os.makedirs(os.path.join(dropped, "1"))
        with open(os.path.join(dropped, "1", "x.xml"), "w") as f:
            f.write("<x/>")
        uploads = upload_in_progress(env)
        owned = [api_json, dropped, uploads]
        before = snapshot(owned)

        for args in ([CII], []):
            code, err = later_start(args, env, root)
            check(code not in (0, None) and "ohne Fenster (--api)" in err,
                  f"a window start {args} beside --api ends with a German message ({code}, {err.strip()!r})")
            check(snapshot(owned) == before, f"{args}: api.json, uploads and dropped files of --api stay")
        code, err = later_start(["--api"], env, root)
        check(code == 0, f"a second --api beside --api ends without touching it ({code}, {err.strip()!r})")
        check(snapshot(owned) == before, "second --api: nothing of the first changed")
        check(ping(info) == 200, "the first --api still answers with its token")
    finally:
        api.send_signal(signal.SIGTERM)
        try:
            api.wait(timeout=30)
        except subprocess.TimeoutExpired:
            api.kill()
            check(False, "--api ends on SIGTERM")
    check(not os.path.exists(api_json), "--api withdraws its api.json at its end")


def main():
    root = tempfile.mkdtemp(prefix="lr-instance-")
    try:
        window_then_later_starts(os.path.join(root, "w"))
        api_then_window(os.path.join(root, "a"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed", flush=True)
    sys.exit(1 if FAILURES else 0)


main()
