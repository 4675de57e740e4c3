// What the check, data and attachment views compute, without a page.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as p from '../../ui/js/panedata.js';

test('score: errors weigh 1, warnings 1/4, against at least four findings', () => {
  const cases = [
    [{ errors: 2, warnings: 4 }, 10, 70],
    [{ errors: 0, warnings: 0 }, 0, 100],
    [{ errors: 1 }, 0, 75],
    [{ errors: 1 }, 1, 75],
    [{ warnings: 2 }, 3, 88],
    [{ errors: 9, warnings: 9 }, 5, 0],
    [null, 3, 100],
  ];
  for (const [s, n, want] of cases) assert.equal(p.checkScore(s, n), want, JSON.stringify([s, n]));
});

const F = [
  { severity: 'error', layer: 'Schema', rule: 'XSD' }, { severity: 'warning', layer: 'Regeln', rule: 'BR-1' },
  { severity: 'info', layer: 'Schema', rule: 'I-1' }, { severity: 'error', layer: 'Regeln', rule: 'BR-2' },
];

test('findings: counts by severity, groups by layer in order of first appearance', () => {
  assert.deepEqual(p.severityCounts(F), { all: 4, error: 2, warning: 1, info: 1 });
  const names = (g) => g.map((x) => [x.layer, x.items.map((f) => f.rule)]);
  assert.deepEqual(names(p.findingGroups(F, 'all')), [['Schema', ['XSD', 'I-1']], ['Regeln', ['BR-1', 'BR-2']]]);
  assert.deepEqual(names(p.findingGroups(F, 'error')), [['Schema', ['XSD']], ['Regeln', ['BR-2']]]);
  assert.deepEqual(names(p.findingGroups(F, 'info')), [['Schema', ['I-1']]]);
  assert.deepEqual(p.findingGroups(F.filter((f) => f.severity !== 'warning'), 'warning'), []);
});

test('own verdict by the first case that applies', () => {
  const inv = { fields: [] };
  const cases = [
    [{ invoice: null, xmlError: 'kaputt' }, 'error', 'Die XML konnte nicht gelesen werden', undefined],
    [{ invoice: null }, 'error', 'Keine strukturierten Rechnungsdaten erkannt', undefined],
    [{ invoice: inv, summary: { errors: 2, warnings: 4 }, findings: Array(10).fill({}) }, 'error', '2 Fehler gefunden', 70],
    [{ invoice: inv, summary: { warnings: 1 }, findings: [{}] }, 'warning', 'Keine Regelverstöße im geprüften Umfang; Hinweise vorhanden', 94],
    [{ invoice: inv, summary: {}, findings: [] }, 'ok', 'Keine Fehler im geprüften Umfang', 100],
  ];
  for (const [v, cls, title, score] of cases) {
    const o = p.ownVerdict(v);
    assert.deepEqual([o.cls, o.title, o.score], [cls, title, score]);
  }
});

test('data filter: empty shows all; the term itself or any text containing the query', () => {
  const fields = [
    { bt: 'BT-1', label: 'Rechnungsnummer', value: 'R-1' }, { bt: 'BT-10', label: 'Käuferreferenz', value: 'x' },
    { bt: 'BT-2', label: 'Datum', value: '2024-01-01' }, { bt: 'BT-131', label: 'Nettobetrag', value: '5', context: 'Position 1' },
    { bt: 'BT-22', label: 'Hinweis', value: 'siehe bt-1 oben' },
  ];
  const bts = (q) => p.filterFields(fields, q).map((f) => f.bt);
  assert.deepEqual(bts(''), ['BT-1', 'BT-10', 'BT-2', 'BT-131', 'BT-22']);
  assert.deepEqual(bts('  bt-1 '), ['BT-1', 'BT-10', 'BT-131', 'BT-22']);
  assert.deepEqual(bts('POSITION'), ['BT-131']);
  // label and value joined by one blank
  assert.deepEqual(bts('datum 2024'), ['BT-2']);
  assert.deepEqual(bts('datum  2024'), []);
});

test('CSV: every field, quoted, inner quotes doubled, CR LF between rows, none at the end', () => {
  const csv = p.fieldsCsv([
    { bt: 'BT-1', label: 'Nr', value: 'A"B', path: '/x' },
    { bt: 'BT-131', label: 'Betrag', value: '1;2', context: 'Zeile\n1', path: '/y' },
  ]);
  assert.equal(csv, '"BT";"Bezeichnung";"Wert";"Kontext";"Pfad"\r\n"BT-1";"Nr";"A""B";"";"/x"\r\n"BT-131";"Betrag";"1;2";"Zeile\n1";"/y"');
  assert.equal(p.fieldsCsv([]), '"BT";"Bezeichnung";"Wert";"Kontext";"Pfad"');
});

test('attachments: badge and whether a file may be opened', () => {
  const cases = [
    ['Beleg.PDF', 'PDF', true], ['makro.docm', 'DOCM', false], ['README', 'READ', false], ['a.b.jpeg', 'JPEG', true],
    ['bild.tiff', 'TIFF', true], ['x.', '?', false], ['', '?', false], [null, '?', false], ['tabelle.xlsx', 'XLSX', true],
    ['prog.exe', 'EXE', false], ['archiv.tar.gz', 'GZ', false], ['.pdf', 'PDF', true],
  ];
  for (const [name, badge, open] of cases) assert.deepEqual([p.fileBadge(name), p.canOpen(name)], [badge, open], String(name));
  assert.equal(p.shortHash('0123456789abcdef0123456789abcdef'), '0123456789abcdef01234567…');
});
