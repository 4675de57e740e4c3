#!/usr/bin/env python3
"""The window's frame at its smallest size with many documents open: twelve
corpus invoices (the last a hybrid one, shown side by side) in a window of
1000 x 640. The tab strip scrolls; the top bar's buttons, the "+" and the
document head's controls stay inside the window. Writes a screenshot for a
person to look at.

    layout_window.py PROGRAM SCREENSHOT.png CORPUS
Run under xvfb-run -a. Standard library only."""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wd import check, exit_status, program_env, start_driver, stop_driver  # noqa: E402

PROGRAM = os.path.abspath(sys.argv[1])
SCREENSHOT = os.path.abspath(sys.argv[2])
CORPUS = os.path.abspath(sys.argv[3])
STANDARD = os.path.join(CORPUS, "xrechnung-testsuite/business-cases/standard")
HYBRID = os.path.join(CORPUS, "zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf")
WIDTH, HEIGHT = 1000, 640

# Every control a person needs, with its box in the window's coordinates.
RECTS = """
const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, w: r.width }; };
const doc = document.querySelector('section.doc:not(.hidden)');
const want = {
  menu: '#btn-menu', theme: '#btn-theme', add: '#tabs .tab-add', open: '#btn-open-top',
  amount: '.doc-amount', print: '[data-act="print"]', savepdf: '[data-act="savepdf"]', bt: '[data-act="bt"]', more: '[data-act="more"]',
  zoomOut: '.split [data-pz="out"]', zoomIn: '.split [data-pz="in"]', fit: '.split [data-pz="fit"]',
};
const out = {};
for (const [k, sel] of Object.entries(want)) {
  const el = k === 'menu' || k === 'theme' || k === 'add' || k === 'open' ? document.querySelector(sel) : doc && doc.querySelector(sel);
  out[k] = el ? box(el) : null;
}
const tabs = document.getElementById('tabs');
return { rects: out, inner: innerWidth, innerH: innerHeight, scroll: document.documentElement.scrollWidth,
         app: box(document.getElementById('app')), main: box(document.getElementById('main')), head: doc ? box(doc.querySelector('.doc-head')) : null,
         tabs: document.querySelectorAll('#tabs .tab').length, strip: [tabs.scrollWidth, tabs.clientWidth],
         activeTab: box(document.querySelector('#tabs .tab.active')), stripBox: box(tabs) };
"""


def main():
    root = tempfile.mkdtemp(prefix="lorva-layout-")
    env, _ = program_env(root)
    files = [os.path.join(STANDARD, f) for f in sorted(os.listdir(STANDARD)) if f.endswith("_ubl.xml")][:11] + [HYBRID]

    driver_proc, d = start_driver(env)
    try:
        d.start_program(PROGRAM, *files)
        if not d.booted("the window starts with twelve invoices"):
            return 1
        d.s("POST", "/window/rect", {"width": WIDTH, "height": HEIGHT})
        d.wait_for(f"return innerWidth === {WIDTH} && innerHeight === {HEIGHT}", f"the window is {WIDTH} x {HEIGHT}", 15)
        d.wait_for("return document.querySelectorAll('#tabs .tab').length === 12", "twelve tabs are open", 60)
        # The hybrid invoice in its split view, the sheet drawn beside the PDF.
        d.run("[...document.querySelectorAll('#tabs .tab')].find((t) => t.title.includes('.pdf')).click()")
        d.wait_for("const d = document.querySelector('section.doc:not(.hidden)');"
                   "return !!(d && d.querySelector('.split .sheet') && d.querySelector('.split [data-pz=\"fit\"]'))",
                   "the hybrid invoice shows side by side", 30)
        r = d.run(RECTS)
        inner = r["inner"]
        check(inner == WIDTH and r["scroll"] <= inner, f"the page is no wider than the window ({r['scroll']} / {inner})")
        check(r["app"]["w"] <= inner and r["main"]["w"] <= inner and r["head"] and r["head"]["right"] <= inner + 0.5,
              f"frame, main area and document head fit the window ({r['app']['w']}, {r['main']['w']}, {r['head']})")
        check(r["strip"][0] > r["strip"][1], f"twelve tabs overflow the strip, which scrolls ({r['strip']})")
        for k, b in r["rects"].items():
            check(b is not None and b["w"] > 0 and b["left"] >= 0 and b["right"] <= inner + 0.5,
                  f"{k} lies inside the window ({b})")
        a, s = r["activeTab"], r["stripBox"]
        check(a["left"] >= s["left"] - 0.5 and a["right"] <= s["right"] + 0.5, f"the active tab is scrolled into the strip's view ({a}, {s})")
        d.shot(SCREENSHOT)
    finally:
        stop_driver(driver_proc, d)
        shutil.rmtree(root, ignore_errors=True)

    return exit_status()


if __name__ == "__main__":
    sys.exit(main())
