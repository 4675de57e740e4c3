// The defect-mail composer and its 24 language files, under node --test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import * as M from '../../ui/js/mailtext.js';

const PROGRAM = 'LORVA | Z-Adazezav Ezizoz';
const URL_ = 'https://www.lorva.example/rudizodod';
M.configureMail({ version: '1.0.4', productUrl: URL_, btLabel: (bt) => ({ 'BT-10': 'Käuferreferenz' })[bt] || '' });

const ruleSetDetail = 'EN 16931 / XRechnung (EN 16931 1.3.17, XRechnung 2.6.0)';

function invoice(extra = {}) {
  return {
    number: 'RE-4711', issueDate: '2025-03-31', currency: 'EUR', totals: { payable: '119.00' },
    seller: { name: 'Muster GmbH', vatId: 'DE123456789', address: { country: 'DE' }, contact: {} },
    buyer: { name: 'Stadt Beispiel' }, format: { label: 'XRechnung 3.0 (UBL)' },
    ...extra,
  };
}
const pdfOnly = (name) => ({ kind: 'pdf', invoice: null, findings: [], conformance: null, pdf: { name }, xml: null });

const leitwegFinding = {
  severity: 'warning', rule: 'LEITWEG-PRÜFZIFFER', bt: 'BT-10', layer: 'LORVA',
  message: 'Die Prüfziffern der Leitweg-ID „991-12345-67“ sind falsch; bei dieser Struktur wären „33“ zu erwarten.',
};
const validLeitweg = {
  kind: 'xml', invoice: invoice(), findings: [leitwegFinding], pdf: null, xml: { name: 'RE-4711.xml' },
  conformance: { status: 'valid', title: 'Technisch gültige XRechnung', checks: [{ id: 'rules', status: 'pass', label: 'Regeln', detail: ruleSetDetail }] },
};
const invalidXsd = {
  kind: 'zugferd', invoice: invoice({ number: 'RE-9' }), pdf: { name: 'RE-9.pdf' }, xml: { name: 'factur-x.xml' },
  findings: [
    { severity: 'error', rule: 'cvc-complex-type.2.4', layer: 'XML-Schema (XSD)', message: 'Element „Foo“ ist hier nicht erlaubt.', hint: 'Fundstelle: Zeile 12' },
    { severity: 'error', rule: 'SCHEMATRON', layer: 'EN 16931 (CEN)', message: 'Regelwerk nicht anwendbar.' },
    { severity: 'warning', rule: 'BR-DE-1', layer: 'XRechnung (KoSIT)', message: 'nur Warnung' },
  ],
  conformance: {
    status: 'invalid', title: 'Keine gültige R-Udizodod',
    checks: [
      { id: 'xsd', status: 'fail', label: 'XML-Schema', detail: 'Schema verletzt' },
      { id: 'pdfa', status: 'fail', label: 'PDF/A-3', detail: 'Die PDF ist nicht PDF/A-3-konform.' },
      { id: 'rules', status: 'fail', label: 'Regeln', detail: 'EN 16931 ohne Versionsangabe' },
      { id: 'embed', status: 'pass', label: 'Einbettung', detail: '' },
    ],
  },
};

const FOOT_DL = `Geprüft haben wir die Rechnung mit ${PROGRAM}. Das Programm zum Prüfen Ihrer eigenen R-Udizododen erhalten Sie hier: ${URL_}`;
const EXPLAIN_DE = 'Die Angaben in eckigen Klammern sind die Kennungen der verletzten Regeln (EN 16931 / XRechnung bzw. Prüfpunkt) und die Nummern der betroffenen Rechnungsfelder (BT). Mit diesen Angaben kann Ihr Rechnungsprogramm bzw. dessen Hersteller den Fehler eindeutig zuordnen.';
const INTRO_DE = 'bei der technischen Prüfung Ihrer R-Udizodod haben wir die unten aufgeführten Mängel festgestellt. Wir bitten Sie, die Rechnung zu korrigieren und uns eine fehlerfreie R-Udizodod zu senden.';
const NOX_DE = 'Ihre Rechnung haben wir nur als PDF ohne strukturierte Rechnungsdaten erhalten. Bitte senden Sie uns die Rechnung als R-Udizodod nach EN 16931 (z. B. XRechnung oder ZUGFeRD/Factur-X).';
const FOOT = 'Technisches Prüfergebnis zum angegebenen Regelstand und Prüfumfang; keine steuerliche Freigabe. Geprüft mit LORVA | Z-Adazezav Ezizoz 1.0.4';

test('German bodies of the edge cases', async (t) => {
  const cases = [
    {
      name: 'PDF without invoice data, through the local interface',
      request: { id: 3, views: [pdfOnly('scan.pdf')], lang: 'de' },
      subject: 'Bitte Rechnung als R-Udizodod senden – (scan.pdf)',
      body: ['Sehr geehrte Damen und Herren,', '', NOX_DE, '', 'Rechnung: (scan.pdf)', '', FOOT_DL, '',
        'Mit freundlichen Grüßen', '', '', '', '--', FOOT + '.'],
      files: ['scan.pdf'],
    },
    {
      name: 'valid XRechnung with a wrong Leitweg-ID check digit',
      request: { id: 4, views: [validLeitweg], lang: 'de' },
      subject: 'Fehlerhafte R-Udizodod RE-4711 vom 31.03.2025 – Bitte um Korrektur',
      body: ['Sehr geehrte Damen und Herren,', '', INTRO_DE, '',
        'Rechnung: RE-4711 vom 31.03.2025, Zahlbetrag 119,00 €',
        'Rechnungssteller: Muster GmbH, USt-IdNr. DE123456789',
        'Rechnungsempfänger: Stadt Beispiel', 'Format: XRechnung 3.0 (UBL)',
        'Ergebnis: Technisch gültige XRechnung', '', 'Festgestellte Mängel (1):',
        '1. [LEITWEG-PRÜFZIFFER] – betrifft BT-10 (Käuferreferenz)',
        '   Die Prüfziffern der Leitweg-ID „991-12345-67“ sind falsch; bei dieser Struktur wären „33“ zu erwarten.',
        '', EXPLAIN_DE, '',
        'Ein Abgleich zwischen PDF und XML wurde bei dieser Prüfung nicht durchgeführt.', '',
        FOOT_DL, '', 'Mit freundlichen Grüßen', '', 'Stadt Beispiel', '', '--',
        FOOT + ' (EN 16931 1.3.17, XRechnung 2.6.0).'],
      files: ['RE-4711.xml'],
    },
    {
      name: 'invalid hybrid: the failed xsd check is not listed twice, pdfa is; no "(" in the rule set',
      request: { id: 5, views: [invalidXsd], lang: 'de' },
      subject: 'Fehlerhafte R-Udizodod RE-9 vom 31.03.2025 – Bitte um Korrektur',
      body: ['Sehr geehrte Damen und Herren,', '', INTRO_DE, '',
        'Rechnung: RE-9 vom 31.03.2025, Zahlbetrag 119,00 €',
        'Rechnungssteller: Muster GmbH, USt-IdNr. DE123456789',
        'Rechnungsempfänger: Stadt Beispiel', 'Format: XRechnung 3.0 (UBL)',
        'Ergebnis: Keine gültige R-Udizodod', '', 'Festgestellte Mängel (2):',
        '1. [cvc-complex-type.2.4]', '   Element „Foo“ ist hier nicht erlaubt.', '   Fundstelle: Zeile 12',
        '2. [PDF/A-3]', '   Die PDF ist nicht PDF/A-3-konform.',
        '', EXPLAIN_DE, '',
        'Ein Abgleich zwischen PDF und XML wurde bei dieser Prüfung nicht durchgeführt.', '',
        FOOT_DL, '', 'Mit freundlichen Grüßen', '', 'Stadt Beispiel', '', '--', FOOT + '.'],
      files: ['RE-9.pdf'],
    },
    {
      name: 'a PDF without data and a faulty invoice',
      request: { id: 6, views: [pdfOnly('scan.pdf'), invalidXsd], lang: 'de' },
      subject: 'Fehlerhafte R-Udizodod RE-9 – Bitte um Korrektur',
      body: ['Sehr geehrte Damen und Herren,', '', INTRO_DE, '',
        '--- scan.pdf ---', NOX_DE, '',
        '--- RE-9.pdf ---', 'Rechnung: RE-9 vom 31.03.2025, Zahlbetrag 119,00 €',
        'Rechnungssteller: Muster GmbH, USt-IdNr. DE123456789',
        'Rechnungsempfänger: Stadt Beispiel', 'Format: XRechnung 3.0 (UBL)',
        'Ergebnis: Keine gültige R-Udizodod', '', 'Festgestellte Mängel (2):',
        '1. [cvc-complex-type.2.4]', '   Element „Foo“ ist hier nicht erlaubt.', '   Fundstelle: Zeile 12',
        '2. [PDF/A-3]', '   Die PDF ist nicht PDF/A-3-konform.', '',
        EXPLAIN_DE, '',
        'Ein Abgleich zwischen PDF und XML wurde bei dieser Prüfung nicht durchgeführt.', '',
        FOOT_DL, '', 'Mit freundlichen Grüßen', '', 'Stadt Beispiel', '', '--', FOOT + '.'],
      files: ['scan.pdf', 'RE-9.pdf'],
    },
    {
      name: 'three documents without invoice data',
      request: { id: 7, views: [pdfOnly('a.pdf'), pdfOnly('b.pdf'), pdfOnly('c.pdf')], lang: 'de' },
      subject: 'Bitte Rechnung als R-Udizodod senden – (a.pdf), (b.pdf), (c.pdf)',
      body: ['Sehr geehrte Damen und Herren,', '', NOX_DE, '',
        '--- a.pdf ---', '', '--- b.pdf ---', '', '--- c.pdf ---', '',
        FOOT_DL, '', 'Mit freundlichen Grüßen', '', '', '', '--', FOOT + '.'],
      files: ['a.pdf', 'b.pdf', 'c.pdf'],
    },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const r = M.composeMailResult(c.request);
      assert.equal(r.error, undefined);
      assert.equal(r.subject, c.subject);
      assert.deepEqual(r.body.split('\n'), c.body);
      assert.equal(r.lang, 'de');
      assert.deepEqual(r.files, c.files);
    });
  }
});

test('the handler answers through mail_composed and only logs a failed hand-back', async () => {
  const sent = [];
  M.configureMail({ invoke: async (cmd, args) => { sent.push([cmd, args]); if (args.id === 2) throw new Error('weg'); } });
  const logged = [];
  const error = console.error;
  console.error = (e) => logged.push(String(e));
  try {
    await M.composeMailRequest({ id: 1, views: [], lang: 'de' });
    await M.composeMailRequest({ id: 2, views: [pdfOnly('x.pdf')], lang: 'en' });
  } finally {
    console.error = error;
  }
  assert.deepEqual(sent[0], ['mail_composed', { id: 1, result: { empty: true } }]);
  assert.equal(sent[1][1].result.subject, 'Please send the invoice as an e-invoice – (x.pdf)');
  assert.deepEqual(logged, ['Error: weg']);
});

test('English wording of the Leitweg defects', () => {
  const mail = M.composeDefectMail([{ view: validLeitweg }], 'en', {});
  assert.ok(mail.body.includes('1. [LEITWEG-PRÜFZIFFER] – affects BT-10\n   The check digits of the Leitweg-ID "991-12345-67" are wrong (ISO/IEC 7064 MOD 97-10); with this structure "33" would be expected. The invoice may not be deliverable to or assignable by the public recipient.\n'));
  assert.ok(mail.body.includes('Result: Defects found'));
  const format = M.defectText({ rule: 'LEITWEG-FORMAT', text: 'Die Leitweg-ID „99-x“ ist falsch aufgebaut.' }, 'fr');
  assert.equal(format.text, '"99-x" is not a correctly structured Leitweg-ID (coarse address 2–12 digits, optional fine address up to 30 letters/digits, 2 check digits, separated by "-").');
  const official = M.defectText({ rule: 'BR-1', text: 'deutsch', hint: 'Offizieller Regeltext: [BR-1] An Invoice shall have…  · Fundstelle: /Invoice' }, 'nl');
  assert.deepEqual(official, { text: '[BR-1] An Invoice shall have…', loc: '/Invoice' });
  assert.deepEqual(M.defectText({ rule: 'X', text: ' a\n b ', hint: 'Prüfen Sie  das.' }, 'de'), { text: 'a b', loc: '', hint: 'Prüfen Sie das.' });
});

test('language from the seller', () => {
  const cases = [
    ['BE', '2000', 'nl'], ['BE', '1000', 'fr'], ['BE', '4000', 'fr'], ['BE', undefined, 'fr'],
    ['BE', 'B-9000', 'nl'], ['be', '1500', 'nl'], ['BE', '3999', 'nl'], ['BE', '8000', 'nl'], ['BE', '1499', 'fr'],
    ['IE', undefined, 'en'], ['MT', undefined, 'en'], [undefined, undefined, 'de'], ['', undefined, 'de'],
    ['AT', undefined, 'de'], ['LU', undefined, 'fr'], ['MD', undefined, 'ro'], ['CY', undefined, 'el'], ['US', undefined, 'en'],
  ];
  for (const [country, postcode, lang] of cases)
    assert.equal(M.mailLangFor({ seller: { address: { country, postcode } } }), lang, `${country} ${postcode}`);
  assert.equal(M.mailLangFor(null), 'de');
});

test('requested language, else the seller country; nothing to complain about is empty', () => {
  const be = { ...validLeitweg, invoice: invoice({ seller: { name: 'NV', address: { country: 'BE', postcode: '9000' } } }) };
  assert.equal(M.composeMailResult({ id: 1, views: [be], lang: 'sv' }).lang, 'sv');
  assert.equal(M.composeMailResult({ id: 1, views: [be], lang: 'xx' }).lang, 'nl');
  assert.equal(M.composeMailResult({ id: 1, views: [be], lang: null }).lang, 'nl');
  assert.equal(M.composeMailResult({ id: 1, views: [pdfOnly('x.pdf')], lang: 7 }).lang, 'de');
  const clean = { ...validLeitweg, findings: [] };
  assert.deepEqual(M.composeMailResult({ id: 1, views: [clean], lang: 'de' }), { empty: true });
  assert.deepEqual(M.composeMailResult({ id: 1, views: [], lang: 'de' }), { empty: true });
  assert.ok(typeof M.composeMailResult({ id: 1, views: [{ kind: 'xml', conformance: { status: 'invalid', checks: 5 } }] }).error === 'string');
});

test('salutation and footer rules', () => {
  const named = { ...validLeitweg, invoice: invoice({ seller: { name: 'S', address: { country: 'IE' }, contact: { name: 'Máire Ní Bhriain' } } }) };
  assert.ok(M.composeDefectMail([{ view: named }], 'ga').body.startsWith('A chara,\n'));
  assert.ok(M.composeDefectMail([{ view: named }], 'en').body.startsWith('Dear Máire Ní Bhriain,\n'));
  // Two documents never name a contact.
  assert.ok(M.composeDefectMail([{ view: named }, { view: named }], 'en').body.startsWith('Dear Sir or Madam,\n'));

  M.configureMail({ mailSoftwareHint: false });
  try {
    const lines = M.composeMailResult({ id: 1, views: [validLeitweg], lang: 'de' }).body.split('\n');
    const at = lines.indexOf('Ein Abgleich zwischen PDF und XML wurde bei dieser Prüfung nicht durchgeführt.');
    assert.deepEqual(lines.slice(at, at + 3), [lines[at], '', 'Mit freundlichen Grüßen']);
    const plain = M.composeDefectMail([{ view: validLeitweg }], 'de').body.split('\n');
    const ex = plain.indexOf(EXPLAIN_DE);
    assert.deepEqual(plain.slice(ex, ex + 3), [EXPLAIN_DE, '', 'Mit freundlichen Grüßen']);
  } finally {
    M.configureMail({ mailSoftwareHint: true });
  }
  const withParen = M.composeDefectMail([{ view: validLeitweg }], 'fr').body.split('\n').at(-1);
  assert.equal(withParen, `Résultat du contrôle technique selon la version des règles et le périmètre indiqués ; aucune validation fiscale. Contrôlé avec ${PROGRAM} 1.0.4 (EN 16931 1.3.17, XRechnung 2.6.0).`);
});

test('a comparison mismatch comes first, in English outside German', () => {
  const d = { view: validLeitweg, compare: { verdict: 'mismatch', found: 3, total: 9 } };
  const list = M.defects(d);
  assert.equal(list[0].rule, 'Hinweis: Abgleich PDF/XML');
  assert.ok(M.defectText(list[0], 'it').text.startsWith('Possible discrepancy: an automatic text comparison found only 3 of 9 values'));
  assert.ok(M.defectText(list[0], 'de').text.startsWith('Mögliche Abweichung: Beim automatischen Textabgleich wurden nur 3 von 9 Werten'));
});

test('mailto link and the clipboard path', () => {
  const short = M.mailtoLink('  a@b.example ', 'Betreff', 'Text');
  assert.deepEqual(short, { url: 'mailto:a%40b.example?subject=Betreff&body=Text', clipboard: null });
  const prefix = 'mailto:a%40b.example?subject=S&body=';
  // Exactly at the limit the text stays in the link; one character more takes the clipboard.
  const at = M.mailtoLink('a@b.example', 'S', 'x'.repeat(1900 - prefix.length));
  assert.equal(at.url.length, 1900);
  assert.equal(at.clipboard, null);
  const over = M.mailtoLink('a@b.example', 'S', 'x'.repeat(1901 - prefix.length));
  assert.equal(over.clipboard, 'x'.repeat(1901 - prefix.length));
  assert.equal(over.url, prefix + encodeURIComponent(M.CLIPBOARD_NOTE));
  // Umlauts count in their encoded length.
  assert.ok(M.mailtoLink('a@b.example', 'S', 'ä'.repeat(400)).clipboard);
});

test('recipient suggestion', () => {
  const seller = (s) => ({ invoice: { seller: s } });
  assert.deepEqual(M.recipientFor(seller({ contact: { email: 'c@s.example' }, endpoint: { value: 'e@s.example' } })), { address: 'c@s.example', fromMail: false });
  assert.deepEqual(M.recipientFor(seller({ endpoint: { value: 'e@s.example' } })), { address: 'e@s.example', fromMail: false });
  assert.deepEqual(M.recipientFor({ invoice: { seller: { endpoint: { value: '0204:991-1' } } }, email: { from: '"Buchhaltung" <rechnung@s.example>' } }), { address: 'rechnung@s.example', fromMail: true });
  assert.equal(M.recipientFor({ invoice: null }), null);
});

test('every language file has the same members and placeholders', () => {
  const dir = fileURLToPath(new URL('../../ui/js/mailtext/', import.meta.url));
  const files = readdirSync(dir).filter((f) => f.endsWith('.js')).map((f) => f.slice(0, -3)).sort();
  const codes = Object.keys(M.MAIL_LANGS);
  assert.deepEqual(codes, ['de', 'en', 'fr', 'nl', 'it', 'es', 'pt', 'pl', 'cs', 'sk', 'sl', 'hr', 'hu', 'ro', 'bg', 'el', 'da', 'sv', 'fi', 'et', 'lv', 'lt', 'mt', 'ga']);
  assert.deepEqual(files, [...codes].sort());
  const members = Object.keys(M.MAIL_LANGS.de);
  assert.equal(members.length, 24);
  const peppolFirst = new Set(['nl', 'da', 'sv', 'fi', 'et', 'lv', 'lt', 'mt', 'ga']);
  for (const code of codes) {
    const L = M.MAIL_LANGS[code];
    assert.deepEqual(Object.keys(L), members, code);
    for (const [k, v] of Object.entries(L)) {
      assert.equal(typeof v, 'string', `${code}.${k}`);
      assert.equal(v, v.trim(), `${code}.${k} has outer blanks`);
      const holes = v.split('{}').length - 1;
      assert.equal(holes, k === 'helloName' && code !== 'ga' ? 1 : 0, `${code}.${k} placeholders`);
      if (k !== 'english') assert.ok(v.length > 0, `${code}.${k} empty`);
    }
    assert.equal(L.english === '', code === 'de' || code === 'en', `${code}.english`);
    assert.ok(L.dl.includes(PROGRAM), `${code}.dl names the program`);
    assert.ok(!L.foot.includes('LORVA'), `${code}.foot leaves the name to the composer`);
    assert.ok(L.explain.includes('EN 16931 / XRechnung') && L.explain.includes('(BT)'), `${code}.explain`);
    const nox = M.NOX[code];
    assert.deepEqual(Object.keys(nox), ['subj', 'intro'], code);
    assert.ok(nox.subj && !nox.subj.includes('{}') && nox.intro.includes('EN 16931'), code);
    const order = ['Peppol BIS Billing', 'XRechnung', 'ZUGFeRD/Factur-X', 'Factur-X'].map((f) => nox.intro.indexOf(f));
    if (code === 'de') assert.equal(order[0], -1);
    else if (code === 'fr') assert.ok(nox.intro.includes('Factur-X, XRechnung ou Peppol BIS Billing'));
    else if (peppolFirst.has(code)) assert.ok(order[0] < order[1] && order[1] < order[2], `${code} Peppol first`);
    else assert.ok(order[1] < order[2] && order[2] < order[0], `${code} XRechnung first`);
    assert.ok(M.NO_COMPARE[code].includes('PDF') || M.NO_COMPARE[code].includes('pdf'), code);
    assert.ok(M.NO_COMPARE[code].includes('XML'), code);
  }
});

test('dates and amounts outside German, raw when they cannot be formatted', () => {
  const view = (extra) => ({ ...validLeitweg, invoice: invoice(extra) });
  assert.equal(M.mailSection({ view: view({}) }, 'en').headLine, 'Invoice: RE-4711 (dated 03/31/2025), Amount due €119.00');
  assert.equal(M.mailSection({ view: view({ issueDate: '20250331', currency: 'XX1' }) }, 'en').headLine,
    'Invoice: RE-4711 (dated 20250331), Amount due 119.00 XX1');
  assert.equal(M.mailSection({ view: view({ issueDate: '', totals: {} }) }, 'de').headLine, 'Rechnung: RE-4711');
  assert.equal(M.mailSection({ view: view({ currency: '' }) }, 'de').headLine, 'Rechnung: RE-4711 vom 31.03.2025, Zahlbetrag 119,00');
});
