// The PDF viewer on pdf.js: opening PDF bytes, the page texts for the
// comparison with the XML, and a scrolling page view that draws only the pages
// near the visible area, with zoom, fit modes, a selectable text layer and the
// marking of the values the comparison found.
export { pageTexts } from './pagetexts.js';

const VENDOR = new URL('../vendor/pdfjs/', import.meta.url).href;

// pdf.js is half a megabyte of script: it is fetched and compiled when the
// first PDF needs it or when the page has gone idle after its start, not
// before the start page shows. Set once loaded; a document exists only then.
let pdfjs = null;
let loading = null;

// A worker started from its own address runs under the policy of that answer,
// and script files carry none; one started from a blob: address inherits the
// page's policy. So the parsing worker gets a blob: stub that imports pdf.js's
// worker, started together with pdf.js.
function workerPort() {
  const o = pdfjs.GlobalWorkerOptions;
  if (!o.workerPort) {
    const stub = new Blob([`import ${JSON.stringify(o.workerSrc)};\n`], { type: 'text/javascript' });
    o.workerPort = new Worker(URL.createObjectURL(stub), { type: 'module' });
  }
  return o.workerPort;
}

// pdf.js with its worker started; a failed load is tried again next time.
export function pdfjsReady() {
  if (!loading) {
    loading = import('../vendor/pdfjs/pdf.min.mjs')
      .then((m) => {
        m.GlobalWorkerOptions.workerSrc = VENDOR + 'pdf.worker.min.mjs';
        pdfjs = m;
        workerPort();
        return m;
      })
      .catch((e) => {
        loading = null;
        throw new Error('Die PDF-Anzeige ließ sich nicht laden.', { cause: e });
      });
  }
  return loading;
}

// Loads pdf.js and its worker once the page has shown its start and has a
// quiet moment, so that the first PDF opened finds them ready.
export function warmUpWhenIdle() {
  const idle = window.requestIdleCallback
    ? (f) => requestIdleCallback(f, { timeout: 3000 })
    : (f) => setTimeout(f, 1000);
  const start = () => idle(() => pdfjsReady().catch((e) => console.warn(e)));
  // Two frames after the load: the start page is on screen by then.
  const afterPaint = () => requestAnimationFrame(() => requestAnimationFrame(start));
  if (document.readyState === 'complete') afterPaint();
  else window.addEventListener('load', afterPaint, { once: true });
}

export const READABLE_SCALE = 1.15;
const LOOKAHEAD = 600;
const MEASURE_MAX = 200;
const DPR_MAX = 3;
const ZOOM_MIN = 0.25;
const ZOOM_MAX = 5;
const FIT_MIN = 0.3;
const FLASH_MS = 1700;
// pdf.js's own viewer stops at the same size: beyond it one canvas costs
// hundreds of megabytes (500 % at a pixel ratio of 3 would be 450 MB a page)
// and may fail to draw at all; the page is then drawn coarser and stretched.
const MAX_CANVAS_PIXELS = 2 ** 25;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// With pdf.js loaded the bytes go to its worker at once, before the caller's
// next task.
export function loadPdf(bytes) {
  return pdfjs ? openDoc(bytes) : pdfjsReady().then(() => openDoc(bytes));
}

// pdf.js has no switch for generated code any more; what keeps it (page and
// worker) from evaluating strings is the page's policy, which leaves out
// 'unsafe-eval'. PostScript functions then run in pdf.js's own interpreter or
// as WebAssembly, which the policy admits.
async function openDoc(bytes) {
  let doc;
  try {
    doc = await pdfjs.getDocument({
      data: bytes,
      cMapUrl: VENDOR + 'cmaps/',
      cMapPacked: true,
      standardFontDataUrl: VENDOR + 'standard_fonts/',
      wasmUrl: VENDOR + 'wasm/',
      iccUrl: VENDOR + 'iccs/',
      enableXfa: false,
      disableAutoFetch: true,
      useSystemFonts: false,
    }).promise;
  } catch (e) {
    throw new Error(openError(e), { cause: e });
  }
  // pdf.js 6 releases a document through its loading task only; the tabs
  // release theirs with doc.destroy().
  if (typeof doc.destroy !== 'function') doc.destroy = () => doc.loadingTask.destroy();
  return doc;
}

// pdf.js words its errors in English for developers; the user reads German.
function openError(e) {
  if (e instanceof pdfjs.PasswordException || (e && e.name === 'PasswordException'))
    return 'Die PDF ist mit einem Kennwort geschützt.';
  if (e instanceof pdfjs.InvalidPDFException || (e && e.name === 'InvalidPDFException'))
    return 'Der Aufbau der Datei ist kein gültiges PDF.';
  return 'Die PDF ließ sich nicht öffnen.';
}

// Lower case, no white space, every hyphen and dash (and the minus sign) as "-".
export const normText = (s) =>
  String(s ?? '')
    .toLowerCase()
    .replace(/\s+/gu, '')
    .replace(/[\u2010-\u2015\u2212]/gu, '-');

// A term that normalises to less than two characters would mark nearly every
// piece, so it is dropped after normalising as well.
export const hitTerms = (terms) =>
  (terms || [])
    .filter((t) => typeof t === 'string' && t.length >= 2)
    .map(normText)
    .filter((t) => t.length >= 2);

// A text piece matches when it holds a term, or when it is long enough (4) to
// be a meaningful part of one: values are often split over several pieces.
export function pieceMatches(text, terms) {
  const n = normText(text);
  if (n.length < 2) return false;
  return terms.some((t) => n.includes(t) || (n.length >= 4 && t.includes(n)));
}

const PIECES = '.textLayer span:not(.markedContent)';
const isCancel = (e) =>
  (pdfjs && e instanceof pdfjs.RenderingCancelledException) || (e && e.name === 'RenderingCancelledException');

function scrollParent(el) {
  for (let e = el; e && e !== document.body && e !== document.documentElement; e = e.parentElement) {
    const o = getComputedStyle(e).overflowY;
    if (o === 'auto' || o === 'scroll') return e;
  }
  return null;
}

export class PdfViewer {
  constructor(container, onZoom) {
    this.el = container;
    this.onZoom = onZoom || (() => {});
    this.doc = null;
    this.scale = 1;
    this.fit = 'auto';
    this.pages = [];
    this.baseVp = null;
    this.renderToken = 0;
    this.pendingHits = [];
    this.stack = null;
    this.lastRoom = null;
    this.scroller = scrollParent(container);
    this.io = new IntersectionObserver(
      (entries) => {
        for (const e of entries) if (e.isIntersecting) this.renderPage(Number(e.target.dataset.page));
      },
      { root: this.scroller, rootMargin: `${LOOKAHEAD}px 0px` },
    );
    // Refitting inside the observer's callback would resize what it observes;
    // the next frame is soon enough.
    this.ro = new ResizeObserver(() => requestAnimationFrame(() => this.refit()));
    this.ro.observe(container);
  }

  async open(doc) {
    this.doc = doc;
    const stack = document.createElement('div');
    stack.className = 'pdf-pages';
    this.stack = stack;
    this.el.replaceChildren(stack);
    const first = await doc.getPage(1);
    if (this.doc !== doc) return;
    this.baseVp = first.getViewport({ scale: 1 });
    const n = doc.numPages;
    this.pages = [];
    for (let no = 1; no <= n; no++) {
      const el = document.createElement('div');
      el.className = 'pdf-page';
      el.dataset.page = String(no);
      const label = document.createElement('span');
      label.className = 'pnum';
      label.textContent = `Seite ${no} / ${n}`;
      el.append(label);
      this.pages.push({ no, el, vp: null, page: null, drawn: 0, busy: 0, job: null, task: null });
    }
    this.pages[0].page = first;
    this.pages[0].vp = this.baseVp;
    stack.append(...this.pages.map((p) => p.el));
    for (const p of this.pages) this.io.observe(p.el);
    this.applyFit();
    this.measure(doc);
  }

  // Sizes of pages 2..200, so that landscape or odd-sized pages get their own
  // place before they are drawn.
  async measure(doc) {
    let differs = false;
    const last = Math.min(doc.numPages, MEASURE_MAX);
    for (let no = 2; no <= last; no++) {
      if (this.doc !== doc) return;
      const p = this.pages[no - 1];
      try {
        if (!p.page) p.page = await doc.getPage(no);
        if (this.doc !== doc) return;
        if (!p.vp) p.vp = p.page.getViewport({ scale: 1 });
      } catch {
        continue;
      }
      if (p.vp.width !== this.baseVp.width || p.vp.height !== this.baseVp.height) differs = true;
    }
    if (differs && this.doc === doc) this.layout();
  }

  // Usable width and height. A container inside a scrolling area grows with
  // its content, so the window limits the height.
  room() {
    const cs = getComputedStyle(this.el);
    const padX = parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) || 0;
    const padY = parseFloat(cs.paddingTop) + parseFloat(cs.paddingBottom) || 0;
    const top = Math.max(0, this.el.getBoundingClientRect().top);
    const w = this.el.clientWidth - padX - 40;
    const h = Math.min(this.el.clientHeight - padY, window.innerHeight - top) - 40;
    return { w, h };
  }

  shown() {
    return this.el.isConnected && this.el.getClientRects().length > 0 && this.el.clientWidth > 0;
  }

  refit() {
    if (!this.doc || !this.fit) return;
    const r = this.room();
    if (this.lastRoom && r.w === this.lastRoom.w && r.h === this.lastRoom.h) return;
    this.applyFit();
  }

  applyFit() {
    if (!this.baseVp) return;
    const room = this.room();
    if (room.w <= 0 || room.h <= 0) return; // hidden: the size observer calls again once it shows
    this.lastRoom = room;
    const fitW = room.w / this.baseVp.width;
    const fitH = room.h / this.baseVp.height;
    let s;
    if (this.fit === 'auto') s = Math.max(FIT_MIN, Math.min(Math.max(fitH, READABLE_SCALE), fitW));
    else if (this.fit === 'width') s = clamp(fitW, FIT_MIN, 4);
    else if (this.fit === 'page') s = Math.max(FIT_MIN, Math.min(fitW, fitH));
    else {
      this.layout();
      return;
    }
    this.setScale(s, true);
  }

  // The factor for one page: with a fit mode every page fits the pane on its
  // own; after a manual zoom every page takes the chosen factor.
  pageScale(vp, room = this.room()) {
    if (!this.fit || room.w <= 0 || room.h <= 0) return this.scale;
    const fw = room.w / vp.width;
    if (this.fit === 'width') return clamp(fw, ZOOM_MIN, 4);
    if (this.fit === 'page') return Math.max(ZOOM_MIN, Math.min(fw, room.h / vp.height));
    return Math.max(ZOOM_MIN, Math.min(this.scale, fw));
  }

  setScale(s, keepFit = false) {
    if (!keepFit) this.fit = null;
    this.scale = clamp(s, ZOOM_MIN, ZOOM_MAX);
    this.layout();
    this.onZoom(this.scale);
  }

  zoom(f) {
    this.setScale(this.scale * f);
  }
  fitAuto() {
    this.fit = 'auto';
    this.applyFit();
  }
  fitWidth() {
    this.fit = 'width';
    this.applyFit();
  }
  fitPage() {
    this.fit = 'page';
    this.applyFit();
  }

  sizePage(p, room) {
    const vp = p.vp || this.baseVp;
    const s = this.pageScale(vp, room);
    p.el.style.width = Math.floor(vp.width * s) + 'px';
    p.el.style.height = Math.floor(vp.height * s) + 'px';
  }

  layout() {
    this.renderToken++;
    const room = this.room();
    for (const p of this.pages) {
      if (p.task) p.task.cancel();
      this.sizePage(p, room);
      p.drawn = 0;
    }
    if (!this.shown()) {
      this.lastRoom = null; // sized without a pane: the next resize must refit
      return;
    }
    const box = this.scroller ? this.scroller.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
    const top = Math.max(box.top, 0) - LOOKAHEAD;
    const bottom = Math.min(box.bottom, window.innerHeight) + LOOKAHEAD;
    for (const p of this.pages) {
      const r = p.el.getBoundingClientRect();
      if (r.bottom >= top && r.top <= bottom) this.renderPage(p.no);
    }
  }

  // Draws one page (1-based) for the current render generation. A render that
  // a newer layout overtakes is thrown away; one already running for this
  // generation is shared.
  renderPage(no) {
    const p = this.pages[no - 1];
    const token = this.renderToken;
    if (!p || !this.doc || p.drawn === token) return Promise.resolve();
    if (p.busy === token) return p.job;
    p.busy = token;
    p.job = this.#draw(p, token);
    return p.job;
  }

  async #draw(p, token) {
    const doc = this.doc;
    const stale = () => token !== this.renderToken || doc !== this.doc;
    try {
      if (!p.page) p.page = await doc.getPage(p.no);
      if (stale()) return;
      if (!p.vp) {
        p.vp = p.page.getViewport({ scale: 1 });
        this.sizePage(p);
      }
      const vp = p.page.getViewport({ scale: this.pageScale(p.vp) });
      let ratio = Math.min(window.devicePixelRatio || 1, DPR_MAX);
      const area = vp.width * vp.height * ratio * ratio;
      if (area > MAX_CANVAS_PIXELS) ratio *= Math.sqrt(MAX_CANVAS_PIXELS / area);
      const canvas = document.createElement('canvas');
      canvas.width = Math.floor(vp.width * ratio);
      canvas.height = Math.floor(vp.height * ratio);
      const task = p.page.render({
        canvasContext: canvas.getContext('2d', { alpha: false }),
        canvas,
        viewport: vp,
        transform: ratio !== 1 ? [ratio, 0, 0, ratio, 0, 0] : null,
        annotationMode: pdfjs.AnnotationMode.DISABLE,
      });
      p.task = task;
      try {
        await task.promise;
      } finally {
        if (p.task === task) p.task = null;
      }
      if (stale()) return;
      const layer = document.createElement('div');
      layer.className = 'textLayer';
      layer.style.setProperty('--total-scale-factor', String(vp.scale));
      layer.style.setProperty('--scale-factor', String(vp.scale));
      await new pdfjs.TextLayer({
        textContentSource: p.page.streamTextContent(),
        container: layer,
        viewport: vp,
      }).render();
      if (stale()) return;
      for (const old of p.el.querySelectorAll(':scope > canvas, :scope > .textLayer')) old.remove();
      p.el.append(canvas, layer);
      p.drawn = token;
      if (this.pendingHits.length) this.#mark(p);
    } catch (e) {
      if (!isCancel(e)) console.warn('PDF-Seite', p.no, e);
    } finally {
      if (p.busy === token) {
        p.busy = 0;
        p.job = null;
      }
    }
  }

  #mark(p) {
    const terms = this.pendingHits;
    for (const s of p.el.querySelectorAll(PIECES))
      s.classList.toggle('hit', terms.length > 0 && pieceMatches(s.textContent, terms));
  }

  highlight(terms) {
    this.pendingHits = hitTerms(terms);
    for (const p of this.pages) this.#mark(p);
  }

  // Scrolls to the first piece matching value, page `page` first, and lets it
  // flash. Answers whether it was found.
  async reveal(value, page) {
    const terms = hitTerms([value]);
    if (!terms.length) return false;
    const n = this.pages.length;
    const order = [];
    if (page >= 1 && page <= n) order.push(page);
    for (let no = 1; no <= n; no++) if (no !== page) order.push(no);
    for (const no of order) {
      if (!this.doc) return false;
      const p = this.pages[no - 1];
      if (p.drawn !== this.renderToken) {
        this.#scrollTo(p.el);
        await this.renderPage(no);
      }
      const hit = [...p.el.querySelectorAll(PIECES)].find((s) => pieceMatches(s.textContent, terms));
      if (hit) {
        hit.scrollIntoView({ block: 'center', behavior: 'smooth' });
        hit.classList.add('hit', 'flash');
        setTimeout(() => hit.classList.remove('flash'), FLASH_MS);
        return true;
      }
    }
    return false;
  }

  #scrollTo(el) {
    if (this.scroller)
      this.scroller.scrollTop += el.getBoundingClientRect().top - this.scroller.getBoundingClientRect().top;
    else el.scrollIntoView({ block: 'start' });
  }

  // The pdf.js document stays open: the tab's other view may still show it.
  destroy() {
    this.io.disconnect();
    this.ro.disconnect();
    this.renderToken++;
    for (const p of this.pages) if (p.task) p.task.cancel();
    this.doc = null;
  }
}
