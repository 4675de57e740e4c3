// Pure functions of the page's utilities.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as u from '../../ui/js/util.js';

const table = (fn, cases) => { for (const [input, want] of cases) assert.equal(fn(...input), want, JSON.stringify(input)); };
// The formats answer markup a template takes as it is.
const markup = (fn, cases) => {
  for (const [input, want] of cases) {
    const got = fn(...input);
    assert.ok(got instanceof u.Safe, JSON.stringify(input));
    assert.equal(String(got), want, JSON.stringify(input));
  }
};

test('esc replaces the five markup characters and keeps 0', () => {
  table(u.esc, [[[`<a href="x">'&'</a>`], '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;'], [[0], '0'], [[null], ''], [[undefined], '']]);
});

test('html escapes every value unless it is already safe', () => {
  const evil = '<img src=x onerror=alert(1)>';
  assert.equal(String(u.html`<b title="${evil}">${evil}</b>`), '<b title="&lt;img src=x onerror=alert(1)&gt;">&lt;img src=x onerror=alert(1)&gt;</b>');
  assert.equal(String(u.html`<i>${u.html`<b>${'&'}</b>`}</i>`), '<i><b>&amp;</b></i>');
  assert.equal(String(u.html`${['<', u.raw('<br>'), null, false, 0]}`), '&lt;<br>0');
  assert.match(String(u.html`${u.icon('x')}`), /^<svg class="i"/);
});

test('fmtNum: German decimals, trailing zeros, grouping, foreign forms kept', () => {
  markup(u.fmtNum, [
    [['1234.5'], '1.234,50'], [['0012.3400'], '12,34'], [['-5'], '\u22125,00'], [['1234.56789'], '1.234,56789'],
    [['7.100000'], '7,10'], [['1,5'], '1,5'], [['   '], '0,00'], [['.'], '0,00'], [['-'], '\u22120,00'], [['+3'], '3,00'],
    [['0.000'], '0,00'], [['1.23450'], '1,2345'], [['1.234500001'], '1,234500001'], [[''], ''], [[null], ''],
    [['1e5'], '1e5'], [['<b>'], '&lt;b&gt;'], [['1000000', 0, 6], '1.000.000'], [['2.500', 0, 6], '2,5'],
  ]);
});

test('amounts, quantities, percentages and signs', () => {
  markup(u.fmtAmt, [[['12', 'EUR'], '12,00 €'], [['12', 'SEK'], '12,00 SEK'], [['12'], '12,00'], [['', 'EUR'], ''], [['1', '<x>'], '1,00 &lt;x&gt;']]);
  markup(u.fmtQty, [[['1000000'], '1.000.000'], [['2.500'], '2,5']]);
  markup(u.fmtPct, [[['19.00'], '19 %'], [['7.5'], '7,5 %'], [[''], '']]);
  table(u.isNeg, [[[' -1'], true], [['1'], false], [[null], false]]);
  // In a template a format's outside characters stay escaped once.
  assert.equal(String(u.html`<td>${u.fmtAmt('1', '<x>')}</td>`), '<td>1,00 &lt;x&gt;</td>');
  markup(u.curSym, [[['USD'], '$'], [['GBP'], '£'], [['CHF'], 'CHF'], [['JPY'], '¥'], [[''], ''], [['<x>'], '&lt;x&gt;']]);
});

test('fmtDate, fmtSize, fmtIban', () => {
  markup(u.fmtDate, [[['2025-03-31'], '31.03.2025'], [['2025-01-05T10:00:00'], '05.01.2025'], [['20250105'], '20250105'], [[''], ''], [['<i>'], '&lt;i&gt;']]);
  markup(u.fmtSize, [[[1023], '1023 B'], [[1024], '1,0 KB'], [[1536], '1,5 KB'], [[1048576], '1,0 MB'], [[0], '0 B'], [[null], ''], [[5 * 1048576 * 1024], '5120,0 MB']]);
  markup(u.fmtIban, [[['DE02120300000000202051'], 'DE02 1203 0000 0000 2020 51'], [['de021203'], 'de02 1203'], [['DE02-1203'], 'DE02-1203'],
    [['DE02 1203 0000'], 'DE02 1203 0000'], [[''], ''], [['DE02 <b>&'], 'DE02 &lt;b&gt;&amp;']]);
});

test('code list names fall back to the code', () => {
  u.setCodeLists({ typeCodes: { 381: 'Gutschrift' }, paymentMeans: { 58: 'SEPA-Überweisung' }, countries: { DE: 'Deutschland' } });
  u.setCodeLists(null);
  assert.equal(u.CL.countries.DE, 'Deutschland', 'a null answer changes nothing');
  table(u.typeName, [[[''], 'Rechnung'], [['381'], 'Gutschrift'], [['999'], 'Dokumentart 999']]);
  table(u.pmName, [[[''], ''], [['58'], 'SEPA-Überweisung'], [['1'], 'Code 1']]);
  table(u.countryName, [[['DE'], 'Deutschland'], [['FR'], 'FR'], [[''], '']]);
});

test('debounce calls once with the newest arguments', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const seen = [];
  const f = u.debounce((x) => seen.push(x), 10);
  f(1); f(2); f(3);
  t.mock.timers.tick(9);
  assert.deepEqual(seen, []);
  t.mock.timers.tick(1);
  assert.deepEqual(seen, [3]);
});
