// The document views in chromium: view lists, the split view with its PDF
// and comparison, the PDF view's failures, late loads after attaching
// another file, marking, the comparison list and a failing comparison.
//
//   node --test docviews.test.mjs   (env: UI_ASSETS, UI_FIXTURES as page.test.mjs; UI_CORPUS = the corpus)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, BRIDGE } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));
const HYBRID_NAME = 'zugferd_2p1_BASIC_Einfach.pdf';
const HYBRID = fs.readFileSync(path.join(process.env.UI_CORPUS, 'zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC', HYBRID_NAME)).toString('base64');
const NOT_A_PDF = Buffer.from('Das ist keine PDF.').toString('base64');

// A comparison answer for the hybrid invoice: one value found, one missing,
// one with the other sign.
const item = (bt, label, xmlValue, status, matched, page, group = 'Kopfdaten', important = false) =>
  ({ bt, group, important, label, matched, page, status, xmlValue });
const COMPARE = {
  found: 2, importantMissing: 1, total: 4, verdict: 'partial',
  items: [
    item('BT-1', 'Rechnungsnummer', '471102', 'found', '471102', 1, 'Kopfdaten', true),
    item('BT-27', 'Verkäufer', 'Lieferant GmbH', 'found', 'Lieferant GmbH', 1, 'Parteien', true),
    item('BT-31', 'Verkäufer – USt-IdNr.', 'DE999999999', 'missing', null, null, 'Parteien', true),
    item('BT-113', 'Vorauszahlung', '10.00', 'conflict', '-10,00', 1, 'Beträge'),
  ],
};

const b = useBrowser();

async function open(cfg = {}) {
  const context = await b.browser.newContext({ viewport: { width: 1480, height: 920 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const full = { terms: true, privacy: true, fixtures: FIX.cases, pdf: FIX.plainPdf, pdfs: { [HYBRID_NAME]: HYBRID }, compare: COMPARE, ...cfg };
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(full)};\n${BRIDGE}` });
  await page.goto(b.site.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const fire = (paths) => page.evaluate((p) => window.__FAKE__.listeners['open-files']({ payload: p }), paths);
  const calls = (cmd) => page.evaluate((c) => window.__FAKE__.calls.filter((x) => x.cmd === c).length, cmd);
  const go = (n) => page.evaluate((i) => window.__FAKE__.held[i].go(), n);
  const state = (fn) => page.evaluate(`import('./js/state.js').then(({ S }) => { const d = S.docs.get(S.active); return (${fn})(d); })`);
  return { page, context, errors, fire, calls, go, state };
}
const SHOWN = 'section.doc:not(.hidden)';
const pane = (id) => `${SHOWN} .pane-host[data-pane="${id}"]`;
const activeTab = (page) => page.getAttribute(`${SHOWN} .seg button.active`, 'data-tab');

test('an XML invoice without PDF: its views, Ctrl+1, no attachment counter, the invoice view and its zoom keys', async () => {
  const { page, context, fire, errors } = await open();
  await fire(['/fix/ubl.xml']);
  await page.waitForSelector(`${SHOWN} .seg`);
  const views = await page.$$eval(`${SHOWN} .seg button`, (b) => b.map((x) => [x.dataset.tab, x.querySelector('.cnt')?.textContent ?? null]));
  assert.deepEqual(views.map((v) => v[0]), ['invoice', 'check', 'data', 'atts', 'xml', 'tech']);
  assert.equal(await page.textContent(`${SHOWN} .seg button[data-tab=invoice]`), 'Rechnung');
  assert.equal(views.find((v) => v[0] === 'atts')[1], null, 'no counter without attachments');
  await page.keyboard.press('Control+4');
  assert.equal(await activeTab(page), 'atts');
  await page.keyboard.press('Control+1');
  assert.equal(await activeTab(page), 'invoice');
  // The invoice view starts at 100 %; the keys zoom the sheet and Ctrl+0 resets it.
  const val = () => page.textContent(`${pane('invoice')} .inv-bar .zoom-val`);
  assert.equal(await val(), '100 %');
  assert.equal(await page.isVisible(`${pane('invoice')} .sheet`), true);
  await page.keyboard.press('Control+=');
  await page.keyboard.press('Control+=');
  assert.equal(await val(), '144 %');
  await page.click(`${pane('invoice')} [data-pz="fit"]`);
  assert.notEqual(await val(), '144 %');
  await page.keyboard.press('Control+0');
  assert.equal(await val(), '100 %');
  assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).position, `${pane('invoice')} .inv-bar`), 'sticky');
  // A business-term chip of the sheet leads to that term in the data view.
  await page.keyboard.press('Control+b');
  const chip = page.locator(`${pane('invoice')} .sheet .bt[data-bt]`).first();
  const bt = await chip.getAttribute('data-bt');
  await chip.click();
  assert.equal(await activeTab(page), 'data');
  assert.match(await page.inputValue(`${pane('data')} input[type=search]`), new RegExp(bt, 'i'));
  // Ctrl+F: from another view to the data view, its search field focused.
  await page.click(`${SHOWN} .seg button[data-tab=tech]`);
  await page.keyboard.press('Control+f');
  assert.equal(await activeTab(page), 'data');
  assert.equal(await page.evaluate(() => document.activeElement.matches('.pane-host[data-pane=data] input[type=search]')), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a hybrid PDF: split view, running comparison in banner and pill, then the counts; list, rows, gutter', async () => {
  const { page, context, fire, go, state, errors } = await open({ hold: ['compare_pdf'] });
  await fire(['/fix/hybrid.pdf']);
  await page.waitForSelector(`${pane('split')} .split`);
  assert.equal(await activeTab(page), 'split');
  // pdf.js draws the first page; the comparison waits for its answer.
  await page.waitForSelector(`${pane('split')} .pdf-slot canvas`, { timeout: 15000 });
  await page.waitForFunction(() => window.__FAKE__.held.length === 1);
  assert.match(await page.textContent(`${pane('split')} .cmp-banner`), /PDF-Text wird mit der XML abgeglichen…/);
  assert.match(await page.textContent(`${SHOWN} .cmp-pill`), /Abgleich läuft/);
  // The page texts sent are those of the PDF.
  const sent = await page.evaluate(() => window.__FAKE__.held[0].args.pages);
  assert.equal(sent.length, await state('(d) => d.pdf.numPages'));
  assert.match(sent[0], /471102/);
  await go(0);
  await page.waitForSelector(`${SHOWN} .cmp-pill:has-text("PDF-Text: 2 von 4 Suchwerten gefunden")`);
  assert.equal(await page.textContent(`${pane('split')} .cmp-line`),
    'Abgleich mit dem PDF-Text: 2 von 4 XML-Werten gefunden, 1 mit abweichendem Vorzeichen, 1 nicht oder nur teilweise als Text gefunden.');
  assert.equal(await page.locator(`${SHOWN} .spinner`).count(), 0);
  // The found values are marked in the PDF's text layer.
  await page.waitForSelector(`${pane('split')} .textLayer .hit`, { timeout: 10000 });

  // "Details" shows the compact list on the right; the group switches back.
  await page.click(`${pane('split')} .cmp-details`);
  assert.equal(await page.isVisible(`${pane('split')} .split-cmp .cmp.compact`), true);
  assert.equal(await page.isVisible(`${pane('split')} .split-paper`), false);
  assert.equal(await page.locator(`${pane('split')} .split-cmp th`).filter({ hasText: 'Gefunden als' }).count(), 0);
  await page.click(`${pane('split')} [data-mode="invoice"]`);
  assert.equal(await page.isVisible(`${pane('split')} .split-paper`), true);

  // The full list: headings, groups in order of appearance, the verdict paragraph.
  await page.click(`${SHOWN} .seg button[data-tab=compare]`);
  const cmp = pane('compare');
  assert.equal(await page.textContent(`${cmp} .cmp-verdict .conf-title`), 'Nicht alle Suchwerte im PDF-Text gefunden (2 von 4)');
  assert.deepEqual(await page.$$eval(`${cmp} .cmp-group`, (e) => e.map((x) => x.textContent)), ['Kopfdaten', 'Parteien', 'Beträge']);
  assert.match(await page.textContent(`${cmp} .cmp-verdict p`), /^Text-Trefferquote 50 %: 2 von 4 Werten .* – 1 Suchwert\(e\) zu Pflichtangaben .* – Achtung: 1 Betrag\/Beträge/);
  assert.equal(await page.textContent(`${cmp} tr.conflict .st`), 'Vorzeichen abweichend · S. 1');
  // A missing row does nothing: no view change, no notice, default pointer.
  const missing = page.locator(`${cmp} tr.missing`);
  assert.equal(await missing.evaluate((r) => getComputedStyle(r).cursor), 'default');
  assert.equal(await page.locator(`${cmp} tr.found >> nth=0`).evaluate((r) => getComputedStyle(r).cursor), 'pointer');
  await missing.click();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await activeTab(page), 'compare');
  assert.equal(await page.locator('.toast').count(), 0);
  // A found row leads to the split view and to its text in the PDF.
  await page.click(`${cmp} tr.found >> nth=0`);
  assert.equal(await activeTab(page), 'split');
  await page.waitForSelector(`${pane('split')} .textLayer .flash`, { timeout: 10000 });

  // The gutter: dragging stops at 20 % and 80 %, a double click sets 50 %.
  const g = await page.locator(`${pane('split')} .gutter`).boundingBox();
  const frame = await page.locator(`${pane('split')} .split`).boundingBox();
  await page.mouse.move(g.x + 3, g.y + 100);
  await page.mouse.down();
  await page.mouse.move(frame.x + 10, g.y + 100);
  await page.mouse.up();
  assert.equal(await state('(d) => d.splitPct'), 20);
  const g2 = await page.locator(`${pane('split')} .gutter`).boundingBox();
  await page.mouse.move(g2.x + 3, g2.y + 100);
  await page.mouse.down();
  await page.mouse.move(frame.x + frame.width - 5, g.y + 100);
  await page.mouse.up();
  assert.equal(await state('(d) => d.splitPct'), 80);
  await page.dblclick(`${pane('split')} .gutter`);
  assert.equal(await state('(d) => d.splitPct'), 50);
  assert.deepEqual(errors, []);
  await context.close();
});

test('marking off clears the marks and halves the button until it is on again; zooming the PDF', async () => {
  const { page, context, fire, state } = await open();
  await fire(['/fix/hybrid.pdf']);
  const hits = () => page.locator(`${pane('split')} .textLayer .hit`).count();
  await page.waitForSelector(`${pane('split')} .textLayer .hit`, { timeout: 15000 });
  const btn = `${pane('split')} .mark-toggle`;
  await page.click(btn);
  assert.equal(await hits(), 0);
  assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).opacity, btn), '0.5');
  await page.click(btn);
  assert.ok((await hits()) > 0);
  assert.equal(await page.evaluate((s) => getComputedStyle(document.querySelector(s)).opacity, btn), '1');

  // Zoom keys and Ctrl+wheel act on the PDF of the split view; Ctrl+0 returns to its automatic fit.
  const scale = () => state('(d) => d.viewer.scale');
  const label = () => page.textContent(`${pane('split')} .pdf-area .zoom-val`);
  const auto = await scale();
  assert.equal(await label(), Math.round(auto * 100) + ' %');
  await page.keyboard.press('Control+=');
  assert.ok(Math.abs((await scale()) - auto * 1.2) < 1e-9);
  await page.hover(`${pane('split')} .pdf-slot`);
  await page.keyboard.down('Control');
  await page.mouse.wheel(0, -100);
  await page.keyboard.up('Control');
  await page.waitForFunction((a) => import('./js/state.js').then(({ S }) => Math.abs(S.docs.get(S.active).viewer.scale - a * 1.32) < 1e-9), auto);
  assert.equal(await label(), Math.round(auto * 132) + ' %');
  await page.keyboard.press('Control+0');
  assert.equal(await scale(), auto);
  await context.close();
});

test('PDF failures: a read error shows in the pdf view without loading; a PDF pdf.js cannot draw shows the library\'s message', async () => {
  const broken = structuredClone(FIX.cases['/fix/scan.pdf']);
  broken.docs[0].pdf.error = 'Die PDF ist beschädigt: kein Dateiende gefunden.';
  const { page, context, fire, calls, state } = await open({ fixtures: { ...FIX.cases, '/fix/broken.pdf': broken }, pdfs: { 'scan.pdf': NOT_A_PDF },
    attach: { '/b.pdf': '/fix/hybrid.pdf' } });
  await fire(['/fix/broken.pdf']);
  await page.waitForSelector(`${pane('pdf')} .pdf-slot`);
  assert.equal(await page.textContent(`${pane('pdf')} .pdf-slot`), 'Die PDF ist beschädigt: kein Dateiende gefunden.');
  assert.equal(await calls('pdf_bytes'), 0);
  assert.match(await page.textContent(`${pane('pdf')} .pdf-banner`), /keine eingebettete Rechnungs-XML[\s\S]*XML zuordnen…/);
  // Its defect-mail button opens the defect-mail dialog.
  await page.click(`${pane('pdf')} .pdf-banner [data-mail]`);
  await page.waitForSelector('.modal:has-text("E-Mail an den Rechnungssteller")');
  await page.keyboard.press('Escape');

  // PDF + XML whose PDF is no PDF: the split view is shown while it loads.
  await fire(['/fix/pair']);
  await page.waitForSelector(`${pane('split')} .pdf-slot`);
  await page.waitForSelector(`${pane('split')} .pdf-slot:has-text("Die PDF konnte nicht dargestellt werden:")`);
  const text = await page.innerText(`${pane('split')} .pdf-slot`);
  assert.match(text, /^Die PDF konnte nicht dargestellt werden:\n\S/);
  assert.ok(!text.includes('wird geladen'));
  assert.equal(await calls('compare_pdf'), 0, 'no comparison without a PDF');
  await page.click(`${SHOWN} .seg button[data-tab=compare]`);
  assert.match(await page.textContent(pane('compare')), new RegExp(text.split('\n')[1].slice(0, 20).replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  // Another PDF attached after the failure is shown; the old failure does not stay.
  await state(`(d) => import('./js/tabs.js').then((m) => m.attachTo(d, '/b.pdf'))`);
  await page.waitForSelector(`${pane('split')} .pdf-slot canvas`, { timeout: 15000 });
  assert.equal(await page.locator(`${pane('split')} .pdf-slot:has-text("nicht dargestellt")`).count(), 0);
  assert.equal(await state('(d) => d.pdfError'), null);
  await context.close();
});

test('attaching another PDF while the first still loads: the first load is dropped', async () => {
  const { page, context, fire, go, state } = await open({ hold: ['pdf_bytes'], attach: { '/a.pdf': '/fix/pair', '/b.pdf': '/fix/hybrid.pdf' } });
  await fire(['/fix/ubl.xml']);
  await page.waitForSelector(`${SHOWN} .seg`);
  const attach = (p) => state(`(d) => import('./js/tabs.js').then((m) => m.attachTo(d, '${p}'))`);
  await attach('/a.pdf');
  await page.waitForFunction(() => window.__FAKE__.held.length === 1);
  await attach('/b.pdf');
  await page.waitForFunction(() => window.__FAKE__.held.length === 2);
  await go(1);
  await page.waitForSelector(`${pane('split')} .pdf-slot canvas`, { timeout: 15000 });
  const hybridSha = FIX.cases['/fix/hybrid.pdf'].docs[0].pdf.sha256;
  assert.equal(await state('(d) => d.pdfName'), hybridSha);
  await page.evaluate(() => import('./js/state.js').then(({ S }) => { window.__shownPdf = S.docs.get(S.active).pdf; }));
  await go(0);
  // A load of the same bytes started now ends after the late one would have (pdf.js's worker answers
  // in order), so the late answer has been taken or dropped by then.
  await page.evaluate(async () => {
    const { loadPdf } = await import('./js/pdfview.js');
    const doc = await loadPdf(Uint8Array.from(atob(window.__FAKE_CFG__.pdf), (c) => c.charCodeAt(0)));
    await doc.destroy?.();
  });
  assert.ok(await state('(d) => d.pdf === window.__shownPdf'), 'the late first load does not replace the PDF');
  assert.equal(await state('(d) => d.pdfName'), hybridSha);
  assert.equal(await page.textContent(`${pane('split')} .pdf-area .name`), HYBRID_NAME);
  await context.close();
});

test('a rejected comparison ends the waiting lines with an error line in banner, list and pill', async () => {
  const { page, context, fire, errors } = await open({ compareFails: 'Dokument nicht gefunden' });
  await fire(['/fix/hybrid.pdf']);
  await page.waitForSelector(`${SHOWN} .cmp-pill.error`, { timeout: 15000 });
  assert.equal(await page.textContent(`${SHOWN} .cmp-pill`), 'Abgleich fehlgeschlagen');
  assert.equal(await page.getAttribute(`${SHOWN} .cmp-pill`, 'title'), 'Dokument nicht gefunden');
  assert.equal(await page.textContent(`${pane('split')} .cmp-banner`), ' Der Abgleich mit dem PDF-Text ist fehlgeschlagen: Dokument nicht gefunden');
  assert.equal(await page.locator(`${SHOWN} .spinner`).count(), 0);
  await page.click(`${SHOWN} .seg button[data-tab=compare]`);
  assert.equal((await page.textContent(pane('compare'))).trim(), 'Der Abgleich ist fehlgeschlagen: Dokument nicht gefunden');
  assert.equal(await page.locator(`${SHOWN} .spinner`).count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
