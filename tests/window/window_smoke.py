#!/usr/bin/env python3
"""Starts the real window under WebDriver (WebKitWebDriver) and uses it as the
page and a person would: commands, raw bytes, the content security policy,
a second launch handing over files, a screenshot and the clean-up at exit.

    window_smoke.py PROGRAM SCREENSHOT.png DIRECT_CALLS CORPUS
Run under xvfb-run -a. Standard library only."""
import fcntl
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from wd import FAILURES, INVOKE, Driver, check, ended, free_port, program_env, program_pid, start_driver, stop_driver

PROGRAM = os.path.abspath(sys.argv[1])
SCREENSHOT = os.path.abspath(sys.argv[2])
DIRECT = os.path.abspath(sys.argv[3])
CORPUS = os.path.abspath(sys.argv[4])
HYBRID = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf")
INVOICE = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf")
XML_INVOICE = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml")
def main():
    root = tempfile.mkdtemp(prefix="lorva-window-")
    # The first start was confirmed before; the privacy notice is not.
    env, config = program_env(root)
    home, run = env["HOME"], env["XDG_RUNTIME_DIR"]
    # A download left by an ended process is cleared by the next start.
    update = os.path.join(root, "tmp", "lorva-rudizodod-update")
    os.makedirs(update)
    open(os.path.join(update, "old.part"), "w").close()

    # Another instance holds the lock but never answers: the later start waits
    # as long as an ending instance may take to let go (20 s), then fails with
    # a German reason and a non-zero exit code.
    with open(os.path.join(run, "de.lorva-edv.rudizodod.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        started = time.time()
        r = subprocess.run([PROGRAM, "x.pdf"], env=env, capture_output=True, timeout=45)
        took = time.time() - started
    check(r.returncode != 0 and "Übergabe an das bereits laufende Programm ist fehlgeschlagen: das andere Programm "
          "wird noch beendet" in r.stderr.decode() and took < 45,
          f"a failed hand-over ends non-zero with a German message ({r.returncode}, {r.stderr!r})")
    check(os.path.isdir(update), "a start that is not the first instance leaves the update download alone")

    driver_proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM)
        d.booted("page starts, passes the gates and calls app_info")
        check(not os.path.exists(update), "a leftover update download is removed at start")

        r = d.run("return [Object.keys(window.__LORVA__), Object.keys(window.__LORVA__.core),"
                  " Object.keys(window.__LORVA__.event), Object.keys(window.__LORVA__.window.getCurrentWindow()),"
                  " Object.getOwnPropertyNames(window).filter((n) => n.includes('LORVA')), isSecureContext]")
        check(r == [["core", "event", "window"], ["invoke"], ["listen"], ["setTitle"], ["__LORVA__"], True],
              f"the page gets invoke, listen and setTitle and nothing more ({r})")
        d.run("localStorage.setItem('theme', 'dark')")
        r = d.run_async(INVOKE, "app_info", {})
        check(r["ok"] and r["value"]["name"] == "LORVA | Z-Adazezav Ezizoz" and r["value"]["version"] == "1.0.4",
              f"app_info answers name and version ({str(r)[:120]})")
        check(d.run("return document.title") == "LORVA | Z-Adazezav Ezizoz", "setTitle reaches the page")

        # 1 MiB of random bytes out as a raw body and back.
        r = d.run_async("""
const bytes = new Uint8Array(1 << 20);
for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
const hex = async (b) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', b)))
  .map((x) => x.toString(16).padStart(2, '0')).join('');
const sent = await hex(bytes);
const back = await window.__LORVA__.core.invoke('test_echo_bytes', bytes);
done({sent, back: await hex(back), size: back.byteLength, isBuffer: back instanceof ArrayBuffer});
""".replace("const sent", "(async () => { const sent").rstrip() + "})().catch((e) => done({error: String(e)}));")
        check(r.get("size") == 1 << 20 and r.get("sent") == r.get("back") and r.get("isBuffer"),
              f"1 MiB raw bytes round trip keeps its SHA-256 ({str(r)[:160]})")

        r = d.run_async("""
// The violation report is the condition; it comes after the refused script would have run.
document.addEventListener('securitypolicyviolation', () => done({ran: window.__inlineRan === true, violated: true}), {once: true});
const s = document.createElement('script');
s.textContent = 'window.__inlineRan = true;';
document.body.append(s);
""")
        check(not r["ran"] and r["violated"], f"an inline script is blocked by the policy ({r})")

        r = d.run_async(INVOKE, "plugin:window|close", {})
        check(not r["ok"] and "nicht verwenden" in r["error"], f"shell functions beyond the grant are refused ({r})")
        r = d.run_async(INVOKE, "App_info", {})
        check(not r["ok"] and r["error"] == "Unbekannter Befehl „App_info“.", f"names match exactly ({r})")
        r = d.run_async(INVOKE, "close_doc", {})
        check(not r["ok"] and r["error"] == "Ungültiges Argument „id“ für den Befehl „close_doc“: Angabe fehlt.",
              f"a missing argument is refused in German ({r})")
        r = d.run_async(INVOKE, "set_mail_software_hint", {"on": "ja"})
        check(not r["ok"] and r["error"] == "Ungültiges Argument „on“ für den Befehl „set_mail_software_hint“: "
              "erwartet true oder false, erhalten Text \"ja\".", f"a wrong argument type is refused in German ({r})")

        # A page script opens a corpus invoice, fetches its PDF's bytes and
        # compares it with page texts; the same calls made straight through the
        # dispatcher give the same answers.
        pages = ["Rechnung 471102 vom 05.03.2018", "Gesamtbetrag 529,87 EUR"]
        calls = [["open_paths", {"paths": [HYBRID]}], ["pdf_bytes", {"id": 1}],
                 ["compare_pdf", {"id": 1, "pages": pages}], ["pdf_bytes", {"id": 99}]]
        page = d.run_async("""
const calls = arguments[0];
(async () => {
  const out = [];
  for (const [cmd, args] of calls) {
    try {
      const v = await window.__LORVA__.core.invoke(cmd, args);
      if (v instanceof ArrayBuffer) {
        const hash = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', v)))
          .map((x) => x.toString(16).padStart(2, '0')).join('');
        out.push({bytes: hash, size: v.byteLength});
      } else {
        out.push({ok: v});
      }
    } catch (e) {
      out.push({error: String(e)});
    }
  }
  done(out);
})();
""", calls)
        direct_env = dict(env, HOME=os.path.join(root, "direct"), XDG_CONFIG_HOME=os.path.join(root, "direct"))
        os.makedirs(direct_env["HOME"], mode=0o700)
        direct = json.loads(subprocess.run([DIRECT, json.dumps(calls)], env=direct_env, capture_output=True,
                                           timeout=120, check=True).stdout)
        with open(HYBRID, "rb") as f:
            hybrid_hash = hashlib.sha256(f.read()).hexdigest()
        view = page[0].get("ok", {}).get("docs", [{}])[0]
        check(view.get("kind") and view.get("pdf", {}).get("name") == os.path.basename(HYBRID),
              f"open_paths from the page answers the invoice's view ({str(page[0])[:160]})")
        check(page[1] == {"bytes": hybrid_hash, "size": os.path.getsize(HYBRID)},
              f"pdf_bytes hands the PDF's bytes unchanged as a buffer ({page[1]})")
        check(page[2].get("ok", {}).get("total", 0) > 0, f"compare_pdf answers a comparison ({str(page[2])[:160]})")
        check(page[3] == {"error": "Dokument nicht gefunden"}, f"an unknown id is refused in German ({page[3]})")
        check(page == direct, "the page's answers equal the same calls made directly"
              + ("" if page == direct else f" ({json.dumps(page)[:300]} / {json.dumps(direct)[:300]})"))

        # The start page; a corpus invoice opened as a person would: its tab and its view.
        check(d.run("return document.querySelector('#home h1').textContent") ==
              "R-Udizododen anzeigen & technisch prüfen", "the start page is drawn")
        d.run("document.documentElement.dataset.theme = 'light'")
        d.shot(SCREENSHOT.replace(".png", "-start-light.png"))
        d.run("document.documentElement.dataset.theme = 'dark'")
        d.shot(SCREENSHOT.replace(".png", "-start-dark.png"))
        opened = subprocess.run([PROGRAM, INVOICE], env=env, capture_output=True, timeout=30)
        check(opened.returncode == 0, "a second launch hands over a corpus invoice")
        d.wait_for("return document.querySelector('#tabs .tab.active .tlabel')?.textContent === '471102'",
                   "the invoice gets its own active tab")
        d.wait_for("return document.querySelector('section.doc:not(.hidden) .seg button.active')?.dataset.tab === 'split'"
                   " && !!document.querySelector('section.doc:not(.hidden) .pane-host[data-pane=split] .split')",
                   "the hybrid PDF shows its split view")
        d.wait_for("return document.title.startsWith('471102 – ')", "the window title names the invoice")
        d.run("document.documentElement.dataset.theme = 'light'")
        d.shot(SCREENSHOT.replace(".png", "-doc-light.png"))
        d.run("document.documentElement.dataset.theme = 'dark'")
        d.shot(SCREENSHOT.replace(".png", "-doc-dark.png"))

        # Files handed over before the page listens wait for its listener.
        d.s("POST", "/url", {"url": "lorva://app/index.html?manual"})
        d.booted("page reloads")
        os.makedirs(update)  # a running download of this instance
        # A relative name arrives joined to the later start's own folder.
        second = subprocess.run([PROGRAM, "/tmp/a-rechnung.pdf", "Rel/B.XML", "--theme=dark", "notes.txt"],
                                env=env, cwd="/tmp", capture_output=True, timeout=30)
        check(second.returncode == 0, f"second launch hands over and exits 0 ({second.returncode}, {second.stderr!r})")
        check(os.path.isdir(update), "a second launch leaves the update download of the running one alone")
        r = d.run_async("""
window.__got = [];
window.__LORVA__.event.listen('open-files', (e) => { window.__got.push(e.payload); done(window.__got); });
""")
        check(r == [["/tmp/a-rechnung.pdf", "/tmp/Rel/B.XML"]], f"open-files held until the page listens ({r})")

        # With the page listening, a hand-over shows up at once.
        d.s("POST", "/url", {"url": "lorva://app/index.html"})
        d.booted("page reloads again")
        second = subprocess.run([PROGRAM, XML_INVOICE, "/srv/rechnungen/fehlt.xml"], env=env,
                                capture_output=True, timeout=30)
        check(second.returncode == 0, "second launch with the page listening exits 0")
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 1", "open-files reaches the page")
        d.wait_for("return [...document.querySelectorAll('.toast.error')].some((t) => t.textContent.startsWith('fehlt.xml: '))",
                   "a file that is not there gives an error notice")

        # The local interface answers while the window is open, and its open
        # route shows files in the window.
        with open(os.path.join(config, "api.json")) as f:
            api = json.load(f)
        check(api.get("pid") == program_pid(PROGRAM, home), f"api.json names the window's process ({api.get('pid')})")
        auth = {"Authorization": "Bearer " + api["token"], "Content-Type": "application/json"}
        with urllib.request.urlopen(urllib.request.Request(api["baseUrl"] + "/ping", headers=auth), timeout=10) as r:
            check(r.status == 200, "the local interface answers while the window is open")
        invoice = os.path.join(root, "über-api.xml")
        shutil.copyfile(XML_INVOICE, invoice)
        req = urllib.request.Request(api["baseUrl"] + "/open", data=json.dumps({"paths": [invoice]}).encode(),
                                     headers=auth, method="POST")
        with urllib.request.urlopen(req, timeout=10) as r:
            check(r.status == 200, "the interface's open route is accepted")
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 2",
                   "files opened through the local interface reach the page")

        # Screenshot for a person to look at (two frames later, so it is not stale).
        d.shot(SCREENSHOT)

        # Exit through the command: the clean-up removes the temporary folders
        # and this process's "api.json", but not one of another process.
        pid = program_pid(PROGRAM, home)
        check(pid is not None, "the program's process is found")
        api_json = os.path.join(config, "api.json")
        temp = [os.path.join(run, "lorva-rudizodod-abgelegt"),
                os.path.join(root, "tmp", f"lorva-rudizodod-{os.geteuid()}", "lorva-rudizodod-api")]
        for t in temp:
            os.makedirs(t, exist_ok=True)
            open(os.path.join(t, "x"), "w").close()
        # A file in the attachment folder that this run did not write (or the
        # user changed) is not the program's to delete.
        foreign = os.path.join(run, "lorva-rudizodod-anlagen", "1-doc-pdf-0", "notiz.pdf")
        os.makedirs(os.path.dirname(foreign), exist_ok=True)
        open(foreign, "w").close()
        try:
            d.run_async(INVOKE, "app_exit", {})
        except RuntimeError:
            pass  # the page may go before its answer
        check(pid is not None and ended(pid), "app_exit ends the program")
        check(not any(os.path.exists(t) for t in temp), "exit removes the temporary folders")
        check(os.path.exists(foreign), "exit leaves a file in the attachment folder it did not write")
        check(not os.path.exists(api_json), "exit removes this process's api.json")

        # The driver's session ended with the program; a fresh driver starts
        # the next one, so nothing of the dead browser's state is waited on.
        stop_driver(driver_proc, d)
        driver_proc, d = start_driver(env)

        # A new start: the page's stored theme is still there, navigation
        # stays on the program's own pages, and closing the window ends it.
        d.start_program(PROGRAM)
        d.booted("page starts again")
        check(d.run("return localStorage.getItem('theme')") == "dark", "local storage survives a restart")
        d.run("location.href = 'file:///etc/hostname'")
        time.sleep(0.3)
        check(d.run("return location.href") == "lorva://app/index.html", "navigation stays on the app's origin")
        pid = program_pid(PROGRAM, home)
        d.call("DELETE", f"/session/{d.session}", timeout=10)
        d.session = None
        check(pid is not None and ended(pid), "closing the window ends the program")
    finally:
        stop_driver(driver_proc, d)
        shutil.rmtree(root, ignore_errors=True)

    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
