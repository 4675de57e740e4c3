// The check, data, attachment, XML and technical views in Debian's chromium,
// on DocViews the program made from corpus invoices (some changed here to
// reach the cases), with the fake program interface.
//
//   node --test panes.test.mjs   (env: UI_ASSETS, UI_FIXTURES, UI_CORPUS)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, BRIDGE } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));
const BIG = path.join(process.env.UI_CORPUS, 'en16931/ubl/examples/FT_G2G_TD01_con_Allegato,_Bonifico_e_Split_Payment.xml');
const RULESET = FIX.program.answers.app_info.ok[0].ruleSet;

const doc = (key) => structuredClone(FIX.cases[key].docs[0]);
const one = (d) => ({ docs: [d], errors: [] });

// The commands of these views, answered as the program would; the copied
// texts are kept for the test.
const EXTRA = `(() => {
  const inner = window.__LORVA__.core.invoke;
  window.__copied = [];
  navigator.clipboard.writeText = async (t) => { window.__copied.push(t); };
  window.__LORVA__.core.invoke = async (cmd, args, opts) => {
    if (cmd === 'open_attachment') {
      window.__FAKE__.calls.push({ cmd, args });
      throw 'Dieser Dateityp wird aus Sicherheitsgründen nicht direkt geöffnet.';
    }
    if (cmd === 'save_attachment') { window.__FAKE__.calls.push({ cmd, args }); return '/home/u/Beleg.PDF'; }
    return inner(cmd, args, opts);
  };
})();`;

const b = useBrowser();

// Opens the page with the given documents (key → DocView) and shows the first.
async function open(fixtures, { colorScheme = 'light' } = {}) {
  const context = await b.browser.newContext({ viewport: { width: 1480, height: 920 }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const keys = Object.keys(fixtures);
  const cfg = { terms: true, privacy: true, fixtures, startup: [keys[0]] };
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(cfg)};\n${BRIDGE}\n${EXTRA}` });
  await page.goto(b.site.url);
  await page.waitForSelector('section.doc:not(.hidden)');
  return { page, context, errors };
}
const view = (page, id) => page.click(`section.doc:not(.hidden) .seg button[data-tab="${id}"]`);
const pane = (id) => `section.doc:not(.hidden) .pane-host[data-pane="${id}"]`;
const texts = (page, sel) => page.$$eval(sel, (els) => els.map((e) => e.textContent.trim()));
const countIs = (page, P, want) => page.waitForFunction(([sel, w]) => document.querySelector(sel + ' .count').textContent === w, [P, want])
  .catch(async () => assert.equal(await page.textContent(P + ' .count'), want));
const calls = (page, cmd) => page.evaluate((c) => window.__FAKE__.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

test('check view: own verdict with score, figures, filters, groups, terms lead to the data view', async () => {
  const d = doc('/fix/ubl.xml');
  d.conformance = null;
  d.summary = { ...d.summary, status: 'error', errors: 2, warnings: 4, infos: 4 };
  const f = (severity, layer, rule, bt) => ({ severity, layer, rule, message: 'Meldung ' + rule, hint: severity === 'error' ? 'So beheben' : undefined, bt });
  d.findings = [f('error', 'Schema', 'XSD-1'), f('warning', 'Regeln', 'BR-DE-1', 'BT-10'), f('warning', 'Regeln', 'BR-2'),
    f('error', 'Regeln', 'BR-3', 'BT-1'), f('warning', 'Plausibilität', 'P-1'), f('warning', 'Plausibilität', 'P-2'),
    f('info', 'Schema', 'I-1'), f('info', 'Schema', 'I-2'), f('info', 'Format', 'I-3'), f('info', 'Format', 'I-4')];
  const { page, context, errors } = await open({ '/fix/own.xml': one(d) });
  await view(page, 'check');
  const P = pane('check');
  assert.equal(await page.getAttribute(`${P} .verdict .ring`, 'data-label'), '70 %');
  assert.equal(await page.textContent(`${P} .verdict h2`), '2 Fehler gefunden');
  assert.deepEqual(await texts(page, `${P} .stat b`), ['2', '4', '4', 'XRechnung 3.0 · UBL']);
  assert.deepEqual(await texts(page, `${P} .chips button`), ['Alle (10)', 'Fehler (2)', 'Hinweise (4)', 'Informationen (4)']);
  assert.deepEqual(await texts(page, `${P} .fgroup h3`), ['Schema 3', 'Regeln 3', 'Plausibilität 2', 'Format 2']);
  const disclaimer = await page.textContent(`${P} .disclaimer`);
  assert.ok(disclaimer.startsWith(`Hinweis zur Prüfung: ${RULESET}. Die Prüfung stellt`), disclaimer);

  await page.click(`${P} .chips button[data-filter="warning"]`);
  assert.deepEqual(await texts(page, `${P} .fgroup h3`), ['Regeln 2', 'Plausibilität 2']);
  assert.deepEqual(await texts(page, `${P} .fitem .rule`), ['BR-DE-1', 'BR-2', 'P-1', 'P-2']);
  assert.equal(await page.getAttribute(`${P} .chips button.on`, 'data-filter'), 'warning');
  await page.click(`${P} .chips button[data-filter="error"]`);
  assert.deepEqual(await texts(page, `${P} .fitem .hint`), ['So beheben', 'So beheben']);

  // A term chip shows the data view filtered to it, its row marked.
  await page.click(`${P} .fitem button.btchip[data-bt="BT-1"]`);
  assert.equal(await page.getAttribute('section.doc:not(.hidden) .seg button.active', 'data-tab'), 'data');
  assert.equal(await page.inputValue(`${pane('data')} input.search`), 'BT-1');
  await page.waitForSelector(`${pane('data')} tr.flash[data-bt="BT-1"]`);
  // The filter stays when the view comes back.
  await view(page, 'check');
  assert.equal(await page.getAttribute(`${P} .chips button.on`, 'data-filter'), 'error');
  assert.deepEqual(errors, []);
  await context.close();
});

test('check view: a filter without entries, the verdict of a document without invoice data, the mismatch banner', async () => {
  const { page, context } = await open({ '/fix/ubl.xml': FIX.cases['/fix/ubl.xml'], '/fix/scan.pdf': FIX.cases['/fix/scan.pdf'] });
  await view(page, 'check');
  await page.click(`${pane('check')} .chips button[data-filter="warning"]`);
  assert.equal(await page.textContent(`${pane('check')} .empty-note`), 'Keine Einträge für diesen Filter.');
  // With a verdict the big verdict block stands at the top.
  assert.equal(await page.locator(`${pane('check')} .verdict, ${pane('check')} .conf`).first().textContent().then((t) => t.includes(FIX.cases['/fix/ubl.xml'].docs[0].conformance.title)), true);
  // A comparison that found too little shows the banner, whose button shows the comparison.
  await page.evaluate(async () => {
    const { S } = await import('./js/state.js');
    const { showTab } = await import('./js/docframe.js');
    const d = S.docs.get(S.active);
    d.compare = { verdict: 'mismatch', found: 3, total: 12, items: [] };
    showTab(d, 'check');
  });
  assert.match(await page.textContent(`${pane('check')} .banner`), /Mögliche Abweichung zwischen PDF und XML: Nur 3 von 12 Suchwerten der XML wurden/);

  await page.evaluate(async () => (await import('./js/tabs.js')).openPaths(['/fix/scan.pdf']));
  await page.waitForSelector('#tabs .tab:nth-child(2).active');
  await view(page, 'check');
  // The back end's verdict for a PDF without invoice data, in the big verdict block.
  const own = `${pane('check')} .conf.big`;
  assert.equal(await page.textContent(`${own} .conf-title`), 'Keine strukturierten Rechnungsdaten erkannt');
  assert.equal(await page.locator(`${own} .ring`).count(), 0, 'no score without invoice data');
  assert.equal(await page.textContent(`${pane('check')} .stat .fmt-label`), 'PDF ohne erkannte Rechnungsdaten');
  await context.close();
});

test('data view: search, count, CSV of every field, copy of a value', async () => {
  const d = doc('/fix/ubl.xml');
  d.invoice.fields[0].value = 'urn:"zitiert"';
  const all = d.invoice.fields;
  const { page, context } = await open({ '/fix/ubl.xml': one(d) });
  await view(page, 'data');
  const P = pane('data');
  assert.equal(await page.textContent(`${P} .count`), `${all.length} von ${all.length} Feldern`);
  await page.fill(`${P} input.search`, 'bt-1');
  const want = all.filter((f) => /^BT-1/.test(f.bt)).map((f) => f.bt);
  assert.ok(want.includes('BT-1') && want.includes('BT-10'));
  await page.waitForFunction((n) => document.querySelectorAll('section.doc:not(.hidden) .pane-host[data-pane="data"] tbody tr[data-bt]').length === n, want.length);
  assert.deepEqual(await page.$$eval(`${P} tbody tr[data-bt]`, (r) => r.map((x) => x.dataset.bt)), want);
  assert.equal(await page.textContent(`${P} .count`), `${want.length} von ${all.length} Feldern`);
  await page.fill(`${P} input.search`, 'gibt es nicht');
  await page.waitForSelector(`${P} tbody td.empty-note:has-text("Keine Treffer.")`);

  // The CSV holds every field, not only the shown ones.
  await page.click(`${P} button.csv`);
  const csv = (await page.evaluate(() => window.__copied)).at(-1);
  const rows = csv.split('\r\n');
  assert.equal(rows.length, all.length + 1);
  assert.equal(rows[0], '"BT";"Bezeichnung";"Wert";"Kontext";"Pfad"');
  assert.equal(rows[1], `"${all[0].bt}";"${all[0].label}";"urn:""zitiert""";"";"${all[0].path}"`);
  assert.ok(!csv.endsWith('\r\n'));

  await page.fill(`${P} input.search`, '');
  await page.dblclick(`${P} tbody tr[data-bt="BT-1"] td.val`);
  assert.equal((await page.evaluate(() => window.__copied)).at(-1), d.invoice.fields.find((f) => f.bt === 'BT-1').value);
  await context.close();
});

test('attachment view: actions by file type, reference-only note, refusals as error notices', async () => {
  const d = doc('/fix/hybrid.pdf');
  d.invoice.attachments = [
    { id: 'A1', filename: 'Beleg.PDF', mime: 'application/pdf', size: 2048, sha256: 'ab'.repeat(32), hasContent: true, description: 'Lieferschein' },
    { id: 'A2', filename: 'makro.docm', mime: 'application/vnd.ms-word', size: 10, hasContent: true },
    { id: 'A3', filename: 'README', size: 5, hasContent: true },
    { id: 'A4', uri: 'https://example.com/beleg', hasContent: false },
  ];
  d.pdf.info.attachments.push({ name: 'geheim.exe', description: null, mime: 'application/octet-stream', size: 99, sha256: 'cd'.repeat(32), afRelationship: null, inAf: false,
    isInvoiceXml: false, notExtracted: 'Die Datei ist größer als erlaubt und wurde nicht entnommen.' });
  const { page, context } = await open({ '/fix/hybrid.pdf': one(d) });
  await view(page, 'atts');
  const P = pane('atts');
  assert.deepEqual(await texts(page, `${P} .att-group`), ['Rechnungsbegründende Unterlagen in der XML (BG-24) 4', 'In der PDF eingebettete Dateien 2']);
  const cards = await page.$$eval(`${P} .att`, (els) => els.map((e) => ({
    badge: e.querySelector('.ficon').textContent, name: e.querySelector('.name').textContent,
    acts: [...e.querySelectorAll('.acts button')].map((b) => b.textContent.trim()), note: e.querySelector('.acts .note')?.textContent || '',
  })));
  assert.deepEqual(cards.map((c) => [c.badge, c.name, c.acts.join('+') || c.note]), [
    ['PDF', 'Beleg.PDF', 'Öffnen+Speichern…'],
    ['DOCM', 'makro.docm', 'Speichern…'],
    ['READ', 'README', 'Speichern…'],
    ['A4', 'A4', 'Nur Verweis – kein eingebetteter Inhalt'],
    ['XML', 'factur-x.xml', 'Speichern…'],
    ['EXE', 'geheim.exe', 'Die Datei ist größer als erlaubt und wurde nicht entnommen.'],
  ]);
  const first = page.locator(`${P} .att`).first();
  assert.equal(await first.locator('dl').textContent(), 'KennungA1Typapplication/pdfGröße2,0 KBSHA-256' + 'ab'.repeat(12) + '…');
  assert.match(await page.locator(`${P} .att`).nth(4).locator('dl').textContent(), /BeziehungData \(in \/AF\)/);
  assert.match(await page.locator(`${P} .att`).nth(4).textContent(), /Rechnungsdaten/);

  await first.locator('button:has-text("Öffnen")').click();
  await page.waitForSelector('.toast.error:has-text("Dieser Dateityp wird aus Sicherheitsgründen nicht direkt geöffnet.")');
  assert.deepEqual(await calls(page, 'open_attachment'), [{ id: 1, source: 'xml', index: 0 }]);
  await page.locator(`${P} .att`).nth(4).locator('button:has-text("Speichern")').click();
  await page.waitForSelector('.toast.ok:has-text("Gespeichert: /home/u/Beleg.PDF")');
  assert.deepEqual(await calls(page, 'save_attachment'), [{ id: 1, source: 'pdf', index: 0 }]);
  await context.close();
});

test('technical view: a plain XML has no PDF cards; a hybrid PDF shows its properties, rule run and PDF/A checks', async () => {
  const { page, context } = await open({ '/fix/ubl.xml': FIX.cases['/fix/ubl.xml'], '/fix/hybrid.pdf': FIX.cases['/fix/hybrid.pdf'],
    '/fix/mail-word.eml': FIX.cases['/fix/mail-word.eml'] });
  await view(page, 'tech');
  const heads = () => texts(page, `${pane('tech')} .kv-card h3`);
  assert.deepEqual(await heads(), ['Format', 'Dateien', 'Regelprüfung', 'Sicherheit']);
  await page.evaluate(async () => (await import('./js/tabs.js')).openPaths(['/fix/hybrid.pdf']));
  await page.waitForSelector('#tabs .tab:nth-child(2).active');
  await view(page, 'tech');
  assert.deepEqual(await heads(), ['Format', 'Dateien', 'PDF-Eigenschaften', 'Regelprüfung', 'PDF/A-3-Prüfung (ISO 19005-3)', 'Sicherheit']);
  const row = (label) => page.locator(`${pane('tech')} .kv-table tr:has(th:text-is("${label}")) td`).first().textContent();
  assert.equal(await row('PDF/A'), 'PDF/A-3a (laut XMP-Metadaten)');
  assert.equal(await row('Factur-X/ZUGFeRD (XMP)'), 'INVOICE · factur-x.xml · Version 1.0 · Profil BASIC');
  assert.equal(await row('XML-Schema (XSD)'), 'UN/CEFACT CII D16B · schemakonform');
  assert.equal(await row('Dateistruktur (6.1)'), 'erfüllt – Dateikopf, Dokument-ID und Filter in Ordnung');
  assert.equal(await page.locator(`${pane('tech')} .kv-table th:text-is("Titel")`).count(), 0, 'an empty title has no row');
  await page.click(`${pane('tech')} details.raw summary`);
  assert.match(await page.textContent(`${pane('tech')} details.raw pre`), /^<\?xpacket begin=/);

  // A document from a mail: the mail's facts, its attachments, the invoice marked.
  await page.evaluate(async () => (await import('./js/tabs.js')).openPaths(['/fix/mail-word.eml']));
  await page.waitForSelector('#tabs .tab:nth-child(3).active');
  await view(page, 'tech');
  assert.equal(await row('Betreff'), 'Rechnung März');
  assert.equal(await row('Absender'), 'Rechnungsstelle <rechnung@example.com>');
  assert.match(await row('Datum'), /^04\.03\.2025, \d\d:15$/);
  const atts = await page.locator(`${pane('tech')} .kv-table tr:has(th:text-is("Anhänge")) td`).innerText();
  assert.deepEqual(atts.split('\n'), [
    'rechnung.pdf (application/pdf, 657,8 KB) Rechnung',
    'auftrag.docx (application/vnd.openxmlformats-officedocument.wordprocessingml.document, 7 B)']);
  await context.close();
});

test('XML view: line numbers, search with count, Enter and Shift+Enter step through the hits', async () => {
  const d = doc('/fix/ubl.xml');
  const crlf = doc('/fix/ubl.xml');
  crlf.xml.text = d.xml.text.replace(/\n/g, '\r\n');
  const { page, context } = await open({ '/fix/ubl.xml': one(d), '/fix/crlf.xml': one(crlf) });
  await view(page, 'xml');
  const P = pane('xml');
  const lines = d.xml.text.split('\n').length;
  const last = async () => (await page.textContent(`${P} .code.ln`)).split('\n').at(-1);
  assert.equal(await last(), String(lines));
  assert.match(await page.textContent(`${P} .toolbar-row .src`), /^01\.01a-INVOICE_ubl\.xml · [\d,]+ KB · separate Datei$/);

  const want = d.xml.text.toLowerCase().split('amount').length - 1;
  assert.ok(want >= 2);
  await page.fill(`${P} input.search`, 'AMOUNT');
  await countIs(page, P, want + ' Treffer');
  const cur = () => page.evaluate((sel) => [...document.querySelectorAll(sel + ' mark.find')].findIndex((m) => m.classList.contains('cur')), P);
  assert.equal(await cur(), 0);
  await page.press(`${P} input.search`, 'Enter');
  assert.equal(await cur(), 1);
  await page.press(`${P} input.search`, 'Shift+Enter');
  await page.press(`${P} input.search`, 'Shift+Enter');
  assert.equal(await cur(), want - 1, 'wraps around to the last hit');
  const marks = await texts(page, `${P} mark.find`);
  assert.ok(marks.includes('Amount') && marks.every((m) => m.toLowerCase() === 'amount'), 'marks keep the letters of the source');
  // The current hit sits in the view.
  const inView = await page.evaluate((sel) => {
    const r = document.querySelector(sel + ' mark.find.cur').getBoundingClientRect();
    const s = document.querySelector(sel + ' .xml-scroll').getBoundingClientRect();
    return r.top >= s.top && r.bottom <= s.bottom;
  }, P);
  assert.ok(inView);
  await page.fill(`${P} input.search`, 'c');
  await countIs(page, P, '');
  assert.equal(await page.locator(`${P} mark.find`).count(), 0);
  // Copy takes the whole text.
  await page.click(`${P} button.copy`);
  assert.equal((await page.evaluate(() => window.__copied)).at(-1), d.xml.text);

  // The same file with CR LF line ends has the same line numbers.
  await page.evaluate(async () => (await import('./js/tabs.js')).openPaths(['/fix/crlf.xml']));
  await page.waitForSelector('#tabs .tab:nth-child(2).active');
  await view(page, 'xml');
  assert.equal(await last(), String(lines));
  await context.close();
});

test('XML view functions on the page: short terms, letter case, the cap of 5000', async () => {
  const { page, context } = await open({ '/fix/ubl.xml': FIX.cases['/fix/ubl.xml'] });
  const r = await page.evaluate(async () => {
    const x = await import('./js/xmlview.js');
    const box = document.createElement('div');
    document.body.append(box);
    x.renderXml(box, '<Invoice>\n<!-- invoice -->\n<a v="INVOICE"/>\n</Invoice>');
    const one = x.searchXml(box, 'i');
    const none = x.searchXml(box, '');
    const n = x.searchXml(box, 'INVOICE');
    const marks = [...box.querySelectorAll('mark.find')].map((m) => m.textContent);
    // a hit must lie in one text node: not across the colour of name and attribute
    const across = x.searchXml(box, 'a v');
    x.renderXml(box, '<a>' + 'ab '.repeat(6000) + '</a>');
    const capped = x.searchXml(box, 'AB');
    const shown = box.querySelectorAll('mark.find').length;
    const numbers = box.querySelector('.ln').textContent;
    // a long coloured line is cut into pieces between text nodes: no hit is lost
    x.renderXml(box, '<a>' + '<b c="1">x</b>'.repeat(3000) + '</a>');
    const pieces = box.querySelectorAll('.xml-piece').length;
    const values = x.searchXml(box, '"1"');
    // 10,000 lines in a scrolling box: numbers and lines are written as they come near, side by side
    const sc = document.createElement('div');
    sc.style.cssText = 'position:fixed;left:0;top:0;width:600px;height:400px;overflow:auto';
    box.replaceWith(sc);
    sc.append(box);
    x.renderXml(box, Array.from({ length: 10_000 }, (_, i) => `<l n="${i + 1}"/>`).join('\n'));
    const early = box.querySelector('.ln').textContent.includes('10000');
    sc.scrollTop = sc.scrollHeight;
    const lastNum = [...box.querySelectorAll('.ln .xml-chunk')].at(-1);
    const lastSrc = [...box.querySelectorAll('.xml-src .xml-chunk')].at(-1);
    for (const t0 = Date.now(); !lastSrc.dataset.ready && Date.now() - t0 < 30000;) await new Promise((r) => setTimeout(r, 20));
    const lines = { early, late: lastNum.textContent.endsWith('\n10000'), text: lastSrc.textContent.endsWith('<l n="10000"/>\n'),
      aligned: lastNum.getBoundingClientRect().bottom === lastSrc.getBoundingClientRect().bottom };
    sc.remove();
    return { one, none, n, marks, across, capped, shown, numbers, pieces: pieces > 5, values, lines };
  });
  assert.deepEqual(r, { one: 0, none: 0, n: 4, marks: ['Invoice', 'invoice', 'INVOICE', 'Invoice'], across: 0, capped: 5000, shown: 5000,
    numbers: '1', pieces: true, values: 3000, lines: { early: false, late: true, text: true, aligned: true } });
  await context.close();
});

test('XML view of the 3 MB corpus invoice: drawn in parts as they come near, searched whole', async () => {
  const text = fs.readFileSync(BIG, 'utf8');
  const d = doc('/fix/ubl.xml');
  d.xml.text = text;
  d.xml.size = fs.statSync(BIG).size;
  const { page, context } = await open({ '/fix/big.xml': one(d) });
  // time from the click on the view to the second frame after it
  const ms = await page.evaluate(() => new Promise((done) => {
    const t0 = performance.now();
    document.querySelector('section.doc:not(.hidden) .seg button[data-tab="xml"]').click();
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
  }));
  console.log(`XML view of the ${(text.length / 1e6).toFixed(1)} MB invoice (${text.split('\n').length} lines): first paint after ${ms.toFixed(0)} ms`);
  const P = pane('xml');
  const state = () => page.evaluate((sel) => {
    const src = document.querySelector(sel + ' .xml-src');
    return { shown: src.textContent.length, ready: src.querySelectorAll('[data-ready]').length, units: src.querySelectorAll('[data-unit]').length,
      srcH: src.offsetHeight, lnH: document.querySelector(sel + ' .code.ln').offsetHeight };
  }, P);
  let s = await state();
  assert.ok(s.shown < text.length / 50, `only what is near is in the page: ${s.shown} of ${text.length}`);
  assert.ok(s.units > 300 && s.ready < 10, JSON.stringify(s));
  assert.equal(s.srcH, s.lnH, 'source and line numbers are equally tall');

  // Scrolling to the end brings the last lines, not the rest of the long line.
  await page.evaluate((sel) => { const sc = document.querySelector(sel + ' .xml-scroll'); sc.scrollTop = sc.scrollHeight; }, P);
  await page.waitForFunction((sel) => document.querySelector(sel + ' .xml-src').textContent.includes('</Invoice>'), P);
  s = await state();
  assert.ok(s.shown < text.length / 50);

  // The search counts the whole text; stepping to a far hit draws its part.
  const want = text.toLowerCase().split('emilia').length - 1;
  await page.fill(`${P} input.search`, 'EMILIA');
  await countIs(page, P, want + ' Treffer');
  const cbc = text.toLowerCase().split('cbc:').length - 1;
  await page.fill(`${P} input.search`, 'cbc:');
  await countIs(page, P, cbc + ' Treffer');
  // far into the long line, 100 characters into one of its pieces
  const at = text.lastIndexOf('\n', text.length / 2) + 1 + 8192 * 100 + 100;
  const base64 = text.slice(at, at + 12).toLowerCase();
  await page.fill(`${P} input.search`, base64);
  await countIs(page, P, (text.toLowerCase().split(base64).length - 1) + ' Treffer');
  const mark = await page.evaluate((sel) => {
    const m = document.querySelector(sel + ' mark.find.cur');
    const r = m.getBoundingClientRect();
    const sc = document.querySelector(sel + ' .xml-scroll').getBoundingClientRect();
    return { text: m.textContent, visible: r.left >= sc.left && r.right <= sc.right && r.top >= sc.top && r.bottom <= sc.bottom };
  }, P);
  assert.equal(mark.text.toLowerCase(), base64);
  assert.ok(mark.visible);
  assert.ok((await state()).shown < text.length / 50);
  await context.close();
});

test('values of the document render as text in every view', async () => {
  const X = FIX.xss;
  const d = doc('/fix/hybrid.pdf');
  d.findings.push({ severity: 'error', layer: X, rule: X, message: X, hint: X, bt: 'BT-1' });
  d.invoice.fields[0].value = X;
  d.invoice.fields[0].context = X;
  d.invoice.attachments = [{ id: X, filename: X + '.pdf', description: X, mime: X, uri: X, hasContent: false }];
  d.pdf.info.attachments[0].description = X;
  d.pdf.info.attachments[0].isInvoiceXml = false;
  d.pdf.info.producer = X;
  d.pdf.xmp = X;
  d.invoice.parseWarnings = [X];
  d.xml.text = `<a b="${X}">${X}</a><!--${X}-->`;
  const { page, context } = await open({ '/fix/x.pdf': one(d) });
  for (const id of ['check', 'data', 'atts', 'xml', 'tech']) {
    await view(page, id);
    const t = await page.textContent(pane(id));
    assert.ok(t.includes(X), id);
  }
  await page.click(`${pane('tech')} details.raw summary`);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.locator('section.doc img').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  await context.close();
});

test('views in both themes, written for a person to look at', async () => {
  const out = process.env.UI_SHOTS;
  if (!out) return;
  for (const scheme of ['light', 'dark']) {
    const { page, context } = await open({ '/fix/hybrid.pdf': FIX.cases['/fix/hybrid.pdf'] }, { colorScheme: scheme });
    for (const id of ['check', 'data', 'atts', 'xml', 'tech']) {
      await view(page, id);
      await page.screenshot({ path: path.join(out, `panes-${id}-${scheme}.png`) });
    }
    await context.close();
  }
});
