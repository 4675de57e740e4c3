#!/usr/bin/env python3
"""The document views in the real window, driven over WebDriver: a hybrid
corpus invoice shows its sheet, its drawn PDF pages and a comparison whose
verdict equals the program's answer for pdf.js's page texts; then a
screenshot of every view in the light and the dark theme, and of a PDF
without invoice data, for a person to look at.

    views_window.py PROGRAM SHOT_PREFIX.png DIRECT_CALLS CORPUS
(the arguments of window_smoke.py, whose driver this uses). Run under xvfb-run -a."""
import os
import shutil
import struct
import sys
import time
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_smoke as ws  # noqa: E402  (reads the same arguments)
from wd import program_env, start_driver, stop_driver  # noqa: E402

check = ws.check
HYBRID = os.path.join(ws.CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf")
VIEWS = ["split", "invoice", "check", "compare", "data", "atts", "xml", "tech"]

# The page's own modules, as the page loaded them.
APP = ("const { S } = await import('./js/state.js'); const m = await import('./js/docframe.js');"
       " const d = S.docs.get(S.active);\n")


def plain_pdf(path):
    """A one-page PDF with a line of text and no invoice data."""
    text = b"BT /F1 24 Tf 72 760 Td (Lieferschein 4711 - ohne Rechnungsdaten) Tj ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = b"%PDF-1.4\n"
    offs = []
    for i, o in enumerate(objs):
        offs.append(len(out))
        out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def dark_pixels(png, box):
    """Pixels darker than mid-grey within box (x, y, w, h) of an 8-bit RGB(A) PNG."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, bpp = 8, b"", 0, 0, 4
    while pos < len(png):
        n, kind = struct.unpack(">I4s", png[pos:pos + 8])
        data = png[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", data[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
            bpp = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += data
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    x0, y0, w, h = (int(v) for v in box)
    dark = 0
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if y0 <= y < y0 + h:
            for x in range(max(0, x0), min(width, x0 + w)):
                r, g, bl = line[x * bpp:x * bpp + 3]
                if r + g + bl < 300:
                    dark += 1
    return dark


def page_async(d, body, *args):
    """Runs an async page script; its value (or {error}) comes back."""
    return d.run_async("(async () => {\n" + body + "\n})().then(done, (e) => done({error: String(e && e.message || e)}));", *args)


def shot_views(d, prefix, views):
    for theme in ("light", "dark"):
        d.run(f"document.documentElement.dataset.theme = '{theme}'")
        for v in views:
            # The PDF views are shot once their visible pages are drawn for the current layout.
            page_async(d, APP + f"""m.showTab(d, '{v}');
const vw = '{v}' === 'split' ? d.viewer : '{v}' === 'pdf' ? d.viewer2 : null;
const t0 = Date.now();
while (vw && Date.now() - t0 < 60000) {{
  if (vw.pages.length && vw.pages[0].drawn === vw.renderToken && vw.pages[0].el.querySelector('canvas')) break;
  await new Promise((r) => setTimeout(r, 50));
}}
return d.tab;""")
            d.shot(f"{prefix}-{v}-{theme}.png")


def main():
    root = tempfile.mkdtemp(prefix="lorva-views-")
    env, _ = program_env(root)
    plain = os.path.join(root, "lieferschein.pdf")
    plain_pdf(plain)
    prefix = ws.SCREENSHOT[:-4] if ws.SCREENSHOT.endswith(".png") else ws.SCREENSHOT

    driver_proc, d = start_driver(env)
    try:
        d.start_program(ws.PROGRAM)
        d.booted("the window starts")

        page_async(d, "const m = await import('./js/tabs.js'); await m.openPaths(arguments[0]); return true;", [HYBRID])
        d.wait_for("return document.querySelector('section.doc:not(.hidden) .seg button.active')?.dataset.tab === 'split'",
                   "the hybrid invoice opens in the split view", seconds=60)
        d.wait_for("return !!document.querySelector('section.doc:not(.hidden) .split-paper .sheet')",
                   "the split view shows the invoice sheet", seconds=30)
        # A drawn page: its canvas holds something other than white.
        d.wait_for("""const c = document.querySelector('section.doc:not(.hidden) .split .pdf-slot canvas');
if (!c || !c.width) return false;
const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
for (let i = 0; i < px.length; i += 4 * 97) if (px[i] < 200 || px[i + 1] < 200 || px[i + 2] < 200) return true;
return false;""", "the PDF's first page is drawn on its canvas", seconds=30)
        d.wait_for("return !!document.querySelector('section.doc:not(.hidden) .cmp-pill') &&"
                   " !document.querySelector('section.doc:not(.hidden) .cmp-pill .spinner')",
                   "the comparison finishes", seconds=30)
        r = page_async(d, APP + """const pv = await import('./js/pdfview.js');
const pages = await pv.pageTexts(d.pdf);
const back = await window.__LORVA__.core.invoke('compare_pdf', { id: d.id, pages });
const c = d.compare || {};
return { shown: { verdict: c.verdict, found: c.found, total: c.total }, back: { verdict: back.verdict, found: back.found, total: back.total },
  pill: document.querySelector('section.doc:not(.hidden) .cmp-pill').textContent, pages: pages.length,
  hits: document.querySelectorAll('section.doc:not(.hidden) .split .textLayer .hit').length };""")
        ok = isinstance(r, dict) and "error" not in r and r["shown"] == r["back"] and r["back"]["total"] > 0
        check(ok, f"the shown comparison equals compare_pdf for pdf.js's page texts ({r})")
        if ok:
            check(r["pill"] == f"PDF-Text: {r['back']['found']} von {r['back']['total']} Suchwerten gefunden",
                  f"the head's pill shows the counts ({r['pill']})")
            check(r["hits"] > 0, f"found values are marked in the PDF ({r['hits']})")

        shot_views(d, prefix, VIEWS)
        # Shown again after other views, the PDF's page still shows its text
        # (the web view forgets what a canvas showed while it was hidden).
        page_async(d, APP + "m.showTab(d, 'split'); return 1;")
        # Redrawing takes its time on a busy machine: look again until the page shows or a minute passed.
        end = time.time() + 60
        while True:
            d.run_async("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            box = d.run("const r = document.querySelector('section.doc:not(.hidden) .split .pdf-page').getBoundingClientRect();"
                        "return [r.x, r.y, r.width, Math.min(r.height, innerHeight - r.y)];")
            dark = dark_pixels(d.screenshot(), box)
            if dark > 2000 or time.time() > end:
                break
            time.sleep(0.2)
        check(dark > 2000, f"the PDF page shown again after other views is drawn ({dark} dark pixels)")

        # The split view's right side with the comparison list.
        page_async(d, APP + "d.rightMode = 'compare'; m.showTab(d, 'split'); return 1;")
        d.wait_for("return !!document.querySelector('section.doc:not(.hidden) .split .cmp-table')",
                   "the split view shows the comparison list", 60)
        d.shot(f"{prefix}-split-compare-dark.png")

        page_async(d, "const m = await import('./js/tabs.js'); await m.openPaths(arguments[0]); return true;", [plain])
        d.wait_for("return document.querySelector('section.doc:not(.hidden) .seg button.active')?.dataset.tab === 'pdf'",
                   "a PDF without invoice data opens in the pdf view", seconds=30)
        d.wait_for("return !!document.querySelector('section.doc:not(.hidden) .pane-host[data-pane=pdf] canvas')",
                   "the pdf view draws the PDF", seconds=30)
        check("keine eingebettete Rechnungs-XML" in d.run(
            "return document.querySelector('section.doc:not(.hidden) .pdf-banner').textContent"), "the pdf view warns of the missing XML")
        shot_views(d, prefix, ["pdf"])
    finally:
        stop_driver(driver_proc, d)
        shutil.rmtree(root, ignore_errors=True)
    if ws.FAILURES:
        print(f"{len(ws.FAILURES)} check(s) failed", flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
