// The PDF viewer in Debian's chromium, on the packed front end under its real
// policy: a generated 7-page PDF with known text (page 2 landscape, page 4
// without text) shown in a fixed-size box laid over the page.
//
//   node --test pdfview.test.mjs   (env: UI_ASSETS = folder of asset_dump)
import test from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, BRIDGE } from './browser.mjs';
import { makePdf } from './make-pdf.mjs';

const SEVEN = makePdf([
  { text: [[72, 760, 14, 'Seite 1'], [72, 700, 12, 'DE123456'], [72, 670, 12, 'DE-123-456'], [72, 640, 12, '567'],
    [300, 640, 12, '5678'], [72, 600, 12, 'Gesamt 99,00']] },
  { size: [842, 595], text: [[72, 500, 14, 'Seite 2 quer']] },
  { text: [[72, 760, 14, 'links'], [400, 760, 14, 'rechts'], [72, 700, 12, 'unten']] },
  { ops: '0.8 g 72 600 200 100 re f\n' },
  { text: [[72, 760, 14, 'Seite 5'], [72, 600, 12, 'Gesamt 99,00']] },
  { text: [[72, 760, 14, 'Seite 6']] },
  { text: [[72, 760, 14, 'Seite 7']] },
]).toString('base64');
// A shading whose colour comes from a PostScript function over x 72..272, and
// a line of text in a standard font.
const SHADED = makePdf([{ size: [400, 300], ops: 'q 72 100 200 100 re W n /Sh1 sh Q\n', text: [[72, 240, 36, 'Helvetica']] }]).toString('base64');

const b = useBrowser();

// The page with the fake program interface and a viewer in a box of w × h
// (display:none when hidden); in the page: m (the module), doc, v, box, zooms.
async function viewer({ w = 800, h = 600, hidden = false, pdf = SEVEN, viewport = { width: 1480, height: 920 }, open = true, setup, dpr = 1 } = {}) {
  const context = await b.browser.newContext({ viewport, deviceScaleFactor: dpr });
  if (setup) await setup(context);
  const page = await context.newPage();
  const errors = [];
  const console_ = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { console_.push(m.text()); if (m.type() === 'error' || m.type() === 'warning') errors.push(m.text()); });
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify({ terms: true, privacy: true })};\n${BRIDGE}` });
  await page.goto(b.site.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  await page.evaluate(async ({ w, h, hidden, pdf, open }) => {
    new BroadcastChannel('probe').onmessage = (e) => { window.__probe = e.data; };
    window.m = await import('/js/pdfview.js');
    const box = (window.box = document.createElement('div'));
    box.style.cssText = `position:fixed;left:0;top:0;width:${w}px;height:${h}px;overflow:auto;z-index:9999;background:#ccc`;
    if (hidden) box.style.display = 'none';
    document.body.append(box);
    window.zooms = [];
    window.doc = await m.loadPdf(Uint8Array.from(atob(pdf), (c) => c.charCodeAt(0)));
    window.v = new m.PdfViewer(box, (f) => zooms.push(f));
    if (open) await v.open(doc);
  }, { w, h, hidden, pdf, open });
  return { page, context, errors, console: console_ };
}

// Waits until no page is being drawn and the observers have had their frames.
async function settle(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForFunction(() => v.pages.every((p) => !p.busy));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForFunction(() => v.pages.every((p) => !p.busy));
}
const drawn = (page) => page.evaluate(() => v.pages.filter((p) => p.el.querySelector('canvas')).map((p) => p.no));
const sizes = (page, no) => page.evaluate((no) => { const r = v.pages[no - 1].el.getBoundingClientRect(); return [r.width, r.height]; }, no);

test('the policy refuses eval and new Function in the page; a PostScript function and a font still render', async () => {
  // pdf.js's worker, as served, first reports whether it may evaluate code.
  const probe = "{ const c = new BroadcastChannel('probe'); try { (0, eval)('1'); c.postMessage('ran'); } catch (e) { c.postMessage(e.name); } }\n";
  const setup = (context) => context.route('**/vendor/pdfjs/pdf.worker.min.mjs', async (route) => {
    const real = await route.fetch();
    await route.fulfill({ response: real, body: probe + (await real.text()) });
  });
  const { page, context, errors, console: log } = await viewer({ pdf: SHADED, open: false, setup });
  // Code that the test itself evaluates may use eval; what runs later as the
  // page's own task may not.
  const refused = await page.evaluate(() => new Promise((done) => {
    const seen = [];
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.blockedURI + ' ' + e.effectiveDirective));
    const attempt = (f) => { try { f(); return 'ran'; } catch (e) { return e.name; } };
    setTimeout(() => {
      const out = { eval: attempt(() => (0, eval)('1 + 1')), fn: attempt(() => new Function('return 1')()) };
      setTimeout(() => done({ ...out, seen }), 50);
    }, 0);
  }));
  assert.deepEqual(refused, { eval: 'EvalError', fn: 'EvalError', seen: ['eval script-src', 'eval script-src'] });
  const before = log.filter((t) => /unsafe-eval/.test(t)).length;

  await page.evaluate(() => v.open(doc));
  await settle(page);
  assert.equal(await page.evaluate(() => window.__probe), 'EvalError', 'the worker runs under the page\'s policy');
  const px = await page.evaluate(() => {
    const c = v.pages[0].el.querySelector('canvas');
    const s = c.width / 400;
    const all = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const at = (x, y) => { const i = (Math.round((300 - y) * s) * c.width + Math.round(x * s)) * 4; return [...all.slice(i, i + 3)]; };
    let ink = 0; // dark pixels where the text stands
    for (let y = 30; y < 66; y++) for (let x = 72; x < 232; x++) if (at(x, 300 - y).every((b) => b < 100)) ink++;
    return { left: at(100, 150), right: at(250, 150), outside: at(320, 150), ink };
  });
  assert.deepEqual(px.left, [0, 0, 255], 'the function gives blue below 0.5');
  assert.deepEqual(px.right, [255, 0, 0], 'and red above');
  assert.deepEqual(px.outside, [255, 255, 255]);
  assert.ok(px.ink > 200, `the text is drawn (${px.ink} dark pixels)`);
  assert.equal(log.filter((t) => /unsafe-eval/.test(t)).length, before, 'pdf.js never tried to evaluate code');
  assert.deepEqual(errors.filter((t) => !/unsafe-eval/.test(t)), []);
  await context.close();
});

test('placeholders read "Seite n / N" until drawn; only pages near the view are drawn', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 400 });
  await page.evaluate(() => v.fitWidth());
  await settle(page);
  assert.deepEqual(await page.$$eval('.pdf-page .pnum', (els) => els.map((e) => e.textContent)),
    ['Seite 1 / 7', 'Seite 2 / 7', 'Seite 3 / 7', 'Seite 4 / 7', 'Seite 5 / 7', 'Seite 6 / 7', 'Seite 7 / 7']);
  // Page 1 at the pane width is 1217 px high: page 2 starts beyond the 600 px look-ahead.
  assert.deepEqual(await drawn(page), [1]);
  assert.equal(await page.evaluate(() => v.pages[1].el.querySelector('canvas')), null);
  await page.evaluate(() => { box.scrollTop = v.pages[1].el.offsetTop - 100; });
  await page.waitForFunction(() => v.pages[1].el.querySelector('canvas'));
  await settle(page);
  const d = await drawn(page);
  assert.ok(d.includes(2) && !d.includes(7), String(d));
  // Each drawn page has one canvas under one text layer that holds its text.
  assert.deepEqual(await page.evaluate(() => [...v.pages[1].el.children].map((e) => e.className || e.tagName)), ['pnum', 'CANVAS', 'textLayer']);
  assert.equal(await page.evaluate(() => v.pages[1].el.querySelector('.textLayer').textContent), 'Seite 2 quer');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a landscape page is laid out again after measuring and fits the pane width in every fit mode', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 600, open: false });
  // Until measured, page 2 is assumed to be the size of page 1.
  const early = await page.evaluate(async () => { await v.open(doc); return v.pages[1].el.getBoundingClientRect().height; });
  await settle(page);
  await page.waitForFunction(() => v.pages[1].vp);
  await settle(page);
  const w = 800 - 40;
  assert.equal(early, Math.floor(842 * 1.15));
  const cases = [
    ['fitAuto', [w, Math.floor(595 * (w / 842))]],
    ['fitWidth', [w, Math.floor(595 * (w / 842))]],
    ['fitPage', [w, Math.floor(595 * (w / 842))]],
  ];
  for (const [mode, want] of cases) {
    await page.evaluate((mode) => v[mode](), mode);
    await settle(page);
    const got = await sizes(page, 2);
    assert.ok(Math.abs(got[0] - want[0]) <= 1 && Math.abs(got[1] - want[1]) <= 1, `${mode}: ${got} ≠ ${want}`);
  }
  // In "page" mode portrait page 1 fits the height instead.
  assert.deepEqual(await sizes(page, 1), [Math.floor(595 * (560 / 842)), 560]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('auto fit: a narrow pane shows the pane width, a wide one 115 %, a tall one the full height', async () => {
  const { page, context } = await viewer({ w: 400, h: 800, viewport: { width: 1480, height: 1400 } });
  const cases = [
    [400, 800, 360 / 595],
    [1400, 800, 1.15],
    [1400, 1300, 1260 / 842],
    [1400, 2000, 1360 / 842], // the window, not the taller box, limits the height
  ];
  for (const [w, h, want] of cases) {
    await page.evaluate(([w, h]) => { box.style.width = w + 'px'; box.style.height = h + 'px'; }, [w, h]);
    await page.waitForFunction((want) => Math.abs(v.scale - want) < 1e-9, want).catch(() => {});
    assert.ok(Math.abs((await page.evaluate(() => v.scale)) - want) < 1e-9, `${w}×${h}: ${await page.evaluate(() => v.scale)} ≠ ${want}`);
  }
  await context.close();
});

test('zoom stops at 25 % and 500 %; after a manual zoom a resize leaves the factor alone', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 600 });
  await settle(page);
  assert.equal(await page.evaluate(() => v.fit), 'auto');
  // While a fit mode is active a resize refits.
  await page.evaluate(() => { box.style.width = '500px'; });
  await page.waitForFunction(() => Math.abs(v.scale - 460 / 595) < 1e-9);
  for (const [f, want] of [[1 / 1.2, 0.25], [1.2, 5]]) {
    const seen = await page.evaluate((f) => { zooms.length = 0; for (let i = 0; i < 25; i++) v.zoom(f); return zooms; }, f);
    assert.equal(seen.length, 25);
    assert.equal(seen.at(-1), want);
    assert.ok(seen.every((z) => z >= 0.25 && z <= 5));
  }
  assert.equal(await page.evaluate(() => v.fit), null);
  await page.evaluate(() => { box.style.width = '900px'; box.style.height = '300px'; });
  // Resize observers report before the next frames are painted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.evaluate(() => v.scale), 5);
  await page.evaluate(() => v.setScale(1));
  await settle(page);
  assert.deepEqual(await sizes(page, 1), [595, 842]);
  // After the storm of layouts every drawn page holds exactly one drawing.
  assert.deepEqual(await page.evaluate(() => v.pages.map((p) => p.el.querySelectorAll('canvas').length + p.el.querySelectorAll('.textLayer').length)
    .filter((n) => n !== 0 && n !== 2)), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the canvas follows the pixel ratio up to 3 and stays within 2^25 pixels', async () => {
  const cases = [
    // pixel ratio, zoom, canvas of page 1
    [1, 1, [595, 842]],
    [2, 1, [1190, 1684]],
    [4, 1, [1785, 2526]],
    [3, 5, [Math.floor(2975 * Math.sqrt(2 ** 25 / (2975 * 4210))), Math.floor(4210 * Math.sqrt(2 ** 25 / (2975 * 4210)))]],
  ];
  for (const [dpr, zoom, want] of cases) {
    const { page, context, errors } = await viewer({ dpr });
    await page.evaluate((z) => v.setScale(z), zoom);
    await settle(page);
    const got = await page.evaluate(() => { const c = v.pages[0].el.querySelector('canvas'); return [c.width, c.height, c.getBoundingClientRect().width]; });
    assert.deepEqual(got, [...want, 595 * zoom], `ratio ${dpr}, zoom ${zoom}`);
    assert.ok(got[0] * got[1] <= 2 ** 25);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('a hidden viewer neither fits nor draws; it fits once shown', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 600, hidden: true });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(await page.evaluate(() => [v.scale, zooms.length, document.querySelectorAll('.pdf-page canvas').length]), [1, 0, 0]);
  await page.evaluate(() => v.fitWidth());
  assert.deepEqual(await page.evaluate(() => [v.scale, zooms.length]), [1, 0]);
  await page.evaluate(() => { box.style.display = ''; });
  await page.waitForFunction(() => v.pages[0].el.querySelector('canvas'));
  assert.equal(await page.evaluate(() => v.scale), 760 / 595);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a viewer hidden before its pages are measured fits the landscape page once shown again', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 600, open: false });
  await page.evaluate(async () => { await v.open(doc); box.style.display = 'none'; });
  await page.waitForFunction(() => v.pages.every((p) => p.vp));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.evaluate(() => { box.style.display = ''; });
  await page.waitForFunction(() => v.pages[1].el.getBoundingClientRect().width <= 760);
  await settle(page);
  assert.deepEqual(await sizes(page, 2), [760, Math.floor(595 * (760 / 842))]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('page texts: a line break after an item that ends a line, else a space; a page without text is empty', async () => {
  const { page, context } = await viewer({ open: false });
  assert.deepEqual(await page.evaluate(() => m.pageTexts(doc)), [
    'Seite 1 \nDE123456\nDE-123-456\n567   5678\nGesamt 99,00 ',
    'Seite 2 quer ',
    'links   rechts \nunten ',
    '',
    'Seite 5 \nGesamt 99,00 ',
    'Seite 6 ',
    'Seite 7 ',
  ]);
  await context.close();
});

test('documents share one worker: one released, the others still read; bytes that are no PDF give a German error', async () => {
  const { page, context } = await viewer({ open: false });
  const one = makePdf([{ text: [[72, 700, 12, 'Erstes']] }]).toString('base64');
  const r = await page.evaluate(async (one) => {
    const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
    const first = await m.loadPdf(bytes(one));
    await first.destroy();
    const again = await m.loadPdf(bytes(one));
    const bad = await m.loadPdf(new TextEncoder().encode('<Invoice/>')).then(() => 'geladen', (e) => e.message);
    return [(await m.pageTexts(again))[0], (await m.pageTexts(doc)).length, bad];
  }, one);
  assert.deepEqual(r, ['Erstes ', 7, 'Der Aufbau der Datei ist kein gültiges PDF.']);
  await context.close();
});

test('highlight marks the pieces that match a term, now and on pages drawn later', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 1000, viewport: { width: 1480, height: 1100 } });
  await settle(page);
  const marked = () => page.$$eval('.pdf-page .hit', (els) => els.map((e) => e.textContent));
  const cases = [
    [['DE 123 456'], ['DE123456']], // blanks go, hyphens stay
    [['DE\u2010123\u2010456'], ['DE-123-456']], // a typographic hyphen is a hyphen
    [['X 5678 9'], ['5678']], // a 4-character piece inside the term, not the 3-character one
    [['gesamt 99,00'], ['Gesamt 99,00']],
    [['a', 'b ', '  '], []], // too short, also after the blanks are gone
    [[], []],
  ];
  for (const [terms, want] of cases) {
    await page.evaluate((t) => v.highlight(t), terms);
    assert.deepEqual(await marked(), want, JSON.stringify(terms));
  }
  // Found values are green with a 1 px ring, in both themes (the page stays white paper).
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => { document.documentElement.dataset.theme = t; v.highlight(['gesamt 99,00']); }, theme);
    const look = await page.$eval('.pdf-page .hit', (e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).boxShadow]);
    assert.deepEqual(look, ['rgba(31, 157, 99, 0.28)', 'rgb(31, 157, 99) 0px 0px 0px 1px'], theme);
  }
  await page.evaluate(() => v.highlight(['Seite 7']));
  assert.deepEqual(await marked(), []);
  await page.evaluate(() => { box.scrollTop = box.scrollHeight; });
  await page.waitForFunction(() => v.pages[6].el.querySelector('.textLayer'));
  assert.deepEqual(await marked(), ['Seite 7']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('reveal searches the given page first, else from page 1, and lets the piece flash', async () => {
  const { page, context, errors } = await viewer({ w: 800, h: 600 });
  await settle(page);
  const reveal = (value, no) => page.evaluate(async ([value, no]) => {
    for (const e of document.querySelectorAll('.flash')) e.classList.remove('flash');
    const found = await v.reveal(value, no);
    const f = document.querySelector('.pdf-page .flash');
    return [found, f ? Number(f.closest('.pdf-page').dataset.page) : 0];
  }, [value, no]);
  assert.ok(!(await drawn(page)).includes(5));
  assert.deepEqual(await reveal('Gesamt 99,00', 5), [true, 5]);
  assert.ok((await drawn(page)).includes(5));
  assert.equal(await page.evaluate(() => document.querySelector('.flash').classList.contains('hit')), true);
  // The flash starts yellow and ends in the found green.
  const frames = await page.evaluate(() => {
    const a = document.querySelector('.flash').getAnimations()[0];
    return a.effect.getKeyframes().map((k) => k.backgroundColor);
  });
  assert.deepEqual([frames[0], frames.at(-1)], ['rgba(255, 196, 0, 0.9)', 'rgba(31, 157, 99, 0.28)']);
  await page.waitForFunction(() => !document.querySelector('.flash'), null, { timeout: 4000 });
  assert.deepEqual(await reveal('gesamt  99,00'), [true, 1]);
  assert.deepEqual(await reveal('Seite 6', 2), [true, 6]);
  assert.equal((await reveal('nirgends', 5))[0], false);
  assert.equal((await reveal(' \n', 5))[0], false);
  assert.deepEqual(errors, []);
  await context.close();
});
