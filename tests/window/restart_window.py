#!/usr/bin/env python3
"""A start right after the window's end opens its own file, with the real window under WebDriver.

    restart_window.py PROGRAM CORPUS [ROUNDS]

Round after round the window showing one invoice is ended, in turn by SIGTERM
and by closing its window, and at once the next start follows with another
invoice: that start becomes the window and shows its invoice, and the ended
program goes. Run under xvfb-run -a. Standard library only."""
import os
import shutil
import signal
import sys
import tempfile

from wd import check, ended, exit_status, program_env, program_pid, start_driver, stop_driver

PROGRAM = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 20
UBL = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")

# Whether the page holds a document of that path.
HOLDS = """const path = arguments[0];
import('./js/state.js').then(({ S }) => done([...S.docs.values()].some((d) => JSON.stringify(d).includes(path))));"""


def shows(d, path, what):
    if not d.wait_for(HOLDS, what, 120, path, is_async=True):
        return False
    check(True, what)
    return True


def start(d, path, what):
    """A start of the program with path; a start that handed its file to an
    ending window, or failed, never becomes a session."""
    try:
        d.start_program(PROGRAM, path, timeout=150)
    except (OSError, RuntimeError) as e:
        check(False, f"{what}: the start becomes the window ({e})")
        return False
    return d.booted(f"{what}: the start becomes the window") and shows(d, path, f"{what}: its invoice is shown")


def main():
    root = tempfile.mkdtemp(prefix="lr-restart-")
    env, _ = program_env(root)
    invoices = []
    for i in range(ROUNDS + 1):
        invoices.append(os.path.join(root, f"runde-{i:02d}.xml"))
        shutil.copy(UBL, invoices[-1])
    current = start_driver(env)
    try:
        if not start(current[1], invoices[0], "first start"):
            return exit_status()
        for i in range(1, ROUNDS + 1):
            # The next start's driver is ready before the window ends: nothing lies between end and start.
            following = start_driver(env)
            pid = program_pid(PROGRAM, env["HOME"])
            by_signal = i % 2 == 1
            if by_signal:
                os.kill(pid, signal.SIGTERM)
            else:
                d = current[1]
                d.call("DELETE", f"/session/{d.session}/window", timeout=60)
            how = "SIGTERM" if by_signal else "closed"
            ok = start(following[1], invoices[i], f"round {i} ({how})")
            check(ended(pid), f"round {i}: the ended program is gone")
            stop_driver(*current)
            current = following
            if not ok:
                break
    finally:
        stop_driver(*current)
        shutil.rmtree(root, ignore_errors=True)
    return exit_status()


sys.exit(main())
