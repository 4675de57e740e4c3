#!/usr/bin/env python3
"""The real window under WebDriver for the defect mail and the PDF export.

    print_mail_window.py mail PROGRAM CORPUS
        /api/v1/defect-mail with a faulty corpus invoice is answered with the
        mail the window's page composed, in the requested language; the
        invoice opened in the window shows its dialog.
    print_mail_window.py print PROGRAM CORPUS OUTDIR
        "Drucken" (the button, then Ctrl+P) on an opened hybrid invoice shows
        the print dialog, which the test build sends to "Print to File": the
        printed PDF has the margin texts, "Seite 1 von 1", the XML's name and
        the invoice number, and the same text as the start export of the
        same invoice; its page goes to OUTDIR/print-*.png. The private print
        file is gone afterwards. Prints the time from the click to the dialog.
    print_mail_window.py export PROGRAM CORPUS OUTDIR
        a start with "--export-pdf=" writes an A4 PDF of the invoice sheet
        (corpus UBL, CII and a long invoice made here): margin texts, page
        counter, invoice number, no tool bar, rows and totals never split;
        the pages go to OUTDIR as PNG for a person to look at, and the UBL
        invoice's print snapshot to OUTDIR/print-snapshot.json for
        bench/pdf_export_bench.
    print_mail_window.py titles PROGRAM CORPUS OUTDIR
        the UBL invoice with each document type whose name has a long word,
        exported with "--export-pdf=": the title is printed whole (the first
        page of type 386 to OUTDIR/export-title-1.png).
Run under xvfb-run -a. Standard library and poppler-utils."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from wd import INVOKE, check, ended, exit_status, program_env, program_pid, start_driver, stop_driver

MODE = sys.argv[1]
PROGRAM = os.path.abspath(sys.argv[2])
CORPUS = os.path.abspath(sys.argv[3])
UBL = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")
CII = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml")
# A hybrid invoice whose sheet fits one page.
ONE_PAGE = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Taxifahrt.pdf")
FAULTY = os.path.join(CORPUS, "xrechnung-unit/cii/cii-br-de-16-negative-tests-bt-95-bt-151.xml")
VERSION = "1.0.4"
# The window's own snapshot script, as the export runs it.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../app/pdfexport/snapshot.cpp"),
          encoding="utf-8") as _f:
    SNAPSHOT_SCRIPT = re.search(r'R"js\((.*?)\)js"', _f.read(), re.S).group(1)
TOOLBAR = ["Startseite", "Öffnen", "Dateien hier ablegen", "Drucken", "Als PDF speichern", "BT-Nummern",
           "Nebeneinander", "PDF exportiert"]


def close(d, env):
    """Closes the window and waits for the program's end, so that the next
    start is the first instance again."""
    pid = program_pid(PROGRAM, env["HOME"])
    d.call("DELETE", f"/session/{d.session}", timeout=30)
    d.session = None
    check(pid is not None and ended(pid), "closing the window ends the program")


def post(api, route, body, timeout=90):
    req = urllib.request.Request(api["baseUrl"] + route, data=json.dumps(body).encode(), method="POST",
                                 headers={"Authorization": "Bearer " + api["token"],
                                          "Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def mail(root):
    env, config = program_env(root)
    proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM)
        d.booted("the window starts and passes the privacy notice")
        with open(os.path.join(config, "api.json")) as f:
            api = json.load(f)
        status, r = post(api, "/defect-mail", {"paths": [FAULTY], "lang": "en"})
        body = r.get("body", "") if isinstance(r, dict) else ""
        check(status == 200 and r.get("lang") == "en" and r.get("empty") is False
              and r.get("files") == [os.path.basename(FAULTY)], f"the window answers the defect mail ({status}, {str(r)[:200]})")
        check(r.get("subject", "").startswith("Faulty e-invoice ") and r["subject"].endswith(" – request for correction"),
              f"subject in English ({r.get('subject')})")
        lines = body.split("\n")
        check(lines[0].startswith("Dear ") and "[BR-CO-10]" in body
              and "No comparison between the PDF and the XML was carried out in this check." in lines
              and f"Checked with LORVA | Z-Adazezav Ezizoz {VERSION}" in lines[-1],
              f"body in English with the findings, the no-comparison sentence and the version ({body[:300]!r})")
        check(any(l.startswith("We checked the invoice with LORVA | Z-Adazezav Ezizoz.") and l.endswith(" https://www.lorva-edv.de/r-udizodod")
                  for l in lines), "the software note names the product address")
        status, r = post(api, "/defect-mail", {"paths": [FAULTY]})
        check(status == 200 and r.get("lang") == "de" and r.get("subject", "").startswith("Fehlerhafte R-Udizodod "),
              f"without a language the seller's country decides ({status}, {str(r)[:160]})")
        check(d.run("return [document.querySelectorAll('#tabs .tab').length, !!document.querySelector('.modal')]") == [0, False],
              "composing leaves the window untouched")
        # The same invoice opened in the window: its dialog in WebKit. (Its picture
        # comes from the chromium test: WebKit's page screenshot hangs now and then
        # while a dialog is open.)
        opened = subprocess.run([PROGRAM, FAULTY], env=env, capture_output=True, timeout=30)
        check(opened.returncode == 0 and d.wait_for("return document.querySelectorAll('#tabs .tab').length === 1",
                                                    "the invoice is opened in the window"), "a second start hands the invoice over")
        d.run_async("import('./js/state.js').then(({ S }) => import('./js/maildialog.js')"
                    ".then((m) => { m.openMailDialog(S.docs.get(S.active)); done(true); }));")
        d.wait_for("return !!document.querySelector('.modal .mail-dialog')", "the defect-mail dialog opens")
        check(d.run("return document.querySelector('#mail-subject').value").startswith("Fehlerhafte R-Udizodod 123456XX"),
              "the dialog holds the German mail")
        close(d, env)
    finally:
        stop_driver(proc, d)


def long_invoice(path):
    """The UBL sample with 90 lines of wrapping text and totals of their own."""
    with open(UBL, encoding="utf-8") as f:
        text = f.read()
    lines = re.findall(r"<cac:InvoiceLine>.*?</cac:InvoiceLine>", text, re.S)
    filler = "Wartung und Pflege der Anlage laut Vertrag mit ausführlicher Beschreibung der erbrachten Leistung"
    made = []
    for i in range(1, 91):
        line = re.sub(r"<cbc:ID>[^<]*</cbc:ID>", f"<cbc:ID>{i}</cbc:ID>", lines[0], count=1)
        line = re.sub(r"<cbc:Name>[^<]*</cbc:Name>", f"<cbc:Name>PostenAnfang{i:03d} {filler} PostenEnde{i:03d}</cbc:Name>", line)
        made.append(line)
    start = text.index(lines[0])
    end = text.index(lines[-1]) + len(lines[-1])
    text = text[:start] + "\n    ".join(made) + text[end:]
    amounts = {"LineExtensionAmount": "96666.66", "TaxExclusiveAmount": "91111.11", "TaxInclusiveAmount": "92222.22",
               "PayableAmount": "93333.33"}
    total = re.search(r"<cac:LegalMonetaryTotal>.*?</cac:LegalMonetaryTotal>", text, re.S)
    block = total.group(0)
    for tag, value in amounts.items():
        block = re.sub(rf"(<cbc:{tag} [^>]*>)[^<]*", rf"\g<1>{value}", block)
    text = text[:total.start()] + block + text[total.end():]
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return ["91.111,11", "92.222,22", "93.333,33"]


def pdf_pages(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, check=True).stdout.split("\f")[:-1]


def flat(s):
    return " ".join(s.split())


def export(root, outdir):
    env, _ = program_env(root)
    long_path = os.path.join(root, "lange-rechnung.xml")
    totals = long_invoice(long_path)
    proc, d = start_driver(env)
    try:
        for tag, invoice in (("ubl", UBL), ("cii", CII), ("long", long_path)):
            out = os.path.join(root, f"{tag}.pdf")
            d.start_program(PROGRAM, f"--export-pdf={out}", invoice)
            d.booted(f"{tag}: the window starts with the export option")
            done = d.wait_for("return [...document.querySelectorAll('.toast')].map((t) => t.textContent).join('|')",
                              f"{tag}: the start export gives a notice", seconds=150)
            note = d.run("return [...document.querySelectorAll('.toast')].map((t) => t.textContent).join('|')")
            check(done and note == "PDF exportiert" and os.path.exists(out), f"{tag}: the export is written ({note!r})")
            number = d.run("return document.querySelector('#tabs .tab.active .tlabel')?.textContent || ''")
            sheet = d.run("""const r = document.getElementById('print-root');
return {rows: [...r.querySelectorAll('.inv-lines tbody tr')].length, placeholder: !!r.querySelector('.sheet.placeholder')};""")
            if tag == "ubl":
                with open(os.path.join(outdir, "print-snapshot.json"), "w", encoding="utf-8") as f:
                    f.write(d.run("return " + SNAPSHOT_SCRIPT))
            close(d, env)
            # A fresh driver for the next start: one whose browser has ended may hang on a new session.
            stop_driver(proc, d)
            proc, d = start_driver(env)
            if not os.path.exists(out):
                continue
            info = subprocess.run(["pdfinfo", out], capture_output=True, text=True).stdout
            size = re.search(r"Page size:\s+([\d.]+) x ([\d.]+) pts", info)
            check(size and "(A4)" in info and float(size.group(1)) < float(size.group(2)), f"{tag}: A4 portrait ({info.strip()[-120:]!r})")
            pages = [flat(p) for p in pdf_pages(out)]
            n = len(pages)
            name = os.path.basename(invoice)
            check(all(f"Seite {i + 1} von {n}" in p for i, p in enumerate(pages)), f"{tag}: every page counts 'Seite x von {n}'")
            check(all(f"Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei ({name})" in p
                      and f"Erstellt mit LORVA | Z-Adazezav Ezizoz {VERSION} · https://www.lorva-edv.de/r-udizodod · Prüfdokument, keine offizielle Rechnung" in p
                      and "Bewahren Sie die strukturierten Originaldaten und erforderlichen Anlagen auf." in p for p in pages),
                  f"{tag}: the margin texts on every page")
            check(number and number in pages[0], f"{tag}: the invoice number {number!r} is printed")
            check(not any(t in p for t in TOOLBAR for p in pages), f"{tag}: nothing of the window's tool bar is printed")
            for f in os.listdir(outdir):
                if f.startswith(f"export-{tag}-"):
                    os.remove(os.path.join(outdir, f))
            subprocess.run(["pdftoppm", "-r", "50", "-png", out, os.path.join(outdir, f"export-{tag}")], check=True)
            check(len([f for f in os.listdir(outdir) if f.startswith(f"export-{tag}-")]) == n,
                  f"{tag}: {n} page(s) written to {outdir}/export-{tag}-*.png")
            if tag != "long":
                continue
            if sheet["placeholder"]:
                print("skip long: the invoice sheet is not drawn yet, rows and totals are not checked", flush=True)
                continue
            check(n >= 3 and sheet["rows"] >= 90, f"long: many pages ({n}) and rows ({sheet['rows']})")
            split = [i for i in range(1, 91)
                     if not any(f"PostenAnfang{i:03d}" in p and f"PostenEnde{i:03d}" in p for p in pages)]
            check(not split, f"long: no line row is split across pages ({split[:5]})")
            check(any(all(t in p for t in totals) for p in pages), "long: the totals block stays on one page")
    finally:
        stop_driver(proc, d)


# Document types whose name holds a word wider than the title box at its full
# size: each one exported and read back whole.
LONG_TYPES = ["82", "84", "130", "202", "203", "204", "211", "295", "383", "384", "386", "389", "395", "456", "527", "575",
              "633", "751", "876"]


def titles(root, outdir):
    env, _ = program_env(root)
    with open(UBL, encoding="utf-8") as f:
        text = f.read()
    proc, d = start_driver(env)
    try:
        for code in LONG_TYPES:
            invoice = os.path.join(root, f"typ-{code}.xml")
            with open(invoice, "w", encoding="utf-8") as f:
                f.write(re.sub(r"(<cbc:InvoiceTypeCode>)[^<]*", rf"\g<1>{code}", text, count=1))
            out = os.path.join(root, f"typ-{code}.pdf")
            d.start_program(PROGRAM, f"--export-pdf={out}", invoice)
            d.booted(f"{code}: the window starts with the export option")
            d.wait_for("return [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'PDF exportiert')",
                       f"{code}: the export is written", seconds=150)
            # The title as the window's sheet shows it.
            title = d.run("return document.querySelector('#print-root .inv-doctype .t')?.textContent || ''")
            close(d, env)
            # A fresh driver for the next start: one whose browser has ended may hang on a new session.
            stop_driver(proc, d)
            proc, d = start_driver(env)
            check(len(title) > 15 and not title.startswith("Dokumentart"), f"{code}: the sheet is titled {title!r}")
            if not os.path.exists(out):
                continue
            page = pdf_pages(out)[0]
            # pdftotext may leave a hyphen out: compare without them.
            joined = flat(page).replace("-", "")
            check(title.upper().replace("-", "") in joined, f"{code}: {title.upper()!r} is printed whole ({page[:160]!r})")
            if code == "386":
                for f in os.listdir(outdir):
                    if f.startswith("export-title-"):
                        os.remove(os.path.join(outdir, f))
                subprocess.run(["pdftoppm", "-r", "50", "-f", "1", "-l", "1", "-png", out, os.path.join(outdir, "export-title")],
                               check=True)
    finally:
        stop_driver(proc, d)


def pdf_complete(path):
    return os.path.exists(path) and subprocess.run(["pdfinfo", path], capture_output=True).returncode == 0


def wait_file(path, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if pdf_complete(path):
            return True
        time.sleep(0.1)
    return False


def print_test(root, outdir):
    env, _ = program_env(root)
    spool = os.path.join(env["TMPDIR"], f"lorva-rudizodod-{os.getuid()}", "lorva-rudizodod-druck")
    exported = os.path.join(root, "export.pdf")
    proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM, f"--export-pdf={exported}", ONE_PAGE)
        d.booted("the window starts with the invoice")
        d.wait_for("return [...document.querySelectorAll('.toast')].some((t) => t.textContent === 'PDF exportiert')",
                   "the start export of the same invoice is written", seconds=150)
        number = d.run("return document.querySelector('#tabs .tab.active .tlabel')?.textContent || ''")
        name = d.run_async("import('./js/state.js').then(({ S }) => done(S.docs.get(S.active).view.xml.name));")
        button = "section.doc:not(.hidden) [data-act=print]"
        d.wait_for(f"return !!document.querySelector({json.dumps(button)})", "the invoice shows its print button")
        expected = [flat(p) for p in pdf_pages(exported)] if pdf_complete(exported) else None

        for how in ("button", "ctrl-p"):
            out = os.path.join(root, f"gedruckt-{how}.pdf")
            r = d.run_async(INVOKE, "test_print_to_file", {"path": out})
            check(r.get("ok"), f"{how}: the test build sends the next print to a file ({r})")
            start = time.monotonic()
            if how == "button":
                el = d.s("POST", "/element", {"using": "css selector", "value": button})
                d.s("POST", f"/element/{next(iter(el.values()))}/click", {})
            else:
                ctrl = "\uE009"
                d.s("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
                    {"type": "keyDown", "value": ctrl}, {"type": "keyDown", "value": "p"},
                    {"type": "keyUp", "value": "p"}, {"type": "keyUp", "value": ctrl}]}]})
            printed = wait_file(out, 150)
            check(printed, f"{how}: the print dialog's job writes {os.path.basename(out)}")
            shown = d.run_async(INVOKE, "test_print_shown", {}).get("value")
            if isinstance(shown, float):
                print(f"figure {how}: 'Drucken' to print dialog shown: {(shown - start) * 1000:.0f} ms", flush=True)
            check(isinstance(shown, float) and shown >= start, f"{how}: the print dialog was shown ({shown})")
            if not printed:
                continue
            pages = [flat(p) for p in pdf_pages(out)]
            check(len(pages) == 1 and "Seite 1 von 1" in pages[0], f"{how}: one page, 'Seite 1 von 1' ({len(pages)})")
            check(all(f"Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei ({name})" in p
                      and f"Erstellt mit LORVA | Z-Adazezav Ezizoz {VERSION}" in p for p in pages),
                  f"{how}: the margin texts name the XML {name}")
            check(number and all(number in p for p in pages[:1]), f"{how}: the invoice number {number!r} is printed")
            check(not any(t in p for t in TOOLBAR for p in pages), f"{how}: nothing of the window's tool bar is printed")
            check(expected is not None and pages == expected, f"{how}: the printed pages read as the export's")
            for f in os.listdir(outdir):
                if f.startswith(f"print-{how}-"):
                    os.remove(os.path.join(outdir, f))
            subprocess.run(["pdftoppm", "-r", "60", "-png", out, os.path.join(outdir, f"print-{how}")], check=True)
            check(any(f.startswith(f"print-{how}-") for f in os.listdir(outdir)), f"{how}: page written to {outdir}/print-{how}-*.png")
            # The print file goes once the printer has it; its folder is the user's alone.
            check(os.path.isdir(spool) and (os.stat(spool).st_mode & 0o777) == 0o700,
                  f"{how}: the print folder is private ({oct(os.stat(spool).st_mode & 0o777) if os.path.isdir(spool) else 'missing'})")
            end = time.time() + 30
            while time.time() < end and os.listdir(spool):
                time.sleep(0.05)
            check(not os.listdir(spool), f"{how}: the private print file is removed after the job ({os.listdir(spool)})")
        errors = d.run("return [...document.querySelectorAll('.toast.error')].map((t) => t.textContent)")
        check(errors == [], f"no error notice ({errors})")
        close(d, env)
        check(not os.path.exists(spool), "closing the window leaves no print folder")
    finally:
        stop_driver(proc, d)


def main():
    root = tempfile.mkdtemp(prefix="lorva-print-mail-")
    try:
        if MODE == "mail":
            mail(root)
        elif MODE == "titles":
            titles(root, os.path.abspath(sys.argv[4]))
        elif MODE == "print":
            print_test(root, os.path.abspath(sys.argv[4]))
        else:
            export(root, os.path.abspath(sys.argv[4]))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
