#!/usr/bin/env python3
"""A user's first start in the real window with a fresh configuration: the
check on the command line is refused, the first-start dialog shows with its
texts, Escape brings it back, the business tick and "Bestätigen und starten"
store "terms.json", the privacy notice follows and is acknowledged, and then
the check with the same configuration answers exit 0.

    first_start_window.py PROGRAM CORPUS SHOTS_DIR
Run under xvfb-run -a. Standard library only."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from wd import check, ended, exit_status, program_env, program_pid, start_driver, stop_driver

PROGRAM = os.path.abspath(sys.argv[1])
CORPUS = os.path.abspath(sys.argv[2])
SHOTS = os.path.abspath(sys.argv[3])
INVOICE = os.path.join(CORPUS, "en16931/cii/examples/CII_example1.xml")
TITLE = "Willkommen bei LORVA | Z-Adazezav Ezizoz"
HEADINGS = ["Nur für Geschäftskunden", "Was das Programm prüft – und was nicht"]
PARAGRAPHS = [
    "Geprüft werden der technische Aufbau und die Regeln der Norm: XML-Schema (UBL 2.1 / UN/CEFACT CII), die "
    "offiziellen Regeln der EN 16931 (CEN) und der XRechnung (KoSIT) in der unter „Programminfo“ genannten Fassung, "
    "wesentliche PDF/A-3- und ZUGFeRD-Anforderungen bei PDF-Rechnungen sowie der Abgleich von PDF und XML per "
    "Textsuche.",
    "Nicht geprüft wird insbesondere, ob die Rechnung inhaltlich richtig ist (z. B. Steuersatz, Steuerbarkeit, "
    "Beträge im Verhältnis zur Leistung), ob die Leistung erbracht wurde, ob Rechnungssteller und USt-IdNr. echt und "
    "gültig sind, ob die Rechnung zum Vorsteuerabzug berechtigt, elektronische Signaturen und die vollständige "
    "PDF/A-Normkonformität.",
    "Ein Prüfergebnis ist eine technische Auskunft, keine Steuer- oder Rechtsberatung. Über Buchung und "
    "Vorsteuerabzug entscheiden Sie bzw. Ihre steuerliche Beratung. Ist eine Prüfung unvollständig, zeigt das "
    "Programm dies ausdrücklich an.",
    "Programminfo, Datenschutz und Lizenzbedingungen erreichen Sie jederzeit über einen Klick auf das "
    "LORVA-EDV-Logo.",
]
BUSINESS = ("Ich nutze das Programm für ein Unternehmen, eine selbstständige Tätigkeit oder eine Behörde und habe "
            "den Prüfumfang zur Kenntnis genommen.")
ESCAPE = "\ue00c"

# The dialog on top as a person sees it: title, subtitle, headings, texts, buttons.
DIALOG = """
const all = document.querySelectorAll('.modal-back');
const back = all[all.length - 1];
if (!back) return null;
const t = (sel) => Array.from(back.querySelectorAll(sel), (e) => e.textContent.replace(/\\s+/g, ' ').trim());
return {title: t('.modal-h h2')[0], text: t('.modal-h p')[0] || null, headings: t('.modal-b h3'),
        paragraphs: t('.modal-b p:not(.msg-inline)'), labels: t('.modal-b label'), buttons: t('.modal-f button'),
        warning: (back.querySelector('#terms-warn:not(.hidden)') || {}).textContent || null,
        mark: back.dataset.seen || null, count: all.length};
"""


def check_run(env, what, want):
    r = subprocess.run([PROGRAM, "--check", INVOICE], env=env, capture_output=True, timeout=120)
    check(r.returncode == want, f"{what}: --check exits {want} ({r.returncode}, {r.stderr.decode()[:200]!r})")
    return r


def element(d, css):
    return next(iter(d.s("POST", "/element", {"using": "css selector", "value": css}).values()))


def click(d, css):
    d.s("POST", f"/element/{element(d, css)}/click", {})


def button(d, label):
    """Clicks the footer button of the dialog on top with this label, once it
    is shown (WebDriver reads no text of a dialog still fading in)."""
    end = time.time() + 15
    while time.time() < end:
        d.run("const all = document.querySelectorAll('.modal-back');"
              "if (all.length) all[all.length - 1].querySelector('.modal-f').dataset.pick = 'here';")
        for b in d.s("POST", "/elements", {"using": "css selector", "value": ".modal-f[data-pick='here'] button"}):
            eid = next(iter(b.values()))
            if d.s("GET", f"/element/{eid}/text").strip() == label:
                d.s("POST", f"/element/{eid}/click", {})
                return True
        time.sleep(0.05)
    check(False, f"a button „{label}“ in the dialog")
    return False


def press(d, key):
    d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
    d.s("DELETE", "/actions")


def dialog_titled(d, title, what):
    end = time.time() + 30
    while time.time() < end:
        got = d.run(DIALOG)
        if got and got["title"] == title:
            check(True, what)
            return got
        time.sleep(0.05)
    check(False, f"{what} (last seen: {d.run(DIALOG)})")
    return None


def wait_file(path, what, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        if os.path.exists(path):
            check(True, what)
            return True
        time.sleep(0.05)
    check(False, what)
    return False


def main():
    root = tempfile.mkdtemp(prefix="lorva-first-start-")
    env, config = program_env(root, confirmed=False)
    terms = os.path.join(config, "terms.json")
    privacy = os.path.join(config, "privacy.json")
    os.makedirs(SHOTS, exist_ok=True)

    r = check_run(env, "before the first start", 21)
    check("Erststart-Bestätigung" in r.stderr.decode() + r.stdout.decode(), "the refusal names the first-start confirmation")

    proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM)

        got = dialog_titled(d, TITLE, "a fresh configuration starts with the first-start dialog")
        if got:
            check(got["text"] == "Bitte vor der ersten Nutzung lesen und bestätigen.", f"its subtitle ({got['text']!r})")
            check(got["headings"] == HEADINGS, f"its headings ({got['headings']})")
            check(len(got["paragraphs"]) == 5 and got["paragraphs"][1:] == PARAGRAPHS,
                  f"its paragraphs ({got['paragraphs']})")
            check("§ 14 BGB" in got["paragraphs"][0] and "nicht für Verbraucher" in got["paragraphs"][0],
                  "business customers only, not consumers")
            check(got["labels"] == [BUSINESS], f"one tick, for business use ({got['labels']})")
            check(got["buttons"] == ["Programm beenden", "Bestätigen und starten"], f"its buttons ({got['buttons']})")
            check(d.run("return document.documentElement.dataset.ready || null") is None, "the start waits for it")
        d.shot(os.path.join(SHOTS, "first-start-terms.png"))

        # Escape closes it, and it comes back at once; nothing is stored.
        d.run("const a = document.querySelectorAll('.modal-back'); if (a.length) a[a.length - 1].dataset.seen = '1';")
        press(d, ESCAPE)
        end = time.time() + 15
        again = None
        while time.time() < end:
            again = d.run(DIALOG)
            if again and again["title"] == TITLE and again["mark"] is None:
                break
            time.sleep(0.05)
        check(bool(again) and again["title"] == TITLE and again["mark"] is None and again["count"] == 1,
              f"Escape brings the dialog back ({again and again['mark']}, {again and again['count']})")
        check(not os.path.exists(terms), "Escape stores nothing")

        # Without the tick the dialog stays and says what is missing.
        button(d, "Bestätigen und starten")
        if d.wait_for("return !!document.querySelector('#terms-warn:not(.hidden)')", "without the tick a warning"):
            got = d.run(DIALOG)
            check(got["warning"] == "Bitte bestätigen Sie zuerst die Nutzung als Geschäftskunde." and got["count"] == 1,
                  f"without the tick a warning, and the dialog stays ({got['warning']!r})")
        check(not os.path.exists(terms), "without the tick nothing is stored")

        click(d, "#chk-business")
        button(d, "Bestätigen und starten")
        if wait_file(terms, "the tick and „Bestätigen und starten“ store terms.json"):
            with open(terms, encoding="utf-8") as f:
                stored = json.load(f)
            check(stored.get("version") == "2026-11-04" and stored.get("b2b") is True and "acceptedAt" in stored,
                  f"terms.json holds version, b2b and the time ({stored})")

        got = dialog_titled(d, "Datenschutzinformation", "the privacy notice follows")
        if got:
            check(got["text"] == "Bevor das Programm eine Verbindung zu einem Server herstellt", f"its subtitle ({got['text']!r})")
            check(got["buttons"] == ["Ohne LORVA-Serververbindung fortfahren", "Zur Kenntnis genommen"],
                  f"its buttons ({got['buttons']})")
        d.shot(os.path.join(SHOTS, "first-start-privacy.png"))
        button(d, "Zur Kenntnis genommen")
        wait_file(privacy, "„Zur Kenntnis genommen“ stores the acknowledgement")
        if d.wait_for("return document.documentElement.dataset.ready === '1' && !document.querySelector('.modal-back')",
                      "the start goes on without a dialog", 30):
            check(True, "the start goes on without a dialog")
        d.shot(os.path.join(SHOTS, "first-start-done.png"))
        check(not d.run("return Array.from(document.querySelectorAll('.toast'), (t) => t.textContent)"
                        ".some((t) => t.includes('PDF exportiert'))"), "no export was started")

        pid = program_pid(PROGRAM, env["HOME"])
        d.call("DELETE", f"/session/{d.session}", timeout=30)
        d.session = None
        check(pid is not None and ended(pid), "closing the window ends the program")
    finally:
        stop_driver(proc, d)

    check_run(env, "after the first start in the window", 0)

    # The next start shows no gate: the page is ready at once.
    proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM)
        if d.wait_for("return document.documentElement.dataset.ready === '1'", "the second start is ready", 30):
            check(d.run("return document.querySelectorAll('.modal-back').length") == 0,
                  "the second start shows neither dialog")
    finally:
        stop_driver(proc, d)

    shutil.rmtree(root, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
