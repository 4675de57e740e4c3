// The invoice sheet in Debian's chromium: renderInvoice over invoices the
// program read from the corpus (and hand-made variants of them where the
// corpus has no example), inside the packed page under its real policy.
//
//   node --test sheet.test.mjs   (env: UI_ASSETS, UI_FIXTURES as for page.test.mjs)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, BRIDGE } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));
const SHOTS = path.dirname(path.resolve(process.env.UI_FIXTURES));
const CL = FIX.codeLists;
const unit = (c) => CL.units[c] || c;
const XSS = FIX.xss;

const b = useBrowser();
let page;
const errors = [];

async function openPage(cfg = {}, { colorScheme = 'light', storage } = {}) {
  const ctx = await b.browser.newContext({ viewport: { width: 1480, height: 1000 }, colorScheme });
  const p = await ctx.newPage();
  p.on('pageerror', (e) => errors.push(String(e)));
  if (storage) await p.addInitScript((s) => { for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v); }, storage);
  const full = { terms: true, privacy: true, info: { codeLists: CL }, fixtures: FIX.cases, pdf: FIX.plainPdf, ...cfg };
  await p.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(full)};\n${BRIDGE}` });
  await p.goto(b.site.url);
  await p.waitForFunction(() => document.documentElement.dataset.ready === '1');
  return { page: p, context: ctx };
}

// One page for the tests that render into it, opened on first use (the
// browser starts in the shared module's own hook).
async function shared() {
  if (!page) ({ page } = await openPage());
  return page;
}

const copy = (x) => JSON.parse(JSON.stringify(x));
const fixture = (key) => copy(FIX.sheet[key]);
const optsOf = (f) => ({ sha256: f.xml && f.xml.sha256, source: f.xml && f.xml.name, authoritative: f.conformance.xmlAuthoritative !== false });

// Renders into a box over the page and reads the sheet back: texts without
// the chips (which are hidden unless the page shows them).
async function render(inv, opts = {}) {
  return (await shared()).evaluate(async ([inv, opts]) => {
    const { renderInvoice } = await import('/js/invoice.js');
    let box = document.getElementById('sheet-test');
    if (!box) {
      box = document.createElement('div');
      box.id = 'sheet-test';
      box.className = 'paper-wrap';
      Object.assign(box.style, { position: 'fixed', inset: '0', overflow: 'auto', zIndex: 60, background: 'var(--canvas)' });
      document.body.append(box);
    }
    box.innerHTML = String(renderInvoice(inv, opts));
    const s = box.querySelector('.sheet');
    const text = (el) => {
      if (!el) return null;
      const c = el.cloneNode(true);
      for (const b of c.querySelectorAll('.bt')) b.remove();
      for (const d of c.querySelectorAll('div, p, br, span')) d.before(' ');
      return c.textContent.replace(/\s+/g, ' ').trim();
    };
    const all = (sel) => [...s.querySelectorAll(sel)].map(text);
    const row = (tr) => ({ cls: tr.className, bt: tr.dataset.bt, cells: [...tr.cells].map(text) });
    // Classes the sheet shares with the rest of the page must not change its layout or colours.
    const looks = [...s.querySelectorAll('.inv-lines tbody tr')].map((tr) => `${getComputedStyle(tr).display} ${getComputedStyle(tr).color}`);
    const rows = (sel) => [...s.querySelectorAll(sel)].map(row);
    const blocks = Object.fromEntries([...s.querySelectorAll('.inv-block2 > div')].map((b) => [text(b.querySelector('.h')), [...b.children].slice(1).map(text)]));
    const pay = [...s.querySelectorAll('.inv-pay > [data-bt]')].map((d) => [text(d.querySelector('.k')), text(d.querySelector('.v')), d.dataset.bt]);
    return {
      tag: s.tagName, lang: s.lang, count: box.children.length,
      title: text(s.querySelector('.inv-doctype .t')), doctype: text(s.querySelector('.inv-doctype .s')), badge: text(s.querySelector('.inv-doctype .badge')),
      seller: text(s.querySelector('.inv-seller-name')), trade: text(s.querySelector('.inv-seller-trade')), sellerAddr: all('.inv-seller-addr'),
      recipient: [...s.querySelectorAll('.inv-recipient > div')].map(text),
      meta: rows('.inv-meta tr').map((r) => r.cells),
      notes: all('.inv-notes p'),
      lines: rows('.inv-lines tbody tr'),
      lineDetails: [...s.querySelectorAll('.inv-lines tbody tr')].map((tr) => ({
        name: text(tr.querySelector('.lname')), desc: [...tr.querySelectorAll('.ldesc')].map(text),
        meta: [...tr.querySelectorAll('.lmeta')].map(text), lac: [...tr.querySelectorAll('.lac')].map(text) })),
      small: [...s.querySelectorAll('.inv-small')].map((t) => [...t.tBodies[0].rows].map(row)),
      totals: rows('.inv-totals tr'),
      payHead: text(s.querySelector('.inv-pay .h')), pay,
      blocks,
      footer: [...s.querySelectorAll('.inv-footer > div')].map((d) => [...d.querySelectorAll(':scope > div')].map(text)),
      closing: text(s.querySelector('.inv-disclaimer > span:first-child')), hash: text(s.querySelector('.inv-disclaimer .hash')),
      chips: [...s.querySelectorAll('.bt')].map((b) => [b.dataset.bt, b.textContent, b.title]),
      dataBt: [...s.querySelectorAll('[data-bt]')].map((e) => e.dataset.bt),
      text: text(s),
      looks: [...new Set(looks)], rnameWraps: getComputedStyle(s.querySelector('.rname')).whiteSpace !== 'nowrap',
    };
  }, [inv, opts]);
}
const totalsMap = (r) => Object.fromEntries(r.totals.map((t) => [t.cells[0], t.cells[1]]));
const totalRow = (r, label) => r.totals.find((t) => t.cells[0] === label);

test('a full invoice: head, meta table, lines, VAT, allowances, totals, payment, further blocks, footer, closing line', async () => {
  const f = fixture('comprehensive');
  const r = await render(f.invoice, optsOf(f));
  assert.equal(r.tag, 'ARTICLE');
  assert.equal(r.lang, 'de');
  assert.equal(r.count, 1, 'one article, nothing beside it');
  assert.equal(r.title, CL.typeCodes['380']);
  assert.equal(r.doctype, 'Dokumentart 380');
  assert.equal(r.badge, 'XRechnung 3.0 · UBL');
  assert.equal(r.seller, '[Seller name]');
  assert.equal(r.trade, '[Seller trading name]');
  assert.ok(r.rnameWraps, 'a long buyer name wraps in the address window');
  assert.deepEqual(r.sellerAddr, ['[Seller address line 1] · [Seller address line 2] · [Seller address line 3] · 12345 [Seller city], Bayern',
    'Tel. 012 3456789 · tim.tester@test.com']);
  assert.deepEqual(r.recipient, ['[Seller name] · [Seller address line 1] · 12345 [Seller city]', '[Buyer trading name]', '[Buyer name]',
    '[Buyer address line 1]', '[Buyer address line 2]', '[Buyer address line 3]', '98765 [Buyer city], Bayern']);
  assert.deepEqual(r.meta, [
    ['Rechnungsnummer', '1234567'], ['Rechnungsdatum', '13.04.2018'], ['Fälligkeitsdatum', '13.04.2018'], ['Leistungsdatum', '13.04.2018'],
    ['Leistungszeitraum', '13.04.2018'], ['Steuerzeitpunkt', '13.04.2018'], ['Leitweg-ID / Käuferref.', '90000000-03083-72'],
    ['Bestellnummer', '65002278'], ['Auftragsnummer', 'ABC123456789'], ['Projekt', 'PR12345678'], ['Vertrag', '0000000752'],
    ['Lieferschein', 'DAR123456789'], ['Wareneingang', 'RAR123456789'], ['Vergabe / Los', 'ANG987654321'], ['Objektkennung', 'OK987654321'],
    ['Kontierung', 'Buchungscode1'], ['Kundennummer', '138']]);
  assert.deepEqual(r.notes, ['AAC Invoice Note Description', 'AAC Invoice Note Description 2']);

  const [l1, l2] = r.lines;
  assert.deepEqual(l1.cells.slice(2), [`30 ${unit('XPP')}`, '158,125 € Brutto 168,125 € − 10,00 €', '19 %', '4.743,75 €']);
  assert.equal(l1.bt, 'BG-25');
  const d1 = r.lineDetails[0];
  assert.equal(d1.name, 'Beratung');
  assert.equal(d1.desc.length, 2);
  assert.equal(d1.meta[0], `Art.-Nr. 1034 · Ihre Art.-Nr. 5034 · Kennung 123456789 · Zeitraum 13.04.2018 · Bestellpos. 6171175.1 · Kontierung Konto 1 · Ursprung ${CL.countries.DE} · Objekt ANG987654321 · Klass. 0721-880X (IB) · Klass. 0721-880XYZ (IB)`);
  assert.equal(d1.meta[1], '[Description]: [Value] · [Description 2]: [Value 2]');
  assert.deepEqual(d1.lac, ['Zuschlag „Testing“ 10 %: 20,00 €', 'Zuschlag „Testing 2“ 10 %: 20,00 €',
    'Nachlass „Fixed long term“ 10 %: −20,00 €', 'Nachlass „Fixed long term 2“ 10 %: −20,00 €']);
  assert.deepEqual(l2.cells.slice(2), [`42 ${unit('XPP')}`, '143,75 €', '19 %', '6.037,50 €'], 'a base quantity of 1 adds no "je" line');

  assert.deepEqual(r.small[0], [
    { cls: '', bt: 'BG-23', cells: ['USt. 19 %', '10.781,25 €', '2.048,44 €'] },
    { cls: '', bt: 'BG-23', cells: [`${CL.vatCategories.E} 0 % [VAT exemption reason text] (VATEX-EU-132-1A)`, '0,00 €', '0,00 €'] }]);
  assert.deepEqual(r.small[1].map((x) => [x.bt, ...x.cells]), [
    ['BG-21', 'Zuschlag – Testing (TAC) · 10 % von 100,00 €', 'E 0 %', '10,00 €'],
    ['BG-21', 'Zuschlag – Testing 2 (TAC) · 10 % von 100,00 €', 'E 0 %', '10,00 €'],
    ['BG-20', 'Nachlass – Fixed long term (102) · 10 % von 100,00 €', 'E 0 %', '−10,00 €'],
    ['BG-20', 'Nachlass – Fixed long term 2 (102) · 10 % von 100,00 €', 'E 0 %', '−10,00 €']]);

  assert.deepEqual(r.totals.map((t) => [t.cells[0], t.cells[1], t.cls, t.bt]), [
    ['Summe Positionen (netto)', '10.781,25 €', '', 'BT-106'],
    ['Nachlässe', '−20,00 €', '', 'BT-107'],
    ['Zuschläge', '20,00 €', '', 'BT-108'],
    ['Gesamt netto', '10.781,25 €', 'strong sep', 'BT-109'],
    ['Umsatzsteuer', '2.048,44 €', '', 'BT-110'],
    ['Umsatzsteuer in GBP', '2.048,44 £', '', 'BT-111'],
    ['Gesamt brutto', '12.829,69 €', 'strong sep', 'BT-112'],
    ['Zahlbetrag', '12.829,69 €', 'pay', 'BT-115']]);
  assert.ok(!r.chips.some(([bt]) => bt === 'BT-115'), 'the payable row has no chip');

  assert.equal(r.payHead, 'Zahlungsinformationen 12.829,69 €');
  assert.deepEqual(r.pay, [
    ['Zahlungsart', `${CL.paymentMeans['58']} – [Payment means text]`, 'BT-81'],
    ['Kontoinhaber', '[Payment account name]', 'BT-85'], ['IBAN', 'DE79 0000 0000 1234 5678 90', 'BT-84'], ['BIC', '[BIC]', 'BT-86'],
    ['Zahlungsart', CL.paymentMeans['58'], 'BT-81'],
    ['Kontoinhaber', '[Payment account name 2]', 'BT-85'], ['IBAN', 'DE16 0000 0000 2345 6789 01', 'BT-84'], ['BIC', '[BIC]', 'BT-86'],
    ['Verwendungszweck', 'Deb. 12345 / Fact. 9876543', 'BT-83'], ['Fällig am', '13.04.2018', 'BT-9'],
    ['Zahlungsbedingungen', f.invoice.payment.terms[0], 'BT-20']]);

  assert.deepEqual(Object.keys(r.blocks), ['Lieferanschrift', 'Zahlungsempfänger', 'Steuerbevollmächtigter', 'Bezug auf Rechnung',
    'Angaben zum Käufer', 'Rechnungsbegründende Unterlagen']);
  assert.deepEqual(r.blocks.Lieferanschrift, ['[Deliver to party name]', '[Deliver to street]', '4. OG', 'More Details', '98765 [Deliver to city], Bayern', 'Lieferort-ID 68']);
  assert.deepEqual(r.blocks['Zahlungsempfänger'], ['[Payee name]', 'Kennung 74']);
  assert.equal(r.blocks['Steuerbevollmächtigter'].at(-1), 'USt-IdNr. DE124567');
  assert.deepEqual(r.blocks['Bezug auf Rechnung'], ['PIR1234567890 vom 04.02.2018', 'PIR0987654321 vom 05.03.2018']);
  assert.deepEqual(r.blocks['Angaben zum Käufer'], ['USt-IdNr. DE12345ABC', 'Register 90000000-03083-72 (0204)', 'E-Adresse rechnungseingang@test.de (EM)',
    'Kontakt Tina Tester, 0800 123456, tester@test.de']);
  assert.equal(r.blocks['Rechnungsbegründende Unterlagen'][0], '01_15_Anhang_01.pdf – Aufschlüsselung der einzelnen Leistungspositionen (https://xeinkauf.de/xrechnung/)');

  assert.deepEqual(r.footer[0], ['[Seller name]', '[Seller address line 1]', '[Seller address line 2]', '[Seller address line 3]', '12345 [Seller city], Bayern']);
  assert.deepEqual(r.footer[1], ['Tim Tester', 'Tel. 012 3456789', 'tim.tester@test.com', 'E-Adresse rechnungsausgang@test.com (EM)', 'Kennung 987654321 (0088)',
    'USt-IdNr. ATU123456789', 'Steuernummer 123/456/789', 'Register 123456789 (0088)', f.invoice.seller.legalInfo]);
  assert.deepEqual(r.footer[2], ['Bankverbindung', '[Payment account name]', 'IBAN DE79 0000 0000 1234 5678 90', 'BIC [BIC]']);
  assert.equal(r.closing, 'Lesbare Darstellung ausschließlich der XML-Daten (XRechnung 3.0 · UBL). Diese Darstellung ersetzt nicht die strukturierte Originaldatei. Quelle: 01.01_comprehensive_test_ubl.xml');
  assert.equal(r.hash, `SHA-256 ${f.xml.sha256.slice(0, 16)}…`);
  assert.deepEqual(errors, []);
});

// Each case: a fixture, a change to its invoice (where the corpus has no
// example), the options, and what the sheet must show.
const CASES = [
  ['no lines, no seller name', 'typical', (i) => { i.lines = []; i.seller.name = null; }, {}, (r) => {
    assert.deepEqual(r.lines, [{ cls: '', bt: undefined, cells: ['Keine Positionen enthalten'] }]);
    assert.equal(r.seller, 'Verkäufer unbekannt');
    assert.equal(r.recipient[0], '[Seller address line 1] · 12345 [Seller city]', 'the one-line sender leaves the missing name out');
  }],
  ['credit note 381', 'credit', null, {}, (r) => {
    assert.equal(r.title, 'Gutschrift');
    assert.equal(totalRow(r, 'Gutschriftsbetrag').cls, 'pay');
  }],
  ['credit note 396', 'credit', (i) => { i.typeCode = '396'; }, {}, (r) => {
    assert.equal(r.title, CL.typeCodes['396']);
    assert.equal(r.doctype, 'Dokumentart 396');
    assert.ok(totalRow(r, 'Gutschriftsbetrag'));
  }],
  ['credit note with a negative payable amount', 'credit', (i) => { i.totals.payable = '-5.00'; }, {}, (r) => {
    assert.deepEqual(totalRow(r, 'Guthaben').cells, ['Guthaben', '−5,00 €']);
  }],
  ['invoice document with a credit type code', 'typical', (i) => { i.typeCode = '381'; }, {}, (r) => {
    assert.equal(r.title, 'Gutschrift');
    assert.ok(totalRow(r, 'Gutschriftsbetrag'));
  }],
  ['invoice with a negative payable amount', 'typical', (i) => { i.totals.payable = '-1'; }, {}, (r) => {
    assert.ok(totalRow(r, 'Guthaben'));
  }],
  ['no type code', 'typical', (i) => { i.typeCode = null; }, {}, (r) => {
    assert.equal(r.title, CL.typeCodes['380']);
    assert.equal(r.doctype, '');
    assert.ok(r.chips.some(([bt]) => bt === 'BT-3'));
  }],
  ['zero totals leave their rows out; a stated zero allowance total keeps the rule', 'typical', (i) => {
    Object.assign(i.totals, { allowanceTotal: '0.00', chargeTotal: '0', prepaid: '0.000', rounding: '00.0' });
  }, {}, (r) => {
    const labels = r.totals.map((t) => t.cells[0]);
    for (const l of ['Nachlässe', 'Zuschläge', 'Bereits gezahlt', 'Rundung']) assert.ok(!labels.includes(l), l);
    assert.equal(totalRow(r, 'Gesamt netto').cls, 'strong sep');
  }],
  ['no allowance or charge total: no rule above net total; prepaid and rounding shown', 'typical', (i) => {
    Object.assign(i.totals, { allowanceTotal: null, chargeTotal: null, prepaid: '10', rounding: '-0.01' });
  }, {}, (r) => {
    assert.equal(totalRow(r, 'Gesamt netto').cls, 'strong');
    assert.equal(totalsMap(r)['Bereits gezahlt'], '−10,00 €');
    assert.equal(totalsMap(r).Rundung, '−0,01 €');
  }],
  ['a corrected invoice: its negative allowances keep their one minus sign', 'correction', null, {}, (r, i) => {
    assert.ok(!/[−-]\s*[−-]/.test(r.text), 'no sign written twice');
    assert.equal(totalsMap(r)['Nachlässe'], `−${i.totals.allowanceTotal.slice(1).replace('.', ',')} €`);
    assert.ok(i.totals.allowanceTotal.startsWith('-'), 'the corpus invoice states a negative allowance total');
  }],
  ['negative allowances and prepaid amounts, line and document level: one minus sign', 'typical', (i) => {
    i.lines[0].allowancesCharges = [{ isCharge: false, amount: '-2.00', reason: 'Storno' }, { isCharge: false, amount: '2.00' }];
    i.allowancesCharges = [{ isCharge: false, amount: '-1.50', reason: 'Korrektur' }, { isCharge: false, amount: '1.50' }, { isCharge: true, amount: '-0.50' }];
    Object.assign(i.totals, { allowanceTotal: '-1.50', prepaid: '-3.00' });
  }, {}, (r) => {
    assert.deepEqual(r.lineDetails[0].lac, ['Nachlass „Storno“: −2,00 €', 'Nachlass: −2,00 €']);
    assert.deepEqual(r.small[1].map((x) => x.cells[2]), ['−1,50 €', '−1,50 €', '−0,50 €']);
    assert.equal(totalsMap(r)['Nachlässe'], '−1,50 €');
    assert.equal(totalsMap(r)['Bereits gezahlt'], '−3,00 €');
    assert.ok(!/[−-]\s*[−-]/.test(r.text), 'no sign written twice');
  }],
  ['base quantity 100', 'base100', null, {}, (r) => {
    assert.equal(r.lineDetails[0].meta.at(-1), `je 100 ${unit('LTR')}`);
    assert.equal(r.meta.find(([k]) => k === 'Währung')[1], 'HUF');
  }],
  ['base quantity 1.000', 'base100', (i) => { for (const l of i.lines) l.baseQuantity = '1.000'; }, {}, (r) => {
    assert.ok(!r.lineDetails.some((l) => l.meta.some((m) => m.startsWith('je '))));
  }],
  ['base quantity without its own unit takes the line unit', 'typical', (i) => { i.lines[0].baseQuantity = '10'; i.lines[0].baseUnit = null; }, {}, (r, i) => {
    assert.ok(r.lineDetails[0].meta.includes(`je 10 ${unit(i.lines[0].unit)}`), r.lineDetails[0].meta.join('|'));
  }],
  ['seller in Austria', 'typical', (i) => { i.seller.address.country = 'AT'; }, {}, (r) => {
    assert.equal(r.sellerAddr[0].split(' · ').at(-1), CL.countries.AT);
    assert.equal(r.footer[0].at(-1), CL.countries.AT);
  }],
  ['German seller: no country line', 'typical', null, {}, (r) => {
    assert.equal(r.sellerAddr[0], '[Seller address line 1] · 12345 [Seller city]');
    assert.ok(!r.text.includes(CL.countries.DE));
  }],
  ['invoice in USD', 'usd', null, {}, (r) => {
    assert.deepEqual(r.meta.find(([k]) => k === 'Währung'), ['Währung', 'USD']);
    assert.ok(!r.text.includes('€'));
    for (const t of r.totals.filter((x) => !x.cells[0].startsWith('Umsatzsteuer in '))) assert.match(t.cells[1], / \$$/, t.cells[0]);
    assert.equal(totalsMap(r)['Umsatzsteuer in SEK'], '205.845,40 SEK');
    for (const l of r.lines) assert.match(l.cells[5], / \$$/);
  }],
  ['GROUP line without quantity, sub-lines, INFORMATION line', 'subLines', (i) => {
    Object.assign(i.lines[1], { statusReason: 'group', quantity: null });
    i.lines[1].subLines[0].subLines = [{ ...copy(i.lines[1].subLines[1]), id: '2.1.1', statusReason: 'INFORMATION', subLines: [] }];
  }, {}, (r) => {
    const rows = r.lines.map((l) => [l.cells[0], l.cls]);
    assert.deepEqual(rows.slice(0, 6), [['1', ''], ['2', 'group'], ['2.1', 'sub'], ['2.1.1', 'sub2 info'], ['2.2', 'sub'], ['3', '']]);
    const g = r.lines[1].cells;
    assert.deepEqual([g[2], g[3], g[5]], ['', '', '1.850,00 €']);
    assert.match(r.lines[2].cells[3], /^80,00 €/);
    assert.deepEqual(r.looks, ['table-row rgb(27, 34, 48)', 'table-row rgb(112, 122, 138)']);
  }],
  ['profile without the full invoice', 'minimum', null, null, (r) => {
    assert.match(r.closing, /\(ZUGFeRD \/ Factur-X · MINIMUM · CII\)\. Dieses Profil ist keine vollständige R-Udizodod – die XML enthält nicht alle Rechnungsangaben\. Quelle: factur-x\.xml$/);
    assert.deepEqual(r.lines[0].cells, ['Keine Positionen enthalten']);
  }],
  ['no options: no source, no digest, label fallback', 'typical', (i) => { i.format.label = null; }, {}, (r) => {
    assert.equal(r.closing, 'Lesbare Darstellung ausschließlich der XML-Daten (XML). Diese Darstellung ersetzt nicht die strukturierte Originaldatei.');
    assert.equal(r.hash, null);
  }],
  ['empty invoice record', null, null, {}, (r) => {
    assert.equal(r.seller, 'Verkäufer unbekannt');
    assert.deepEqual(r.meta, [['Rechnungsnummer', '']]);
    assert.deepEqual(r.totals, []);
    assert.equal(r.payHead, null);
    assert.deepEqual(r.blocks, {});
  }],
];

test('edge cases of the sheet', async (t) => {
  for (const [name, key, change, opts, check] of CASES) {
    await t.test(name, async () => {
      const f = key ? fixture(key) : { invoice: {}, conformance: {} };
      if (change) change(f.invoice);
      const r = await render(f.invoice, opts || optsOf(f));
      check(r, f.invoice);
    });
  }
  assert.deepEqual(errors, []);
});

// Every text of the invoice (and the options) carries markup: it must show as
// text, and no element of it may appear.
test('markup characters in every value show as text', async () => {
  const f = fixture('comprehensive');
  let n = 0;
  const hostile = (v) => {
    if (typeof v === 'string') { n++; return XSS + v; }
    if (Array.isArray(v)) return v.map(hostile);
    if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, hostile(x)]));
    return v;
  };
  const inv = hostile(f.invoice);
  const r = await render(inv, { sha256: XSS, source: XSS, authoritative: true });
  const found = await page.evaluate(() => ({
    elements: document.querySelectorAll('#sheet-test img, #sheet-test script, #sheet-test [onerror]').length, fired: window.__xss === 1 }));
  assert.deepEqual(found, { elements: 0, fired: false });
  assert.ok(n > 200, `${n} values made hostile`);
  assert.ok(r.text.split(XSS).length - 1 > 100, 'the values show with their markup as text');
  assert.ok(r.text.includes(`Quelle: ${XSS}`));
  // The program's own hostile copy: the seller's name carries markup.
  const x = FIX.cases['/fix/xss.xml'].docs[0];
  const r2 = await render(x.invoice, { source: x.xml.name, sha256: x.xml.sha256 });
  assert.equal(r2.seller, XSS);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#sheet-test img').length), 0);
});

// Every document type's name as the sheet's title: inside the title box and the
// paper, no word broken, on screen and in the printed PDF.
const TYPE_CODES = Object.keys(CL.typeCodes);
const pieces = (name) => name.split(/\s+|(?<=-)/).filter(Boolean);

test('every document type name fits the title box on screen, no word broken', async () => {
  assert.equal(TYPE_CODES.length, 38);
  await shared();
  const base = fixture('typical');
  const out = await page.evaluate(async ([inv, codes]) => {
    const { renderInvoice } = await import('/js/invoice.js');
    const box = document.getElementById('sheet-test');
    const mm = 96 / 25.4;
    const res = [];
    for (const code of codes) {
      box.innerHTML = String(renderInvoice({ ...inv, typeCode: code }, {}));
      const sheet = box.querySelector('.sheet');
      const t = sheet.querySelector('.inv-doctype .t');
      const dt = t.parentElement.getBoundingClientRect();
      const paperRight = sheet.getBoundingClientRect().right - parseFloat(getComputedStyle(sheet).paddingRight);
      // Lines each piece of the title is drawn on.
      const node = t.firstChild;
      const text = node.textContent;
      const lines = [];
      for (const m of text.matchAll(/[^\s-]+-?/g)) {
        const r = document.createRange();
        r.setStart(node, m.index);
        r.setEnd(node, m.index + m[0].length);
        lines.push([m[0], new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size]);
      }
      const tr = t.getBoundingClientRect();
      res.push({ code, text, overflow: t.scrollWidth - t.clientWidth, boxMm: dt.width / mm, right: dt.right - paperRight,
        textRight: tr.right - paperRight, size: parseFloat(getComputedStyle(t).fontSize) * 72 / 96, lines,
        seller: sheet.querySelector('.inv-seller').getBoundingClientRect().right - dt.left });
    }
    return res;
  }, [base.invoice, TYPE_CODES]);
  for (const r of out) {
    const what = `${r.code} ${r.text}`;
    assert.equal(r.text, r.code === '381' ? 'Gutschrift' : CL.typeCodes[r.code], what);
    assert.ok(r.overflow <= 0, `${what}: the title runs out of its box by ${r.overflow} px`);
    assert.ok(r.boxMm <= 80.1 && r.right <= 0.5 && r.textRight <= 0.5, `${what}: box ${r.boxMm} mm, ${r.right} px past the paper`);
    assert.ok(r.seller <= 0.5, `${what}: title and seller overlap by ${r.seller} px`);
    for (const [w, n] of r.lines) assert.equal(n, 1, `${what}: "${w}" is broken over ${n} lines`);
    assert.ok(r.size >= 11 && r.size <= 20.01, `${what}: ${r.size} pt`);
  }
  // Short names keep the full size.
  assert.ok(Math.abs(out.find((r) => r.code === '380').size - 20) < 0.01);
});

test('every document type name is printed whole', async () => {
  await shared();
  const base = fixture('typical');
  // All 38 sheets, one after another, in the print container, printed by chromium as the export prints.
  await page.evaluate(async ([inv, codes]) => {
    const { renderInvoice } = await import('/js/invoice.js');
    document.getElementById('print-root').innerHTML = codes.map((code) =>
      String(renderInvoice({ ...inv, typeCode: code, lines: [] }, {})).replace('<article class="sheet"', '<article style="break-after: page" class="sheet"')).join('');
  }, [base.invoice, TYPE_CODES]);
  const file = path.join(SHOTS, 'sheet-type-titles.pdf');
  await page.pdf({ path: file, preferCSSPageSize: true, printBackground: true });
  await page.evaluate(() => { document.getElementById('print-root').innerHTML = ''; });
  const { execFileSync } = await import('node:child_process');
  // pdftotext leaves the hyphen of "Proforma-Rechnung" out: compare without hyphens.
  const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' }).replace(/-/g, '').replace(/\s+/g, ' ');
  for (const code of TYPE_CODES) {
    const name = (code === '381' ? 'Gutschrift' : CL.typeCodes[code]).toLocaleUpperCase('de').replace(/-/g, '');
    assert.ok(text.includes(name), `${code}: "${name}" printed whole`);
  }
});

test('chips: short codes with the full code as tooltip, hidden unless the page shows them', async () => {
  const f = fixture('comprehensive');
  const r = await render(f.invoice, optsOf(f));
  const chips = new Map(r.chips.map(([bt, label, title]) => [bt, [label, title]]));
  assert.deepEqual(chips.get('BT-27'), ['27', 'BT-27']);
  assert.deepEqual(chips.get('BG-23'), ['G23', 'BG-23']);
  assert.deepEqual(chips.get('BT-153'), ['153', 'BT-153']);
  for (const bt of r.dataBt) assert.match(bt, /^B[TG]-\d+$/);
  for (const bt of ['BG-4', 'BG-7', 'BG-25', 'BG-23', 'BT-22', 'BT-115', 'BG-13', 'BG-24']) assert.ok(r.dataBt.includes(bt), bt);
  const shown = () => page.evaluate(() => getComputedStyle(document.querySelector('#sheet-test .bt')).display);
  assert.equal(await shown(), 'none');
  await page.evaluate(() => document.body.classList.add('show-bt'));
  assert.equal(await shown(), 'inline-block');
  await page.emulateMedia({ media: 'print' });
  await page.evaluate(() => { document.getElementById('print-root').innerHTML = document.getElementById('sheet-test').innerHTML; });
  const print = await page.evaluate(() => {
    const root = document.getElementById('print-root');
    const cs = (sel) => getComputedStyle(root.querySelector(sel));
    return { chip: cs('.bt').display, row: cs('.inv-lines tbody tr').breakInside, bottom: cs('.inv-bottom').breakInside,
      pay: cs('.inv-pay').breakInside, footer: cs('.inv-footer').breakInside, shadow: cs('.sheet').boxShadow };
  });
  assert.deepEqual(print, { chip: 'none', row: 'avoid', bottom: 'avoid', pay: 'avoid', footer: 'avoid', shadow: 'none' });
  await page.emulateMedia({ media: 'screen' });
  await page.evaluate(() => { document.body.classList.remove('show-bt'); document.getElementById('print-root').innerHTML = ''; });
});

test('the opened document shows its sheet: A4 paper, white in both themes (screenshots written)', async () => {
  for (const theme of ['light', 'dark']) {
    const o = await openPage({ startup: ['/fix/ubl.xml'] }, { storage: { theme } });
    await o.page.waitForSelector('section.doc:not(.hidden) .sheet');
    const s = await o.page.evaluate(() => {
      const el = document.querySelector('section.doc:not(.hidden) .sheet');
      const cs = getComputedStyle(el);
      return { width: el.getBoundingClientRect().width, bg: cs.backgroundColor, color: cs.color, scheme: cs.colorScheme,
        closing: el.querySelector('.inv-disclaimer span').textContent };
    });
    assert.ok(Math.abs(s.width - 793.7) < 1, `sheet width ${s.width}`);
    assert.deepEqual([s.bg, s.color, s.scheme], ['rgb(255, 255, 255)', 'rgb(27, 34, 48)', 'light'], theme);
    // The view hands the XML's name and the profile's completeness to the sheet.
    assert.match(s.closing, /Quelle: 01\.01a-INVOICE_ubl\.xml$/);
    // With the chips shown, and a window tall enough for the whole sheet.
    await o.page.click('section.doc:not(.hidden) [data-act="bt"]');
    await o.page.setViewportSize({ width: 1480, height: 1700 });
    await o.page.locator('section.doc:not(.hidden) .sheet').screenshot({ path: path.join(SHOTS, `sheet-${theme}.png`) });
    await o.context.close();
  }
  const f = fixture('comprehensive');
  await render(f.invoice, optsOf(f));
  const height = await page.evaluate(() => document.querySelector('#sheet-test .sheet').getBoundingClientRect().height);
  await page.setViewportSize({ width: 1480, height: Math.ceil(height) + 60 });
  await page.locator('#sheet-test .sheet').screenshot({ path: path.join(SHOTS, 'sheet-comprehensive.png') });
  await page.setViewportSize({ width: 1480, height: 1000 });
  assert.deepEqual(errors, []);
});

// Figures, not assertions: the time renderInvoice takes, until the sheet is
// laid out, and from the page's open_paths call (answered at once by the fake
// program) to the first frame with the sheet, for a typical invoice and the
// corpus's largest.
test('render time (printed)', async (t) => {
  await shared();
  const opened = {};
  for (const [key, answer] of [['largest', FIX.largestOpen], ['typical', FIX.cases['/fix/ubl.xml']]]) {
    const runs = [];
    for (let i = 0; i < 3; i++) {
      const ctx = await b.browser.newContext({ viewport: { width: 1480, height: 1000 } });
      const p = await ctx.newPage();
      await p.addInitScript(() => {
        new MutationObserver((_, obs) => {
          if (!document.querySelector('.sheet')) return;
          obs.disconnect();
          requestAnimationFrame(() => setTimeout(() => { window.__sheetPainted = Date.now(); }, 0));
        }).observe(document, { childList: true, subtree: true });
      });
      const cfg = { terms: true, privacy: true, info: { codeLists: CL }, fixtures: { '/fix/open.xml': answer }, startup: ['/fix/open.xml'] };
      await p.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(cfg)};\n${BRIDGE}` });
      await p.goto(b.site.url);
      await p.waitForFunction(() => window.__sheetPainted);
      runs.push(await p.evaluate(() => window.__sheetPainted - window.__FAKE__.calls.find((c) => c.cmd === 'open_paths').t));
      await ctx.close();
    }
    opened[key] = runs.sort((a, b) => a - b)[1];
  }
  for (const key of ['typical', 'largest']) {
    const f = fixture(key);
    const ms = await page.evaluate(async ([inv, opts]) => {
      const { renderInvoice } = await import('/js/invoice.js');
      const box = document.getElementById('sheet-test');
      const runs = [];
      for (let i = 0; i < 7; i++) {
        box.innerHTML = '';
        const t0 = performance.now();
        const markup = String(renderInvoice(inv, opts));
        const t1 = performance.now();
        box.innerHTML = markup;
        void box.firstElementChild.offsetHeight;
        runs.push([t1 - t0, performance.now() - t0]);
        await new Promise((done) => requestAnimationFrame(done));
      }
      const med = (k) => runs.map((r) => r[k]).sort((a, b) => a - b)[3];
      return { render: med(0), laidOut: med(1), lines: (inv.lines || []).length };
    }, [f.invoice, optsOf(f)]);
    const line = `sheet ${key} (${f.xml.name}, ${(f.xml.size / 1048576).toFixed(1)} MB, ${ms.lines} lines): ` +
      `renderInvoice ${ms.render.toFixed(2)} ms, laid out ${ms.laidOut.toFixed(1)} ms (median of 7); ` +
      `open_paths to the painted sheet ${opened[key]} ms (median of 3, program faked)`;
    t.diagnostic(line);
    console.log(line);
  }
});
