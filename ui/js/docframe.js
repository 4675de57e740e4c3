// The frame of one open document: its head with the verdict, the actions and
// the view buttons; the split, invoice, PDF and comparison views; switching
// views; loading the PDF and comparing its text with the XML.
import {
  invoke,
  html,
  $,
  $$,
  h,
  typeName,
  fmtAmt,
  fmtDate,
  icon,
  toast,
  menu,
  copyText,
  errText,
  clamp,
  zoomText,
} from './util.js';
import { S } from './state.js';
import { nav } from './nav.js';
import { renderInvoice, sheetOptions } from './invoice.js';
import { loadPdf, pageTexts, pdfjsReady } from './pdfview.js';
import { paneCheck, paneData, paneAtts, paneXml, paneTech, highlightBt, saveAtt } from './panes.js';
import { printInvoice, savePdf } from './print.js';
import { KIND_LABEL, CONF_CLS, CONF_ICON, MAIL_BTN, hasDefects, confBlock } from './verdict.js';
import { pdfArea, markFound, redrawPdfAreas } from './pdfarea.js';
import { comparePill, compareLine, renderCompareList } from './compare.js';
import { renderMailSide } from './mailside.js';

// ---- head and actions -------------------------------------------------------

export function buildDoc(d) {
  d.el = h(
    html`<section class="view doc hidden" data-id="${d.id}"><div class="doc-head"></div><div class="doc-body"></div></section>`,
  );
  $('#main').append(d.el);
  renderHead(d);
}

export function tabsFor(d) {
  const v = d.view;
  const inv = !!v.invoice,
    pdf = !!v.pdf;
  const s = v.summary || {};
  const nAtt =
    ((v.invoice && v.invoice.attachments) || []).length +
    ((v.pdf && v.pdf.info && v.pdf.info.attachments) || []).length;
  const t = [];
  if (inv && pdf) t.push({ id: 'split', label: 'Nebeneinander', icon: 'split' });
  if (inv) t.push({ id: 'invoice', label: pdf ? 'Visualisierung' : 'Rechnung', icon: 'receipt' });
  if (pdf && !inv) t.push({ id: 'pdf', label: 'PDF', icon: 'file' });
  t.push({
    id: 'check',
    label: 'Prüfung',
    icon: 'shield',
    cnt: s.errors
      ? { cls: 'error', text: s.errors }
      : s.warnings
        ? { cls: 'warning', text: s.warnings }
        : { cls: 'ok', text: '✓' },
  });
  if (inv && pdf) t.push({ id: 'compare', label: 'Abgleich PDF ↔ XML', icon: 'compare' });
  if (inv) t.push({ id: 'data', label: 'Daten', icon: 'table' });
  t.push({ id: 'atts', label: 'Anlagen', icon: 'paperclip', cnt: nAtt ? { cls: '', text: nAtt } : null });
  if (v.xml) t.push({ id: 'xml', label: 'XML', icon: 'code' });
  t.push({ id: 'tech', label: 'Technik', icon: 'cpu' });
  return t;
}

export function renderHead(d) {
  const v = d.view,
    inv = v.invoice,
    c = v.conformance,
    s = v.summary || {};
  const head = $('.doc-head', d.el);
  let status;
  if (c && c.status) {
    status = html`<span class="pill ${CONF_CLS[c.status] || 'neutral'} goto-check" title="${c.text}">${icon(CONF_ICON[c.status] || 'info', 'sm')}${c.title}</span>`;
  } else if (!inv && !v.xmlError) {
    status = html`<span class="pill neutral">${icon('info', 'sm')}Keine strukturierten Rechnungsdaten</span>`;
  } else if (s.status === 'error') status = html`<span class="pill error">${s.errors} Fehler</span>`;
  else if (s.status === 'warning')
    status = html`<span class="pill warning">${s.warnings}${s.warnings === 1 ? ' Hinweis' : ' Hinweise'}</span>`;
  else status = html`<span class="pill ok">Keine Fehler im geprüften Umfang</span>`;
  const title = inv
    ? typeName(inv.typeCode || '380') + ' ' + (inv.number || '')
    : (v.pdf && v.pdf.name) || (v.xml && v.xml.name) || 'Dokument';
  const m = v.email;
  const tabs = tabsFor(d);
  head.innerHTML = String(html`<div class="doc-head-row"><div class="grow">
      <div class="kicker">${inv && inv.format ? html`<span class="pill brand">${inv.format.label}</span>` : ''}${KIND_LABEL[v.kind] ? html`<span class="muted">${KIND_LABEL[v.kind]}</span>` : ''}${status}${comparePill(d)}</div>
      <h1 class="doc-title" title="${title}">${title}</h1>
      <div class="sub">${inv ? html`${(inv.seller && inv.seller.name) || '?'} <span class="arrow">→</span> ${(inv.buyer && inv.buyer.name) || '?'}${inv.issueDate ? html` · ${fmtDate(inv.issueDate)}` : ''}` : KIND_LABEL[v.kind] || ''}</div>
      ${v.pairNote ? html`<div class="sub">${icon('info', 'sm')} ${v.pairNote}</div>` : ''}
      ${m && !d.mail ? html`<div class="sub">aus E-Mail: <b>${m.subject || m.fileName}</b>${m.from ? html` · von ${m.from}` : ''}${m.date ? html` · ${fmtDate(m.date)}` : ''}</div>` : ''}
    </div>
    ${inv && inv.totals && inv.totals.payable ? html`<div class="doc-amount"><span class="lbl">Zahlbetrag</span><span class="val">${fmtAmt(inv.totals.payable, inv.currency || 'EUR')}</span>${inv.payment && inv.payment.dueDate ? html`<span class="due">fällig ${fmtDate(inv.payment.dueDate)}</span>` : ''}</div>` : ''}
    </div>
    <div class="doc-tools">
      ${inv ? html`<button class="btn primary sm" data-act="print">${icon('print')}Drucken</button><button class="btn sm" data-act="savepdf">${icon('download')}Als PDF speichern</button>` : ''}
      ${v.kind === 'xml' ? html`<button class="btn sm" data-act="attach">${icon('link')}PDF zuordnen…</button>` : ''}
      ${v.kind === 'pdf' ? html`<button class="btn sm" data-act="attach">${icon('link')}XML zuordnen…</button>` : ''}
      <span class="spacer"></span>
      ${inv ? html`<button class="btn sm ghost${S.showBt ? ' on' : ''}" data-act="bt" aria-pressed="${S.showBt}" title="Business-Term-Nummern (BT) in der Visualisierung anzeigen – Strg+B">${icon('bt')}BT-Nummern ${S.showBt ? 'aus' : 'an'}</button>` : ''}
      <button class="btn sm ghost" data-act="more" title="Weitere Aktionen">${icon('more')}</button>
    </div>
    <div class="seg">${tabs.map((t, i) => html`<button data-tab="${t.id}" class="${t.id === d.tab ? 'active' : ''}" title="Strg+${i + 1}">${icon(t.icon, 'sm')}${t.label}${t.cnt ? html`<span class="cnt ${t.cnt.cls}">${t.cnt.text}</span>` : ''}</button>`)}</div>`);
  for (const b of $$('[data-tab]', head)) b.addEventListener('click', () => showTab(d, b.dataset.tab));
  wireActs(d, head);
  bindGoto(d, head);
  if (d.mail) renderMailSide(d);
}

export function wireActs(d, el) {
  for (const b of $$('[data-act]', el)) b.addEventListener('click', () => docAction(d, b.dataset.act, b));
}

async function pickOne(d) {
  try {
    const p = await invoke('pick_files', { multiple: false });
    const path = Array.isArray(p) ? p[0] : p;
    if (path) await nav.attachTo(d, path);
  } catch (e) {
    toast(String(e), 'error');
  }
}

export function docAction(d, action, anchor) {
  const v = d.view;
  if (action === 'print') {
    printInvoice(d);
  } else if (action === 'savepdf') {
    savePdf(d);
  } else if (action === 'bt') {
    S.showBt = !S.showBt;
    document.body.classList.toggle('show-bt', S.showBt);
    for (const x of S.docs.values()) renderHead(x);
  } else if (action === 'attach') {
    pickOne(d);
  } else if (action === 'more') {
    const reveal = (path) => () => invoke('reveal_path', { path }).catch(() => {});
    const items = [];
    if (v.email && v.email.path)
      items.push({ icon: 'folder', label: 'E-Mail im Explorer zeigen', run: reveal(v.email.path) });
    if (v.email && v.pdf && !v.pdf.path)
      items.push({ icon: 'download', label: 'PDF-Anhang speichern…', run: () => saveAtt(d, 'doc-pdf', 0) });
    if (v.pdf && v.pdf.path) items.push({ icon: 'folder', label: 'PDF im Explorer zeigen', run: reveal(v.pdf.path) });
    if (v.xml && v.xml.path) items.push({ icon: 'folder', label: 'XML im Explorer zeigen', run: reveal(v.xml.path) });
    if (v.xml)
      items.push({
        icon: 'save',
        label: v.xml.source === 'embedded' ? 'Eingebettete XML speichern…' : 'XML speichern unter…',
        run: () => saveAtt(d, 'invoice-xml', 0),
      });
    if (v.kind === 'pair') items.push({ icon: 'link', label: 'Andere PDF/XML zuordnen…', run: () => pickOne(d) });
    if (v.kind === 'zugferd') items.push({ icon: 'link', label: 'Separate XML zuordnen…', run: () => pickOne(d) });
    items.push({
      icon: 'copy',
      label: 'Rechnungsnummer kopieren',
      disabled: !(v.invoice && v.invoice.number),
      run: () => copyText(v.invoice.number),
    });
    items.push('-');
    items.push({
      icon: 'x',
      label: d.mail ? 'E-Mail schließen' : 'Dokument schließen',
      kbd: 'Strg+W',
      run: () => nav.closeTab(d),
    });
    menu(anchor, items);
  }
}

// Every "Prüfung" button inside el shows the check view.
export function bindGoto(d, el) {
  for (const b of $$('.goto-check', el)) b.addEventListener('click', () => showTab(d, 'check'));
}

// ---- invoice sheet ------------------------------------------------------------

const SHEET_W = 794;

// Draws the sheet into box (the scrolling area) and answers its zoom controls.
export function mountPaper(d, box, zoomLabel, key) {
  const v = d.view;
  const st = d[key];
  const wrap = h(
    html`<div class="paper-wrap"><div class="paper-zoom">${renderInvoice(v.invoice, sheetOptions(v))}</div></div>`,
  );
  box.append(wrap);
  const paper = $('.paper-zoom', wrap);
  const apply = () => {
    if (st.fit) {
      const w = box.clientWidth;
      if (w <= 0) return; // hidden: the next resize fits
      st.z = clamp((w - 48) / SHEET_W, 0.35, 1.25);
    }
    paper.style.zoom = String(st.z);
    if (zoomLabel) zoomLabel.textContent = zoomText(st.z);
  };
  new ResizeObserver(apply).observe(box);
  box.addEventListener(
    'wheel',
    (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      st.fit = false;
      st.z = clamp(st.z * (e.deltaY < 0 ? 1.1 : 1 / 1.1), 0.3, 3);
      apply();
    },
    { passive: false },
  );
  // A business-term chip leads to that term in the data view.
  paper.addEventListener('click', (e) => {
    const chip = e.target.closest && e.target.closest('.bt[data-bt]');
    if (!chip) return;
    showTab(d, 'data');
    highlightBt(d, chip.dataset.bt);
  });
  apply();
  return {
    zoom: (f) => {
      st.fit = false;
      st.z = clamp(st.z * f, 0.3, 3);
      apply();
    },
    fit: () => {
      st.fit = true;
      apply();
    },
    reset: () => {
      st.fit = false;
      st.z = 1;
      apply();
    },
  };
}

// ---- views ------------------------------------------------------------------------

const xmlName = (d) => {
  const x = d.view.xml;
  return x ? (x.source === 'embedded' ? 'eingebettet: ' + x.name : x.name) : '';
};

function paneSplit(d, box, fresh) {
  if (fresh) {
    const frame =
      h(html`<div class="split" style="--split:${d.splitPct}%"><div class="gutter" title="Breite ändern"></div>
      <div class="pane split-right">
        <div class="pane-bar" title="Rechts werden ausschließlich Daten aus der XML angezeigt – nichts aus der PDF.">${icon('code')}<b>XML-Daten</b> <span class="name">${xmlName(d)}</span><span class="spacer"></span>
          <span class="btn-group"><button class="btn sm" data-mode="invoice">Visualisierung</button><button class="btn sm" data-mode="compare">Abgleich</button></span>
          <span class="paper-zoom-ctl"><button class="btn sm ghost" data-pz="out" title="Verkleinern">${icon('zoomOut', 'sm')}</button><span class="zoom-val">100 %</span><button class="btn sm ghost" data-pz="in" title="Vergrößern">${icon('zoomIn', 'sm')}</button><button class="btn sm ghost" data-pz="fit">Breite anpassen</button></span>
        </div>
        <div class="split-banner"></div>
        <div class="pane-scroll split-paper"></div>
        <div class="pane-scroll split-cmp hidden"></div>
      </div></div>`);
    frame.prepend(pdfArea(d, 'split'));
    box.append(frame);
    d.splitPaperBox = $('.split-paper', frame);
    d.splitCmpBox = $('.split-cmp', frame);
    d.splitPaper = mountPaper(d, d.splitPaperBox, $('.paper-zoom-ctl .zoom-val', frame), 'zSplit');
    for (const b of $$('[data-pz]', frame)) {
      b.addEventListener('click', () => {
        const z = b.dataset.pz;
        if (z === 'fit') d.splitPaper.fit();
        else d.splitPaper.zoom(z === 'in' ? 1.2 : 1 / 1.2);
      });
    }
    for (const b of $$('[data-mode]', frame))
      b.addEventListener('click', () => {
        d.rightMode = b.dataset.mode;
        paneSplit(d, box, false);
      });
    const gutter = $('.gutter', frame);
    const setPct = (p) => {
      d.splitPct = p;
      frame.style.setProperty('--split', p + '%');
    };
    gutter.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      gutter.setPointerCapture(e.pointerId);
      gutter.classList.add('drag');
      const move = (ev) => {
        const r = frame.getBoundingClientRect();
        if (r.width > 0) setPct(clamp(((ev.clientX - r.left) / r.width) * 100, 20, 80));
      };
      const up = () => {
        gutter.classList.remove('drag');
        gutter.removeEventListener('pointermove', move);
        gutter.removeEventListener('pointerup', up);
      };
      gutter.addEventListener('pointermove', move);
      gutter.addEventListener('pointerup', up);
    });
    gutter.addEventListener('dblclick', () => setPct(50));
  }
  const frame = $('.split', box);
  const cmp = d.rightMode === 'compare';
  for (const b of $$('[data-mode]', frame)) b.classList.toggle('primary', b.dataset.mode === d.rightMode);
  $('.paper-zoom-ctl', frame).classList.toggle('hidden', cmp);
  d.splitPaperBox.classList.toggle('hidden', cmp);
  d.splitCmpBox.classList.toggle('hidden', !cmp);
  if (cmp) renderCompareList(d, d.splitCmpBox, true);
  const banner = $('.split-banner', frame);
  banner.innerHTML = String(html`<div class="cmp-banner">${compareLine(d)}</div>${confBlock(d, false)}`);
  bindGoto(d, banner);
  const det = $('.cmp-details', banner);
  if (det)
    det.addEventListener('click', () => {
      d.rightMode = 'compare';
      paneSplit(d, box, false);
    });
}

function paneInvoice(d, box) {
  const inv = d.view.invoice;
  box.innerHTML =
    String(html`<div class="inv-bar">${icon('receipt')}<b>Visualisierung der XML-Daten</b> <span class="name">${inv.format && inv.format.label}</span><span class="spacer"></span>
    <button class="btn sm ghost" data-pz="out" title="Verkleinern">${icon('zoomOut', 'sm')}</button><span class="zoom-val">100 %</span><button class="btn sm ghost" data-pz="in" title="Vergrößern">${icon('zoomIn', 'sm')}</button>
    <button class="btn sm ghost" data-pz="fit">Breite anpassen</button><button class="btn sm" data-pz="reset">100 %</button></div>
    ${d.view.conformance ? html`<div class="inv-conf">${confBlock(d, false)}</div>` : ''}`);
  bindGoto(d, box);
  d.invCtl = mountPaper(d, box, $('.inv-bar .zoom-val', box), 'zInv');
  for (const b of $$('[data-pz]', box)) {
    b.addEventListener('click', () => {
      const z = b.dataset.pz;
      if (z === 'fit') d.invCtl.fit();
      else if (z === 'reset') d.invCtl.reset();
      else d.invCtl.zoom(z === 'in' ? 1.2 : 1 / 1.2);
    });
  }
}

function panePdf(d, box) {
  const text =
    d.view.kind === 'pdf'
      ? 'Diese PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich daher nicht um eine R-Udizodod im Sinne von § 14 UStG – oder die XML liegt als separate Datei vor.'
      : '';
  box.innerHTML =
    String(html`<div class="banner warn pdf-banner">${text ? html`${icon('alert')}<span class="grow">${text}</span>` : html`<span class="grow"></span>`}
    <button class="btn sm" data-act="attach">${icon('link', 'sm')}XML zuordnen…</button>
    ${hasDefects(d) ? html`<button class="btn primary sm mail-defect" data-mail>${icon('mail', 'sm')}${MAIL_BTN}</button>` : ''}</div>`);
  wireActs(d, box);
  box.append(pdfArea(d, 'pdf'));
}

function paneCompare(d, box) {
  box.innerHTML = '<div class="content cmp-full"></div>';
  renderCompareList(d, box.firstChild, false);
}

// View builders: (d, container, fresh). A builder that answers markup has it
// put into the container.
const PANES = {
  split: paneSplit,
  invoice: paneInvoice,
  pdf: panePdf,
  check: paneCheck,
  compare: paneCompare,
  data: paneData,
  atts: paneAtts,
  xml: paneXml,
  tech: paneTech,
};
// Built once and then only shown; the rest follow changing state.
const BUILT_ONCE = new Set(['invoice', 'pdf', 'xml']);

export function showTab(d, id) {
  const list = tabsFor(d);
  if (!list.some((t) => t.id === id)) id = list[0].id;
  d.tab = id;
  for (const b of $$('.seg [data-tab]', d.el)) b.classList.toggle('active', b.dataset.tab === id);
  const body = $('.doc-body', d.el);
  for (const p of $$(':scope > .pane-host', body)) p.classList.toggle('hidden', p.dataset.pane !== id);
  let box = $(`:scope > .pane-host[data-pane="${id}"]`, body);
  const fresh = !box;
  if (fresh) {
    box = h(html`<div class="pane-host" data-pane="${id}"></div>`);
    body.append(box);
  }
  // WebKitGTK drops what a canvas showed while it was not displayed: the
  // pages of a PDF view shown again are drawn anew.
  const vw = !fresh && (id === 'split' ? d.viewer : id === 'pdf' ? d.viewer2 : null);
  if (vw && vw.doc) vw.layout();
  if (!fresh && BUILT_ONCE.has(id)) return;
  const out = PANES[id](d, box, fresh);
  if (out !== undefined) {
    box.innerHTML = String(out);
    wireActs(d, box);
  }
}

// ---- loading and comparing -----------------------------------------------------------

export async function loadPdfFor(d) {
  const gen = d.gen || 0;
  const stale = () => !S.docs.has(d.id) || (d.gen || 0) !== gen;
  let handed;
  // Settles once the bytes are with pdf.js (or loading them failed).
  d.pdfHanded = new Promise((r) => {
    handed = r;
  });
  try {
    const [bytes] = await Promise.all([invoke('pdf_bytes', { id: d.id }), pdfjsReady()]);
    if (stale()) return;
    const loading = loadPdf(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
    handed();
    const doc = await loading;
    if (stale()) {
      doc.destroy();
      return;
    }
    d.pdfName = d.view.pdf.sha256;
    d.pdf = doc;
    d.pdfError = null;
    d.pdfReady = () => redrawPdfAreas(d);
    d.pdfReady();
    if (S.active === d.id && (d.tab === 'split' || d.tab === 'pdf')) showTab(d, d.tab);
    if (d.view.invoice) runCompare(d);
  } catch (e) {
    if (stale()) return;
    d.pdfError = errText(e);
    redrawPdfAreas(d);
    if (S.active === d.id) showTab(d, d.tab);
  } finally {
    handed();
  }
}

export async function runCompare(d) {
  if (!d.pdf || !d.view.invoice) return;
  const gen = d.gen || 0,
    doc = d.pdf;
  const current = () => S.docs.has(d.id) && (d.gen || 0) === gen && d.pdf === doc;
  d.comparing = true;
  d.compareError = null;
  renderHead(d);
  try {
    const pages = await pageTexts(doc);
    if (!current()) return;
    const r = await invoke('compare_pdf', { id: d.id, pages });
    if (!current()) return;
    d.compare = r;
  } catch (e) {
    console.error('Abgleich PDF/XML:', e);
    if (!current()) return;
    // Without this the views would wait for a result that never comes.
    d.compareError = errText(e);
  }
  d.comparing = false;
  renderHead(d);
  if (S.active === d.id && ['split', 'compare', 'check'].includes(d.tab)) showTab(d, d.tab);
  markFound(d);
}
