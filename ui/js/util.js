// Front-end utilities: the bridge to the program, escaping and markup,
// code lists, German number and date formats, icons, notices, dialogs, menus.

const T = globalThis.__LORVA__;

// Every back-end call of the page goes through here. Rejects with the
// program's German message text.
export function invoke(cmd, args, options) {
  return T.core.invoke(cmd, args, options);
}
export function listen(event, handler) {
  return T.event.listen(event, handler);
}
export function setWindowTitle(t) {
  return T.window.getCurrentWindow().setTitle(t);
}

// ---- escaping and DOM -------------------------------------------------------

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function esc(s) {
  if (s === null || s === undefined) return '';
  return String(s).replace(/[&<>"']/g, (c) => ESC[c]);
}

// Markup that is already safe (built by `html`, `icon` or a format).
export class Safe {
  constructor(text) {
    this.text = text;
  }
  toString() {
    return this.text;
  }
}
export const raw = (s) => new Safe(String(s ?? ''));

function part(v) {
  if (v instanceof Safe) return v.text;
  if (Array.isArray(v)) return v.map(part).join('');
  if (v === null || v === undefined || v === false) return '';
  return esc(v);
}

// Tagged template for markup: every value is escaped unless it is `Safe`
// (nested `html`, `icon`, the formats); arrays are joined. So a value from an
// invoice, a file name or a mail can never become markup by accident.
export function html(strings, ...values) {
  let out = strings[0];
  for (let i = 0; i < values.length; i++) out += part(values[i]) + strings[i + 1];
  return new Safe(out);
}

export const $ = (sel, root = document) => root.querySelector(sel);
export const $$ = (sel, root = document) => [...root.querySelectorAll(sel)];

export function h(markup) {
  const t = document.createElement('template');
  t.innerHTML = String(markup).trim();
  return t.content.firstElementChild;
}

// ---- code lists -------------------------------------------------------------

export const CL = { bt: {}, typeCodes: {}, paymentMeans: {}, vatCategories: {}, units: {}, eas: {}, countries: {} };
export function setCodeLists(c) {
  for (const k of Object.keys(CL)) if (c && c[k]) CL[k] = c[k];
}
const named = (list, c) => (c ? list[c] || c : '');
export const btLabel = (bt) => CL.bt[bt] || '';
export const countryName = (c) => named(CL.countries, c);
export const unitName = (u) => named(CL.units, u);
export const vatName = (c) => named(CL.vatCategories, c);
export const pmName = (c) => (c ? CL.paymentMeans[c] || 'Code ' + c : '');
export const typeName = (c) => (c ? CL.typeCodes[c] || 'Dokumentart ' + c : 'Rechnung');

// ---- formats ------------------------------------------------------------------
// Each answers markup (Safe) that a template takes as it is: the German form of
// a value, its characters from outside escaped.

function numText(s, minFrac, maxFrac) {
  if (s === null || s === undefined || s === '') return '';
  const t = String(s).trim();
  const m = /^([+-]?)(\d*)(?:\.(\d*))?$/.exec(t);
  if (!m) return esc(t);
  const neg = m[1] === '-';
  let int = m[2].replace(/^0+/, '') || '0';
  let frac = m[3] || '';
  if (frac.length > maxFrac && /^0*$/.test(frac.slice(maxFrac))) frac = frac.slice(0, maxFrac);
  while (frac.length > minFrac && frac.endsWith('0')) frac = frac.slice(0, -1);
  while (frac.length < minFrac) frac += '0';
  int = int.replace(/\B(?=(\d{3})+$)/g, '.');
  return (neg ? '\u2212' : '') + int + (frac ? ',' + frac : '');
}
export const fmtNum = (s, minFrac = 2, maxFrac = 4) => new Safe(numText(s, minFrac, maxFrac));

const SYM = { EUR: '€', USD: '$', GBP: '£', CHF: 'CHF', JPY: '¥' };
const symText = (c) => (c ? SYM[c] || esc(c) : '');
export const curSym = (c) => new Safe(symText(c));
export function fmtAmt(s, cur, minFrac = 2) {
  if (s === null || s === undefined || s === '') return new Safe('');
  const n = numText(s, minFrac, 6);
  return new Safe(cur ? n + ' ' + symText(cur) : n);
}
export const fmtQty = (s) => fmtNum(s, 0, 6);
export const fmtPct = (s) => new Safe(s === null || s === undefined || s === '' ? '' : numText(s, 0, 4) + ' %');
export const isNeg = (s) =>
  String(s ?? '')
    .trim()
    .startsWith('-');

export function fmtDate(s) {
  if (s === null || s === undefined || s === '') return new Safe('');
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(s));
  return new Safe(m ? `${m[3]}.${m[2]}.${m[1]}` : esc(s));
}

function tenth(x) {
  return (Math.round(x * 10) / 10).toFixed(1).replace('.', ',');
}
function sizeText(n) {
  if (n === null || n === undefined) return '';
  if (n < 1024) return n + ' B';
  if (n < 1048576) return tenth(n / 1024) + ' KB';
  return tenth(n / 1048576) + ' MB';
}
export const fmtSize = (n) => new Safe(esc(sizeText(n)));

// An IBAN in groups of four; anything else as it stands.
export function fmtIban(s) {
  if (!s) return new Safe('');
  const t = String(s).replace(/\s+/g, '');
  if (!/^[A-Za-z]{2}\d{2}[A-Za-z0-9]+$/.test(t)) return new Safe(esc(s));
  return new Safe(t.match(/.{1,4}/g).join(' '));
}

// ---- zoom -------------------------------------------------------------------

export const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
// A zoom factor as the zoom controls show it.
export const zoomText = (z) => Math.round(z * 100) + ' %';

// ---- icons ------------------------------------------------------------------

const P = {
  open: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  file: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/>',
  fileText: '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 13h6M9 17h6"/>',
  code: '<path d="m8 8-4 4 4 4M16 8l4 4-4 4M14 5l-4 14"/>',
  split: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M12 4v16"/>',
  check: '<path d="m5 12 5 5 9-10"/>',
  checkCircle: '<circle cx="12" cy="12" r="9"/><path d="m8 12 3 3 5-6"/>',
  sliders:
    '<path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0"/><circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
  shield: '<path d="M12 3 5 6v6c0 4.5 3 7.5 7 9 4-1.5 7-4.5 7-9V6z"/>',
  alert: '<path d="M12 4 2.5 20h19z"/><path d="M12 10v4M12 17.5v.01"/>',
  error: '<circle cx="12" cy="12" r="9"/><path d="m9 9 6 6M15 9l-6 6"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>',
  x: '<path d="M6 6l12 12M18 6 6 18"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  print:
    '<path d="M7 9V3h10v6M7 17H5a2 2 0 0 1-2-2v-4a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v4a2 2 0 0 1-2 2h-2"/><rect x="7" y="14" width="10" height="7"/>',
  download: '<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>',
  save: '<path d="M5 3h11l3 3v13a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/><path d="M7 3v5h8V3M7 21v-7h10v7"/>',
  zoomIn: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4M8 11h6M11 8v6"/>',
  zoomOut: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4M8 11h6"/>',
  fit: '<path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"/>',
  search: '<circle cx="11" cy="11" r="7"/><path d="m20 20-4-4"/>',
  mail: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="m3 7 9 6 9-6"/>',
  paperclip: '<path d="m20 11-8.5 8.5a5 5 0 0 1-7-7L13 4a3.5 3.5 0 0 1 5 5l-8.5 8.5a2 2 0 0 1-3-3L14 7"/>',
  table: '<rect x="3" y="4" width="18" height="16" rx="2"/><path d="M3 10h18M3 15h18M9 4v16"/>',
  cpu: '<rect x="6" y="6" width="12" height="12" rx="2"/><path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4"/>',
  compare: '<path d="M4 8h15l-4-4M20 16H5l4 4"/>',
  receipt:
    '<path d="M5 3l2 1.5L9 3l2 1.5L13 3l2 1.5L17 3l2 1.5V21l-2-1.5-2 1.5-2-1.5-2 1.5-2-1.5L7 21l-2-1.5z"/><path d="M9 9h6M9 13h6"/>',
  sun: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>',
  moon: '<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>',
  menu: '<path d="M4 6h16M4 12h16M4 18h16"/>',
  more: '<circle cx="12" cy="5" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="12" cy="19" r="1"/>',
  external: '<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>',
  folder: '<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/>',
  copy: '<rect x="9" y="9" width="11" height="11" rx="2"/><path d="M5 15V5a1 1 0 0 1 1-1h9"/>',
  eye: '<path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
  link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
  upload: '<path d="M12 16V4M7 9l5-5 5 5M5 20h14"/>',
  layers: '<path d="m12 3 9 5-9 5-9-5z"/><path d="m3 13 9 5 9-5"/>',
  help: '<circle cx="12" cy="12" r="9"/><path d="M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.7M12 17v.01"/>',
  building: '<path d="M4 21V5l8-2v18M12 8h8v13M8 8v.01M8 12v.01M8 16v.01M16 12v.01M16 16v.01M2 21h20"/>',
  home: '<path d="m3 11 9-7 9 7M5 10v10h5v-6h4v6h5V10"/>',
  sparkle:
    '<path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8z"/><path d="M19 17l.7 2 2 .7-2 .7-.7 2-.7-2-2-.7 2-.7z"/>',
  bt: '<path d="M6 5h12M12 5v12M8 19h8"/>',
  update: '<path d="M12 4v11M7 10l5 5 5-5M5 20h14"/>',
};
export function icon(name, cls = '') {
  return new Safe(
    `<svg class="i${cls ? ' ' + cls : ''}" viewBox="0 0 24 24" aria-hidden="true">${P[name] || ''}</svg>`,
  );
}

// ---- notices, dialogs, menus ------------------------------------------------

export function toast(msg, kind = '', action) {
  const box = document.getElementById('toasts');
  const el = h(
    html`<div class="toast ${kind}" role="status">${icon(kind === 'error' ? 'error' : kind === 'ok' ? 'checkCircle' : 'info')}<span>${msg}</span></div>`,
  );
  if (action) {
    const b = h(html`<button class="btn sm">${action.label}</button>`);
    b.addEventListener('click', () => {
      el.remove();
      action.run();
    });
    el.append(b);
  }
  box.append(el);
  setTimeout(() => el.remove(), kind === 'error' ? 9000 : 5000);
  return el;
}

export function modal({ title, text, iconName = 'info', body = null, buttons = [], wide = false, onOpen } = {}) {
  return new Promise((resolve) => {
    const back = h(html`<div class="modal-back" role="dialog" aria-modal="true">
      <div class="modal${wide ? ' wide' : ''}">
        <div class="modal-h"><div class="mi">${icon(iconName, 'lg')}</div><div><h2>${title}</h2>${text ? html`<p>${text}</p>` : ''}</div></div>
        <div class="modal-b"></div><div class="modal-f"></div>
      </div></div>`);
    const b = $('.modal-b', back);
    if (typeof body === 'string' || body instanceof Safe) b.innerHTML = String(body);
    else if (body instanceof Element) b.append(body);
    if (!body) b.remove();
    let done = false;
    const onKey = (e) => {
      // Only the topmost of stacked dialogs answers Escape.
      if (e.key === 'Escape' && back === $$('.modal-back').pop()) {
        e.stopPropagation();
        e.preventDefault();
        close(null);
      }
    };
    function close(v) {
      if (done) return;
      done = true;
      document.removeEventListener('keydown', onKey, true);
      back.remove();
      resolve(v);
    }
    back.close = close;
    for (const spec of buttons) {
      const btn = h(
        html`<button class="btn ${spec.cls || ''}">${spec.icon ? icon(spec.icon) : ''}<span>${spec.label}</span></button>`,
      );
      btn.addEventListener('click', async () => {
        if (!spec.run) return close(spec.value);
        const r = await spec.run(back, btn);
        if (r === false) return;
        close(r === undefined ? spec.value : r);
      });
      $('.modal-f', back).append(btn);
    }
    back.addEventListener('mousedown', (e) => {
      if (e.target === back) close(null);
    });
    document.addEventListener('keydown', onKey, true);
    document.body.append(back);
    if (onOpen) onOpen(back, close);
    const f = $('input, select, textarea', back) || $('button.primary', back) || $('button', back);
    if (f) f.focus();
  });
}

let openMenus = [];
export function closeMenus() {
  for (const m of openMenus) {
    m.el.remove();
    document.removeEventListener('mousedown', m.outside, true);
  }
  openMenus = [];
}
export function menu(anchor, items) {
  closeMenus();
  const el = h('<div class="menu" role="menu"></div>');
  for (const it of items) {
    if (it === '-') {
      el.append(document.createElement('hr'));
      continue;
    }
    const b = h(
      html`<button role="menuitem">${icon(it.icon || 'file')}<span>${it.label}</span>${it.kbd ? html`<span class="kbd">${it.kbd}</span>` : ''}</button>`,
    );
    b.disabled = !!it.disabled;
    b.addEventListener('click', () => {
      closeMenus();
      it.run && it.run();
    });
    el.append(b);
  }
  document.body.append(el);
  const r = anchor.getBoundingClientRect();
  const w = el.offsetWidth;
  el.style.top = r.bottom + 6 + 'px';
  el.style.left = Math.max(8, Math.min(window.innerWidth - w - 8, r.right - w)) + 'px';
  const entry = {
    el,
    outside: (e) => {
      if (!el.contains(e.target)) closeMenus();
    },
  };
  openMenus.push(entry);
  setTimeout(() => {
    if (openMenus.includes(entry)) document.addEventListener('mousedown', entry.outside, true);
  }, 0);
  return el;
}

export async function copyText(t) {
  try {
    await navigator.clipboard.writeText(t);
    toast('In die Zwischenablage kopiert.', 'ok');
  } catch {
    toast('Kopieren nicht möglich.', 'error');
  }
}

export function debounce(fn, ms) {
  let timer;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => fn(...args), ms);
  };
}

// The last part of a path, either separator.
export const fileName = (p) =>
  String(p || '')
    .split(/[\\/]/)
    .pop();

// The text of a rejection or exception, for a toast or a log line.
export const errText = (e) => String((e && e.message) || e);
