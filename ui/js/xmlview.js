// The XML view: the source text with line numbers and syntax colouring, and
// finding text in it. It works on the text alone and never parses the XML, so
// a broken document shows as far as it goes.
//
// Rendering is lazy. The colouring runs once over the whole text; its markup
// is cut into units that are put into the page only when they come near the
// visible area: runs of up to CHUNK lines, and, for a line longer than LONG
// characters (a base64 attachment in one element), pieces of PIECE to twice
// PIECE characters side by side in that line. A unit not yet in the page is
// an empty box of its size, so the scroll bars and the line numbers are right
// from the start. The search counts the hits of such units from their markup
// and marks them when the unit arrives.
import { esc } from './util.js';

export const MAX_HL = 3_000_000;
export const MAX_LINE_NUMBERS = 200_000;
export const MAX_HITS = 5000;
const CHUNK = 200;
const LONG = 20_000;
const PIECE = 4096;
// How far beyond the visible area units are put into the page, in pixels.
const NEAR_Y = 1500;
const NEAR_X = 3000;

// ---- colouring ----------------------------------------------------------------

// Coloured text never crosses a line break: each line of it gets its own span,
// so the markup can be cut at any line break.
function wrap(cls, s) {
  if (s.indexOf('\n') < 0) return s ? `<span class="${cls}">${esc(s)}</span>` : '';
  return s
    .split('\n')
    .map((p) => (p ? `<span class="${cls}">${esc(p)}</span>` : ''))
    .join('\n');
}

const isWs = (c) => c === ' ' || c === '\n' || c === '\t' || c === '\r';
// Characters that end an attribute name.
const NAME_STOP = new Set([' ', '\n', '\t', '\r', '=', '"', "'", '<', '>', '/']);

function tagRest(rest) {
  let out = '';
  let k = 0;
  const n = rest.length;
  while (k < n) {
    let m = k;
    while (m < n && !NAME_STOP.has(rest[m])) m++;
    if (m === k) {
      out += esc(rest[k]);
      k++;
      continue;
    }
    // name, optional blanks, "=", optional blanks, quoted value
    let p = m;
    while (p < n && isWs(rest[p])) p++;
    let ok = rest[p] === '=';
    let q = p + 1;
    if (ok) {
      while (q < n && isWs(rest[q])) q++;
      ok = rest[q] === '"' || rest[q] === "'";
    }
    const close = ok ? rest.indexOf(rest[q], q + 1) : -1;
    if (close < 0) {
      // Every later start inside this name would fail the same way.
      out += esc(rest.slice(k, m));
      k = m;
      continue;
    }
    const name = rest.slice(k, m);
    out +=
      wrap(name.startsWith('xmlns') ? 'x-ns' : 'x-attr', name) +
      esc(rest.slice(m, q)) +
      wrap('x-val', rest.slice(q, close + 1));
    k = close + 1;
  }
  return out;
}

function tagMarkup(s) {
  const n = s.length;
  if (n < 3 || s[n - 1] !== '>') return esc(s);
  let p = 1;
  if (s[p] === '/') p++;
  const start = p;
  while (p < n - 1 && !isWs(s[p]) && s[p] !== '/' && s[p] !== '>') p++;
  if (p === start) return esc(s);
  const name = s.slice(start, p);
  let body = s.slice(p, n - 1);
  let tail = '&gt;';
  if (body.endsWith('/')) {
    body = body.slice(0, -1);
    tail = '/&gt;';
  }
  const colon = name.indexOf(':');
  const shownName =
    colon >= 0 ? `<span class="x-ns">${esc(name.slice(0, colon + 1))}</span>${esc(name.slice(colon + 1))}` : esc(name);
  return `<span class="x-tag">&lt;${start === 2 ? '/' : ''}${shownName}</span>${tagRest(body)}<span class="x-tag">${tail}</span>`;
}

// End of the construct that begins at `from` with `open`: just after the next
// `close`, or the end of the text.
function through(text, from, close) {
  const e = text.indexOf(close, from);
  return e < 0 ? text.length : e + close.length;
}

// The end of a tag: the first ">" outside quotes, else the end of the text.
function tagEnd(text, lt) {
  let quote = '';
  for (let j = lt + 1; j < text.length; j++) {
    const c = text[j];
    if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === '>') return j + 1;
  }
  return text.length;
}

// The coloured, escaped markup of `text`, in one pass with plain string
// searches; longer than MAX_HL, the text is only escaped.
export function highlightXml(text) {
  text = String(text ?? '');
  if (text.length > MAX_HL) return esc(text);
  let out = '';
  let i = 0;
  const n = text.length;
  while (i < n) {
    const lt = text.indexOf('<', i);
    if (lt < 0) {
      out += esc(text.slice(i));
      break;
    }
    if (lt > i) out += esc(text.slice(i, lt));
    let e;
    if (text.startsWith('<!--', lt)) {
      e = through(text, lt + 4, '-->');
      out += wrap('x-com', text.slice(lt, e));
    } else if (text.startsWith('<?', lt)) {
      e = through(text, lt + 2, '?>');
      out += wrap('x-pi', text.slice(lt, e));
    } else if (text.startsWith('<![CDATA[', lt)) {
      e = through(text, lt + 9, ']]>');
      out += esc(text.slice(lt, e));
    } else if (text.startsWith('<!', lt)) {
      e = through(text, lt + 2, '>');
      out += wrap('x-pi', text.slice(lt, e));
    } else {
      e = tagEnd(text, lt);
      out += tagMarkup(text.slice(lt, e));
    }
    i = e;
  }
  return out;
}

// ---- layout -----------------------------------------------------------------

export const normalizeEol = (text) => String(text ?? '').replace(/\r\n?/g, '\n');

// Number of characters a piece of our markup shows: tags count nothing,
// entities one (our tags hold no "&").
function shownLength(m) {
  let len = m.length;
  for (let i = m.indexOf('<'); i >= 0; i = m.indexOf('<', i)) {
    const e = m.indexOf('>', i) + 1;
    len -= e - i;
    i = e;
  }
  for (let i = m.indexOf('&'); i >= 0; i = m.indexOf('&', i)) {
    const e = m.indexOf(';', i) + 1;
    len -= e - i - 1;
    i = e;
  }
  return len;
}

// Position of the next "<" or "&" at or after i, found with indexOf and
// remembered until passed, so that long plain runs are scanned once.
function nextSpecial(m) {
  let lt = -1;
  let amp = -1;
  return (i) => {
    if (lt !== Infinity && lt < i) {
      lt = m.indexOf('<', i);
      if (lt < 0) lt = Infinity;
    }
    if (amp !== Infinity && amp < i) {
      amp = m.indexOf('&', i);
      if (amp < 0) amp = Infinity;
    }
    return Math.min(lt, amp, m.length);
  };
}

// Cuts the markup of one long line into pieces of at least `size` shown
// characters, each cut made before a tag, where a text node ends anyway, so
// that the search finds the same hits; only text without a tag for twice
// `size` characters (a base64 attachment) is cut inside. Spans open at a
// cut are closed and opened again.
export function cutLine(m, size) {
  const next = nextSpecial(m);
  const pieces = [];
  const open = [];
  let cur = '';
  let len = 0;
  const cut = () => {
    pieces.push(cur + '</span>'.repeat(open.length));
    cur = open.join('');
    len = 0;
  };
  for (let i = 0; i < m.length;) {
    const c = m[i];
    if (c === '<') {
      if (len >= size) cut();
      const e = m.indexOf('>', i) + 1;
      const t = m.slice(i, e);
      if (t[1] === '/') open.pop();
      else open.push(t);
      cur += t;
      i = e;
      continue;
    }
    if (c === '&') {
      const e = m.indexOf(';', i) + 1;
      cur += m.slice(i, e);
      i = e;
      len++;
    } else {
      // a run of plain characters, up to the next tag or entity, or the hard cut
      const e = Math.min(next(i), i + 2 * size - len);
      cur += m.slice(i, e);
      len += e - i;
      i = e;
    }
    if (len >= 2 * size) cut();
  }
  if (len || !pieces.length) pieces.push(cur + '</span>'.repeat(open.length));
  return pieces;
}

// The units of a text: {kind: 'lines', first, count, markup} for runs of
// ordinary lines, {kind: 'long', first, pieces: [{markup, chars}]} for a long
// line. `lines` is the line count after CR LF and lone CR became LF.
export function xmlLayout(text) {
  const m = highlightXml(normalizeEol(text));
  // Runs are cut out of the markup by the positions of its line breaks,
  // without an array of all lines.
  const units = [];
  let runStart = 0;
  let runFirst = 0;
  let line = 0;
  const flush = (end) => {
    if (line > runFirst)
      units.push({ kind: 'lines', first: runFirst, count: line - runFirst, markup: m.slice(runStart, end) + '\n' });
  };
  for (let start = 0; ; line++) {
    let end = m.indexOf('\n', start);
    if (end < 0) end = m.length;
    if (end - start > LONG && shownLength(m.slice(start, end)) > LONG) {
      flush(start - 1);
      const pieces = cutLine(m.slice(start, end), PIECE).map((p) => ({ markup: p, chars: shownLength(p) }));
      units.push({ kind: 'long', first: line, pieces });
      runStart = end + 1;
      runFirst = line + 1;
    } else if (line - runFirst === CHUNK) {
      flush(start - 1);
      runStart = start;
      runFirst = line;
    }
    if (end === m.length) break;
    start = end + 1;
  }
  line++;
  flush(m.length);
  return { lines: line, units };
}

// The numbers of `count` lines from line `first` (0-based), one per line;
// none beyond MAX_LINE_NUMBERS.
export function lineNumbers(first, count) {
  const n = Math.max(0, Math.min(first + count, MAX_LINE_NUMBERS) - first);
  const out = new Array(n);
  for (let i = 0; i < n; i++) out[i] = first + i + 1;
  return out.join('\n');
}

// ---- search -----------------------------------------------------------------

// Hits of `term` (lower case) in `s`, left to right without overlap, at most
// `cap`: [start, end] offsets in `s`. Lower-casing may change a character's
// length (İ); then the offsets are mapped back character by character.
export function findHits(s, term, cap = MAX_HITS) {
  const hits = [];
  if (!term || cap <= 0) return hits;
  const low = s.toLowerCase();
  let map = null;
  if (low.length !== s.length) {
    map = [];
    for (let i = 0; i < s.length; i++) {
      const l = s[i].toLowerCase().length;
      for (let k = 0; k < l; k++) map.push(i);
    }
    map.push(s.length);
  }
  let from = 0;
  while (hits.length < cap) {
    const at = low.indexOf(term, from);
    if (at < 0) break;
    from = at + term.length;
    hits.push(map ? [map[at], map[from - 1] + 1] : [at, from]);
  }
  return hits;
}

const ENT = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'" };
// The texts of the text nodes that our markup makes, in order.
export function markupTexts(m) {
  const next = nextSpecial(m);
  const out = [];
  let cur = '';
  for (let i = 0; i < m.length;) {
    const c = m[i];
    if (c === '<') {
      if (cur) {
        out.push(cur);
        cur = '';
      }
      i = m.indexOf('>', i) + 1;
    } else if (c === '&') {
      const e = m.indexOf(';', i);
      cur += ENT[m.slice(i + 1, e)] ?? m.slice(i, e + 1);
      i = e + 1;
    } else {
      const e = next(i);
      cur += m.slice(i, e);
      i = e;
    }
  }
  if (cur) out.push(cur);
  return out;
}

function countIn(markup, term, cap) {
  let n = 0;
  for (const t of markupTexts(markup)) {
    if (n >= cap) break;
    n += findHits(t, term, cap - n).length;
  }
  return n;
}

// Wraps the first `cap` hits below `el` in marks; returns their number.
function markIn(el, term, cap) {
  let n = 0;
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  const nodes = [];
  for (let t = walker.nextNode(); t; t = walker.nextNode()) nodes.push(t);
  for (const node of nodes) {
    if (n >= cap) break;
    const hits = findHits(node.data, term, cap - n);
    for (let k = hits.length - 1; k >= 0; k--) {
      const [a, b] = hits[k];
      const hit = node.splitText(a);
      hit.splitText(b - a);
      const mark = document.createElement('mark');
      mark.className = 'find';
      hit.replaceWith(mark);
      mark.append(hit);
    }
    n += hits.length;
  }
  return n;
}

function unmark(el) {
  const marks = el.querySelectorAll('mark.find');
  if (!marks.length) return;
  for (const m of marks) m.replaceWith(...m.childNodes);
  el.normalize();
}

// ---- the view ---------------------------------------------------------------

// State of a rendered view, kept on its source block.
const views = new WeakMap();

function fill(v, u) {
  if (u.el.dataset.ready) return;
  u.el.dataset.ready = '1';
  if (u.num) u.num.textContent = lineNumbers(u.first, u.count);
  u.el.innerHTML = u.markup;
  u.markup = '';
  u.el.style.width = u.el.style.height = '';
  v.observer.unobserve(u.el);
  if (--v.pending === 0) v.observer.disconnect();
  if (v.term && u.hits) markIn(u.el, v.term, u.hits);
}

// Puts the units near the visible area into the page at once, so that the
// first frame shows text; the observer takes over from there. All sizes are
// read before the first unit is filled.
function fillNear(v, root, container) {
  if (!container.getClientRects().length) return;
  const r = root ? root.getBoundingClientRect() : { top: 0, left: 0, bottom: innerHeight, right: innerWidth };
  const near = v.units.filter((u) => {
    const b = u.el.getBoundingClientRect();
    return (
      b.bottom >= r.top - NEAR_Y &&
      b.top <= r.bottom + NEAR_Y &&
      b.right >= r.left - NEAR_X &&
      b.left <= r.right + NEAR_X
    );
  });
  for (const u of near) fill(v, u);
}

// Replaces the content of `container` with the source view of `text`.
export function renderXml(container, text) {
  const old = container.querySelector('.xml-src');
  if (old && views.has(old)) views.get(old).observer.disconnect();
  const layout = xmlLayout(text);
  const wrapEl = document.createElement('div');
  wrapEl.className = 'code-wrap';
  // The line numbers come in the same runs as the lines, each written when
  // its run is.
  const nums = document.createElement('pre');
  nums.className = 'code ln';
  nums.setAttribute('aria-hidden', 'true');
  const src = document.createElement('pre');
  src.className = 'code xml-src';
  src.tabIndex = 0;
  const units = [];
  for (const u of layout.units) {
    const num = document.createElement('div');
    num.className = 'xml-chunk';
    nums.append(num);
    if (u.kind === 'lines') {
      const el = document.createElement('div');
      el.className = 'xml-chunk';
      el.style.height = num.style.height = `calc(${u.count} * var(--xml-lh))`;
      units.push({ el, markup: u.markup, num, first: u.first, count: u.count });
      src.append(el);
    } else {
      num.textContent = lineNumbers(u.first, 1);
      num.style.height = 'var(--xml-lh)';
      const line = document.createElement('div');
      line.className = 'xml-long';
      for (const p of u.pieces) {
        const el = document.createElement('span');
        el.className = 'xml-piece';
        el.style.width = p.chars + 'ch';
        units.push({ el, markup: p.markup });
        line.append(el);
      }
      src.append(line);
    }
  }
  wrapEl.append(nums, src);
  container.replaceChildren(wrapEl);
  const v = { units, term: '', total: 0, observer: null, pending: units.length };
  views.set(src, v);
  units.forEach((u, i) => {
    u.el.dataset.unit = i;
  });
  // The nearest scrolling ancestor decides what is near the visible area.
  let root = container;
  while (root && root !== document.body) {
    const o = getComputedStyle(root).overflowY;
    if (o === 'auto' || o === 'scroll') break;
    root = root.parentElement;
  }
  if (root === document.body) root = null;
  v.observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) if (e.isIntersecting) fill(v, units[Number(e.target.dataset.unit)]);
    },
    { root, rootMargin: `${NEAR_Y}px ${NEAR_X}px` },
  );
  for (const u of units) v.observer.observe(u.el);
  fillNear(v, root, container);
  return src;
}

// Marks the hits of `term` in the source block below `container` and answers
// their number: at most MAX_HITS, none for a term shorter than two characters.
// A hit lies within one text node: it does not cross a colour boundary.
export function searchXml(container, term) {
  const src = container.querySelector('.xml-src');
  if (!src) return 0;
  const v = views.get(src);
  if (!v) {
    // A block that renderXml did not make: search it as it stands.
    unmark(src);
    return term && term.length >= 2 ? markIn(src, term.toLowerCase(), MAX_HITS) : 0;
  }
  for (const u of v.units) if (u.el.dataset.ready) unmark(u.el);
  v.term = '';
  v.total = 0;
  for (const u of v.units) u.hits = 0;
  if (!term || term.length < 2) return 0;
  v.term = term.toLowerCase();
  let left = MAX_HITS;
  for (const u of v.units) {
    if (!left) break;
    u.hits = u.el.dataset.ready ? markIn(u.el, v.term, left) : countIn(u.markup, v.term, left);
    left -= u.hits;
  }
  v.total = MAX_HITS - left;
  return v.total;
}

// The mark of hit k (from 0, in document order) of the last search; its
// unit is put into the page first when it is not there yet.
export function xmlHitMark(container, k) {
  const src = container.querySelector('.xml-src');
  const v = src && views.get(src);
  if (!v) return (src && src.querySelectorAll('mark.find')[k]) || null;
  if (k < 0 || k >= v.total) return null;
  for (const u of v.units) {
    if (k < u.hits) {
      fill(v, u);
      return u.el.querySelectorAll('mark.find')[k] || null;
    }
    k -= u.hits;
  }
  return null;
}
