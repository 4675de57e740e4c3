// The PDF area of the split and PDF views: its bar with the zoom buttons and
// the viewer, or a message while the PDF loads or when it cannot be shown.
import { html, $, $$, h, icon, zoomText } from './util.js';
import { PdfViewer } from './pdfview.js';

function foundTerms(d) {
  return ((d.compare && d.compare.items) || []).filter((i) => i.status === 'found' && i.matched).map((i) => i.matched);
}
export function markFound(d) {
  if (d.viewer && d.compare && d.highlight !== false) d.viewer.highlight(foundTerms(d));
}

// The PDF bar and its content; which: "split" (viewer) or "pdf" (viewer2).
export function pdfArea(d, which) {
  const v = d.view;
  const area = h(html`<div class="pane pdf-area" data-which="${which}">
    <div class="pane-bar">${icon('file')}<b>PDF</b> <span class="name">${v.pdf && v.pdf.name}</span><span class="spacer"></span>
      <button class="btn sm ghost" data-z="out" title="Verkleinern">${icon('zoomOut', 'sm')}</button>
      <span class="zoom-val">100 %</span>
      <button class="btn sm ghost" data-z="in" title="Vergrößern">${icon('zoomIn', 'sm')}</button>
      <button class="btn sm ghost" data-z="width" title="Seitenbreite">${icon('fit', 'sm')}</button>
      <button class="btn sm ghost" data-z="page" title="Ganze Seite">${icon('file', 'sm')}</button>
      ${which === 'split' ? html`<button class="btn sm ghost mark-toggle${d.highlight === false ? ' off' : ''}" data-z="mark" title="Gefundene XML-Werte in der PDF markieren">${icon('eye', 'sm')}</button>` : ''}
    </div>
    <div class="pane-scroll pdf-slot"></div></div>`);
  const slot = $('.pdf-slot', area);
  const viewer = () => d[which === 'split' ? 'viewer' : 'viewer2'];
  for (const b of $$('[data-z]', area)) {
    b.addEventListener('click', () => {
      const z = b.dataset.z,
        vw = viewer();
      if (z === 'mark') {
        d.highlight = d.highlight === false;
        b.classList.toggle('off', d.highlight === false);
        if (d.highlight) markFound(d);
        else if (vw) vw.highlight([]);
        return;
      }
      if (!vw) return;
      if (z === 'in') vw.zoom(1.2);
      else if (z === 'out') vw.zoom(1 / 1.2);
      else if (z === 'width') vw.fitWidth();
      else if (z === 'page') vw.fitPage();
    });
  }
  slot.addEventListener(
    'wheel',
    (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      const vw = viewer();
      if (vw) vw.zoom(e.deltaY < 0 ? 1.1 : 1 / 1.1);
    },
    { passive: false },
  );
  drawPdfSlot(d, area);
  return area;
}

// Fills the area's content by the document's state; answers whether a viewer now shows the PDF.
function drawPdfSlot(d, area) {
  const slot = $('.pdf-slot', area),
    which = area.dataset.which,
    key = which === 'split' ? 'viewer' : 'viewer2';
  const p = d.view.pdf;
  const msg = (m) => {
    slot.innerHTML = String(html`<p class="pdf-msg">${m}</p>`);
    slot.dataset.state = 'msg';
  };
  if (d.pdfError) return msg(html`Die PDF konnte nicht dargestellt werden:<br>${d.pdfError}`);
  if (p && p.error && !d.pdf) return msg(p.error);
  if (!d.pdf) {
    msg(html`<span class="spinner"></span> PDF wird geladen…`);
    slot.dataset.state = 'wait';
    return;
  }
  if (slot.dataset.state === 'view' && d[key] && d[key].doc === d.pdf) return;
  slot.textContent = '';
  slot.dataset.state = 'view';
  const label = $('.zoom-val', area);
  if (d[key]) {
    try {
      d[key].destroy();
    } catch (e) {
      console.warn(e);
    }
  }
  const vw = new PdfViewer(slot, (s) => {
    label.textContent = zoomText(s);
  });
  d[key] = vw;
  Promise.resolve(vw.open(d.pdf)).then(
    () => {
      if (key === 'viewer') markFound(d);
    },
    (e) => console.warn('PDF', e),
  );
}

export function redrawPdfAreas(d) {
  for (const a of $$('.pdf-area', d.el)) drawPdfSlot(d, a);
}
