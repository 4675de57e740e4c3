// The XML view's colouring, layout and hit finding, without a page.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as x from '../../ui/js/xmlview.js';

const tag = (s) => `<span class="x-tag">${s}</span>`;
const ns = (s) => `<span class="x-ns">${s}</span>`;
const attr = (s) => `<span class="x-attr">${s}</span>`;
const val = (s) => `<span class="x-val">${s}</span>`;
const com = (s) => `<span class="x-com">${s}</span>`;
const pi = (s) => `<span class="x-pi">${s}</span>`;

test('colouring: tags, attributes, namespaces, comments, instructions, sections', () => {
  const cases = [
    ['<a>t</a>', `${tag('&lt;a')}${tag('&gt;')}t${tag('&lt;/a')}${tag('&gt;')}`],
    ['<br/>', `${tag('&lt;br')}${tag('/&gt;')}`],
    // the prefix and its colon in the namespace colour inside the tag element
    ['<rsm:CrossIndustryInvoice xmlns:rsm="urn:x" id=\'1\'>',
      `${tag(`&lt;${ns('rsm:')}CrossIndustryInvoice`)} ${ns('xmlns:rsm')}=${val('&quot;urn:x&quot;')} ${attr('id')}=${val('&#39;1&#39;')}${tag('&gt;')}`],
    ['</rsm:X>', `${tag(`&lt;/${ns('rsm:')}X`)}${tag('&gt;')}`],
    // ">" inside a quoted value does not end the tag; blanks around "=" stay uncoloured
    ['<a b = "x>y">z', `${tag('&lt;a')} ${attr('b')} = ${val('&quot;x&gt;y&quot;')}${tag('&gt;')}z`],
    // unquoted values and stray characters are copied without colour
    ['<a b=c d "e">', `${tag('&lt;a')} b=c d &quot;e&quot;${tag('&gt;')}`],
    ['<?xml version="1.0"?>', pi('&lt;?xml version=&quot;1.0&quot;?&gt;')],
    ['<!DOCTYPE x>', pi('&lt;!DOCTYPE x&gt;')],
    ['<![CDATA[<b>&]]>', '&lt;![CDATA[&lt;b&gt;&amp;]]&gt;'],
    // entity references are shown as written
    ['a&amp;b', 'a&amp;amp;b'],
    // no tag shape: "<" with a blank, a tag cut off by the end of the text
    ['x < y', 'x &lt; y'],
    ['<a b="1"', '&lt;a b=&quot;1&quot;'],
    ['<>', '&lt;&gt;'],
  ];
  for (const [input, want] of cases) assert.equal(x.highlightXml(input), want, input);
});

test('colouring never crosses a line break: comments and values line by line', () => {
  assert.equal(x.highlightXml('<!-- a\nb\nc -->'), `${com('&lt;!-- a')}\n${com('b')}\n${com('c --&gt;')}`);
  // unterminated: coloured to the end of the text
  assert.equal(x.highlightXml('<a/>\n<!-- open\nend'), `${tag('&lt;a')}${tag('/&gt;')}\n${com('&lt;!-- open')}\n${com('end')}`);
  assert.equal(x.highlightXml('<?pi\n\nx'), `${pi('&lt;?pi')}\n\n${pi('x')}`);
  assert.equal(x.highlightXml('<a\n  b="1\n2">'), `${tag('&lt;a')}\n  ${attr('b')}=${val('&quot;1')}\n${val('2&quot;')}${tag('&gt;')}`);
});

test('a text longer than MAX_HL is only escaped', () => {
  const at = '<a>' + 'x'.repeat(x.MAX_HL - 7) + '</a>';
  assert.equal(at.length, x.MAX_HL);
  assert.match(x.highlightXml(at), /^<span class="x-tag">/);
  const over = at + '<';
  assert.equal(over.length, 3_000_001);
  const out = x.highlightXml(over);
  assert.ok(!out.includes('<span'));
  assert.equal(out.slice(0, 9), '&lt;a&gt;');
});

test('layout: CR LF and lone CR count as LF; long lines are cut into pieces', () => {
  const lf = x.xmlLayout('<a>\n<b/>\n</a>');
  for (const t of ['<a>\r\n<b/>\r\n</a>', '<a>\r<b/>\r</a>']) assert.deepEqual(x.xmlLayout(t), lf);
  assert.equal(lf.lines, 3);
  assert.equal(x.xmlLayout('a\n').lines, 2);
  assert.equal(x.xmlLayout('').lines, 1);
  assert.equal(x.lineNumbers(0, 3), '1\n2\n3');
  assert.equal(x.lineNumbers(199_999, 3), '200000');
  assert.equal(x.lineNumbers(200_000, 5), '');

  // 450 short lines, one line of 50,000 characters, one more short line
  const long = '<v k="' + 'x'.repeat(49_990) + '"/>';
  const text = Array.from({ length: 450 }, (_, i) => `<l n="${i}"/>`).join('\n') + '\n' + long + '\nend';
  const { lines, units } = x.xmlLayout(text);
  assert.equal(lines, 452);
  assert.deepEqual(units.map((u) => [u.kind, u.first, u.count ?? u.pieces.length]),
    [['lines', 0, 200], ['lines', 200, 200], ['lines', 400, 50], ['long', 450, 7], ['lines', 451, 1]]);
  // each run ends in a line break, so that its last line, even an empty one, takes its height
  assert.ok(units[0].markup.endsWith('\n') && units[0].markup.split('\n').length === 201);
  // the pieces together show the line; each piece stands on its own; text
  // without a tag is cut at twice the piece size
  const pieces = units[3].pieces;
  assert.equal(pieces.map((p) => x.markupTexts(p.markup).join('')).join(''), long);
  assert.deepEqual(pieces.slice(0, -1).map((p) => p.chars), Array(6).fill(8192));
  for (const p of pieces) assert.equal((p.markup.match(/<span/g) || []).length, (p.markup.match(/<\/span>/g) || []).length);
});

test('a long line with tags is cut only before a tag, so its text nodes stay whole', () => {
  const line = '<a>' + '<b c="1">x&amp;y</b>'.repeat(3000) + '</a>';
  const m = x.highlightXml(line);
  const pieces = x.cutLine(m, 4096);
  assert.ok(pieces.length > 10);
  assert.deepEqual(pieces.flatMap((p) => x.markupTexts(p)), x.markupTexts(m));
  for (const p of pieces.slice(0, -1)) assert.ok(x.markupTexts(p).join('').length >= 4096);
  assert.deepEqual(x.xmlLayout(line).units.map((u) => u.kind), ['long']);
});

test('hits: case-insensitive, without overlap, capped, mapped back when lower case is longer', () => {
  assert.deepEqual(x.findHits('Invoice INVOICE invoice', 'invoice').length, 3);
  assert.deepEqual(x.findHits('aaaa', 'aa'), [[0, 2], [2, 4]]);
  assert.equal(x.findHits('ab '.repeat(6000), 'ab').length, 5000);
  assert.equal(x.findHits('ab '.repeat(6000), 'ab', 12).length, 12);
  // "İ" lower-cases to two characters
  assert.deepEqual(x.findHits('İİab', 'ab'), [[2, 4]]);
  assert.deepEqual(x.findHits('xİy', 'i̇y'), [[1, 3]]);
  // the texts of the text nodes the markup makes
  assert.deepEqual(x.markupTexts(x.highlightXml('<a:b c="1">t &amp; u</a:b>\n')),
    ['<', 'a:', 'b', ' ', 'c', '=', '"1"', '>', 't &amp; u', '</', 'a:', 'b', '>', '\n']);
});

test('every character of the source is shown unchanged, whatever the text', () => {
  const shown = (t) => x.xmlLayout(t).units.map((u) => (u.kind === 'lines'
    ? x.markupTexts(u.markup).join('').slice(0, -1)
    : u.pieces.map((p) => x.markupTexts(p.markup).join('')).join(''))).join('\n');
  const bits = ['<', '>', '/', '!', '--', '?', '<![CDATA[', ']]>', '"', "'", '=', ' ', '\n', '\r\n', 'a', 'xmlns', ':', '&amp;', '&', ';', 'ä', '\t'];
  let seed = 7;
  const rnd = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
  const texts = ['', '\n', '<', '<!--', '<a b="\n"/>', '<a b=\'x"y\'>"</a>'];
  for (let k = 0; k < 400; k++) texts.push(Array.from({ length: 1 + rnd(120) }, () => bits[rnd(bits.length)]).join(''));
  // long lines with and without tags, cut into pieces
  const mixed = '<r>' + Array.from({ length: 15_000 }, () => bits[rnd(bits.length)].replace(/\r?\n/, ' ')).join('') + '</r>';
  assert.ok(x.xmlLayout(mixed).units.some((u) => u.kind === 'long'));
  texts.push(mixed);
  texts.push('<b>' + 'QUJD'.repeat(20_000) + '</b>\n<c/>');
  for (const t of texts) assert.equal(shown(t), t.replace(/\r\n?/g, '\n'), JSON.stringify(t.slice(0, 80)));
});
