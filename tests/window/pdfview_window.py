#!/usr/bin/env python3
"""The PDF viewer in the real window (WebKitGTK under WebDriver): a hybrid
corpus invoice's PDF opened through pdf_bytes, drawn with its text layer and
read as page texts, with pdf.js's worker started from a blob: stub under the
page's policy. Writes a screenshot of the drawn page for a person to look at.

    pdfview_window.py PROGRAM SCREENSHOT.png CORPUS
Run under xvfb-run -a. Standard library only."""
import os
import shutil
import sys
import tempfile

PROGRAM = os.path.abspath(sys.argv[1])
SCREENSHOT = os.path.abspath(sys.argv[2])
CORPUS = os.path.abspath(sys.argv[3])

# The smoke test's WebDriver client; that script reads its own arguments when imported.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
_argv, sys.argv = sys.argv, [sys.argv[0], PROGRAM, SCREENSHOT, "", CORPUS]
from window_smoke import FAILURES, check  # noqa: E402
from wd import program_env, start_driver, stop_driver  # noqa: E402
sys.argv = _argv
HYBRID = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf")

VIEW = """
(async () => {
  const m = await import('/js/pdfview.js');
  const bytes = await window.__LORVA__.core.invoke('pdf_bytes', { id: 1 });
  const doc = await m.loadPdf(new Uint8Array(bytes));
  const texts = await m.pageTexts(doc);
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:60px 0 0 0;overflow:auto;z-index:50;background:var(--canvas)';
  document.body.append(box);
  const v = (window.__viewer = new m.PdfViewer(box, () => {}));
  await v.open(doc);
  // Text layer and canvas are drawn apart: wait for both, a busy machine may take long.
  const inkOf = () => {
    const c = box.querySelector('.pdf-page[data-page="1"] canvas');
    let n = 0;
    if (c) {
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 128) n++;
    }
    return n;
  };
  const t0 = Date.now();
  let ink = 0;
  while (Date.now() - t0 < 90000) {
    if (box.querySelector('.pdf-page[data-page="1"] .textLayer span') && (ink = inkOf()) > 1000) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  v.highlight([texts[0].split(/\\s+/).find((w) => w.length > 5) || 'Rechnung']);
  const one = box.querySelector('.pdf-page[data-page="1"]');
  done({ pages: doc.numPages, text: texts[0].slice(0, 400), ink, spans: one.querySelectorAll('.textLayer span').length,
         hits: one.querySelectorAll('.textLayer .hit').length, label: box.querySelector('.pnum').textContent });
})().catch((e) => done({ error: String(e && e.stack || e) }));
"""

# Whether code that the page runs later may evaluate strings, and whether a
# blob: worker inherits that.
POLICY = """
const attempt = (f) => { try { f(); return 'ran'; } catch (e) { return e.name; } };
setTimeout(() => {
  const page = attempt(() => (0, eval)('1'));
  const src = URL.createObjectURL(new Blob(["try { (0, eval)('1'); postMessage('ran'); } catch (e) { postMessage(e.name); }"],
                                           { type: 'text/javascript' }));
  const w = new Worker(src);
  w.onmessage = (e) => done({ page, worker: e.data });
  w.onerror = (e) => done({ page, worker: 'error ' + e.message });
}, 0);
"""


def main():
    root = tempfile.mkdtemp(prefix="lorva-pdfview-")
    env, _ = program_env(root)

    driver_proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM, HYBRID)
        if not d.booted("the window starts with a hybrid invoice"):
            return 1
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 1", "the invoice is opened in a tab", 30)

        r = d.run_async(POLICY)
        check(r == {"page": "EvalError", "worker": "EvalError"},
              f"the policy refuses string evaluation in the page and in a blob: worker ({r})")

        r = d.run_async(VIEW)
        check("error" not in r, f"the viewer opens the PDF without an error ({str(r)[:300]})")
        check(r.get("pages", 0) >= 1 and r.get("label") == f"Seite 1 / {r.get('pages')}",
              f"one placeholder per page ({r.get('label')})")
        check(r.get("ink", 0) > 1000, f"page 1 is drawn ({r.get('ink')} dark pixels)")
        check(r.get("spans", 0) > 5 and r.get("hits", 0) >= 1, f"a text layer with marked hits ({r.get('spans')}, {r.get('hits')})")
        check(len(r.get("text", "").strip()) > 20, f"page texts are read ({r.get('text', '')[:80]!r})")
        d.shot(SCREENSHOT)
    finally:
        stop_driver(driver_proc, d)
        shutil.rmtree(root, ignore_errors=True)

    if FAILURES:
        print(f"{len(FAILURES)} check(s) failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
