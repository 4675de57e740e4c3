// The open documents and their tabs: opening files, switching, closing,
// attaching a second file, and the window's dropped files and shortcut keys.
import { invoke, html, $, h, icon, toast, closeMenus, fileName } from './util.js';
import { S, newDoc } from './state.js';
import { setTitle } from './topbar.js';
import { renderHome } from './home.js';
import { buildDoc, renderHead, tabsFor, docAction, showTab, loadPdfFor, runCompare } from './docframe.js';
import { renderMailSide, dotClass, isImageAtt } from './mailside.js';
import { helpDialog } from './dialogs.js';
import { printInvoice, savePdf } from './print.js';

// How long the sheet of a newly opened document waits for its PDF to reach pdf.js.
const PDF_HAND_MS = 80;

// ---- opening ----------------------------------------------------------------

export async function pickAndOpen() {
  try {
    const paths = await invoke('pick_files', { multiple: true });
    if (paths && paths.length) await openPaths(paths);
  } catch (e) {
    toast(String(e), 'error');
  }
}

export async function openPaths(paths) {
  if (!paths || !paths.length) return;
  const res = await invoke('open_paths', { paths });
  for (const e of res.errors || []) toast(fileName(e.path) + ': ' + e.message, 'error');
  const added = (res.docs || []).map(addDoc);
  const first = groupMailDocs(added);
  const show = first || added[added.length - 1];
  renderTabs();
  // The shown document's PDF goes to pdf.js's worker before its sheet takes
  // the thread, so the worker reads it meanwhile; a slow load waits no longer.
  if (show && show.pdfHanded) {
    await Promise.race([show.pdfHanded, new Promise((r) => setTimeout(r, PDF_HAND_MS))]);
    // One task later pdf.js has posted the bytes to its worker.
    await new Promise((r) => {
      const c = new MessageChannel();
      c.port1.onmessage = () => r();
      c.port2.postMessage(0);
    });
  }
  if (show && S.docs.has(show.id)) activate(show.id);
  if (S.active === null) renderHome();
}

export function groupMailDocs(added) {
  const byMail = new Map();
  for (const d of added) {
    const m = d.view.email;
    if (!m) continue;
    const key = m.path || m.fileName;
    if (!byMail.has(key)) byMail.set(key, []);
    byMail.get(key).push(d);
  }
  let last = null;
  for (const members of byMail.values()) {
    const email = members[0].view.email;
    const opened = new Set();
    for (const d of members) {
      if (d.view.pdf) opened.add(d.view.pdf.name);
      if (d.view.xml && d.view.xml.source !== 'embedded') opened.add(d.view.xml.name);
    }
    const others = (email.attachments || []).filter((a) => !opened.has(a.name));
    if (members.length === 1 && others.every(isImageAtt)) continue;
    const ordered = [...members.filter((d) => d.view.invoice), ...members.filter((d) => !d.view.invoice)];
    const g = { email, ids: ordered.map((d) => d.id), current: ordered[0].id, others };
    for (const d of ordered) {
      d.mail = g;
      d.el.classList.add('has-mail');
      renderHead(d);
    }
    last = ordered[0];
  }
  return last;
}

// ---- documents and tabs -----------------------------------------------------

export function addDoc(view) {
  const d = newDoc(view);
  S.docs.set(d.id, d);
  S.order.push(d.id);
  buildDoc(d);
  renderTabs();
  if (view.pdf && !view.pdf.error) loadPdfFor(d);
  return d;
}

export function activate(id) {
  S.active = id;
  closeMenus();
  $('#home').classList.toggle('hidden', id !== null);
  for (const d of S.docs.values()) d.el.classList.toggle('hidden', d.id !== id);
  if (id === null) {
    renderHome();
    setTitle();
  } else {
    const d = S.docs.get(id);
    if (d.mail) {
      d.mail.current = id;
      renderMailSide(d);
    }
    setTitle(d.view.title);
    showTab(d, d.tab);
  }
  renderTabs();
}

// Ends a document's PDF and its viewers, each even when another fails to.
function dropPdf(d) {
  for (const k of ['viewer', 'viewer2', 'pdf']) {
    try {
      if (d[k] && d[k].destroy) d[k].destroy();
    } catch (e) {
      console.warn(e);
    }
    d[k] = null;
  }
}

export function closeDoc(id) {
  const d = S.docs.get(id);
  if (!d) return;
  dropPdf(d);
  d.el.remove();
  S.docs.delete(id);
  if (d.mail) {
    d.mail.ids = d.mail.ids.filter((x) => x !== id);
    if (d.mail.current === id) d.mail.current = d.mail.ids.length ? d.mail.ids[0] : null;
  }
  const pos = S.order.indexOf(id);
  S.order.splice(pos, 1);
  invoke('close_doc', { id }).catch(() => {});
  if (S.active === id) activate(S.order.length ? S.order[Math.min(pos, S.order.length - 1)] : null);
  renderTabs();
}

export function closeTab(d) {
  if (d.mail) for (const id of [...d.mail.ids]) closeDoc(id);
  else closeDoc(d.id);
}

export function renderTabs() {
  const nav = $('#tabs');
  nav.textContent = '';
  for (const id of S.order) {
    const d = S.docs.get(id);
    if (d.mail && d.mail.ids[0] !== id) continue;
    const v = d.view;
    let el;
    if (d.mail) {
      const label = d.mail.email.subject || d.mail.email.fileName;
      el =
        h(html`<div class="tab" data-id="${id}" title="${'E-Mail mit ' + d.mail.ids.length + ' geprüften Anhängen: ' + label}">
        <span class="tmail">${icon('mail', 'sm')}</span><span class="tlabel">${label}</span><span class="tcount">${d.mail.ids.length}</span>
        <button class="tclose" title="Schließen (Strg+W)">${icon('x', 'sm')}</button></div>`);
    } else {
      const m = v.email;
      const names = [v.pdf && v.pdf.name, v.xml && v.xml.source !== 'embedded' && v.xml.name]
        .filter(Boolean)
        .join(' + ');
      const tip = (m ? 'E-Mail: ' + (m.subject || m.fileName) + '\n' : '') + names;
      el =
        h(html`<div class="tab" data-id="${id}" title="${tip}"><span class="tdot ${dotClass(v)}"></span><span class="tlabel">${v.title}</span>
        <button class="tclose" title="Schließen (Strg+W)">${icon('x', 'sm')}</button></div>`);
    }
    const active = d.mail ? d.mail.ids.includes(S.active) : id === S.active;
    el.classList.toggle('active', active);
    el.addEventListener('click', (e) => {
      if (e.target.closest('.tclose')) {
        closeTab(d);
        return;
      }
      activate(d.mail ? (d.mail.current ?? d.mail.ids[0]) : id);
    });
    el.addEventListener('auxclick', (e) => {
      if (e.button === 1) closeTab(d);
    });
    nav.append(el);
  }
  const add = h(html`<button class="tab-add" title="Öffnen (Strg+O)">${icon('plus')}</button>`);
  add.addEventListener('click', pickAndOpen);
  nav.append(add);
  // The strip scrolls sideways: keep the active tab in view, clear of the "+"
  // that stays at its right edge.
  const act = $('.tab.active', nav);
  if (act) {
    const a = act.getBoundingClientRect(),
      n = nav.getBoundingClientRect();
    const right = n.right - add.getBoundingClientRect().width;
    if (a.left < n.left) nav.scrollLeft -= n.left - a.left;
    else if (a.right > right) nav.scrollLeft += a.right - right;
  }
}

export async function attachTo(d, path) {
  let view;
  try {
    view = await invoke('attach_file', { id: d.id, path });
  } catch (e) {
    toast(String(e), 'error');
    return;
  }
  d.gen = (d.gen || 0) + 1;
  d.view = view;
  d.compare = null;
  d.comparing = false;
  d.compareError = null;
  if (view.pdf && (!d.pdf || d.pdfName !== view.pdf.sha256)) {
    dropPdf(d);
    // The failure of the earlier file is not this one's.
    d.pdfError = null;
  }
  $('.doc-body', d.el).textContent = '';
  if (view.invoice && view.pdf) d.tab = 'split';
  renderHead(d);
  renderTabs();
  setTitle(view.title);
  showTab(d, d.tab);
  if (view.pdf && !d.pdf && !view.pdf.error) loadPdfFor(d);
  else if (d.pdf && view.invoice) runCompare(d);
  toast('Datei zugeordnet.', 'ok');
}

// ---- drag and drop, keys ----------------------------------------------------

const TAKEN = /\.(pdf|xml|eml|msg)$/i;
const hasFiles = (e) => e.dataTransfer && [...(e.dataTransfer.types || [])].includes('Files');

export function setupDragDrop() {
  let count = 0;
  const overlay = $('#drag-overlay');
  const kind = () => {
    const d = S.docs.get(S.active);
    return d ? d.view.kind : null;
  };
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (count++ === 0) {
      const k = kind();
      $('#drag-hint').textContent =
        k === 'xml' || k === 'pdf'
          ? 'Eine ' +
            (k === 'xml' ? 'PDF' : 'XML') +
            ' wird diesem Dokument zugeordnet – andere Dateien öffnen neue Tabs.'
          : 'PDF (ZUGFeRD/Factur-X), XML (XRechnung, UBL, CII), E-Mail (.eml/.msg) – auch Anlagen und Mails direkt aus Outlook.';
      overlay.classList.add('on');
    }
  });
  window.addEventListener('dragleave', (e) => {
    e.preventDefault();
    if (--count <= 0) {
      count = 0;
      overlay.classList.remove('on');
    }
  });
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('drop', async (e) => {
    e.preventDefault();
    count = 0;
    overlay.classList.remove('on');
    const files = [...((e.dataTransfer && e.dataTransfer.files) || [])];
    if (!files.length) return;
    const taken = files.filter((f) => TAKEN.test(f.name));
    if (!taken.length) {
      toast(
        'Bitte PDF-, XML- oder E-Mail-Dateien (.eml/.msg) ablegen – aus dem Explorer oder direkt aus Outlook.',
        'error',
      );
      return;
    }
    const stored = [];
    for (const f of taken) {
      try {
        const bytes = new Uint8Array(await f.arrayBuffer());
        stored.push(await invoke('drop_save', bytes, { headers: { 'x-name': encodeURIComponent(f.name) } }));
      } catch (err) {
        toast(f.name + ': ' + String(err), 'error');
      }
    }
    if (!stored.length) return;
    const k = kind();
    if (
      stored.length === 1 &&
      ((k === 'xml' && /\.pdf$/i.test(stored[0])) || (k === 'pdf' && /\.xml$/i.test(stored[0])))
    ) {
      await attachTo(S.docs.get(S.active), stored[0]);
    } else {
      await openPaths(stored);
    }
  });
}

// Ctrl/Cmd shortcuts that act on the document shown, if there is one.
const DOC_KEYS = {
  w: closeTab,
  p: printInvoice,
  s: savePdf,
  b: (d) => docAction(d, 'bt'),
};

export function setupKeys() {
  document.addEventListener('keydown', (e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    const d = S.active !== null ? S.docs.get(S.active) : null;
    if (e.key === 'F1') {
      e.preventDefault();
      helpDialog();
      return;
    }
    if (!ctrl) return;
    const k = e.key.toLowerCase();
    if (k === 'o') {
      e.preventDefault();
      pickAndOpen();
      return;
    }
    const onDoc = DOC_KEYS[k];
    if (onDoc) {
      e.preventDefault();
      if (d) onDoc(d);
      return;
    }
    if (e.key === 'Tab') {
      e.preventDefault();
      const n = S.order.length;
      if (!n) return;
      const pos = S.order.indexOf(S.active);
      const next = pos < 0 ? (e.shiftKey ? n - 1 : 0) : (pos + (e.shiftKey ? n - 1 : 1)) % n;
      activate(S.order[next]);
      return;
    }
    if (k === 'f') {
      if (d) findKey(d, e);
      return;
    }
    if (!d) return;
    if (/^[1-9]$/.test(e.key)) {
      const t = tabsFor(d)[Number(e.key) - 1];
      if (t) {
        e.preventDefault();
        showTab(d, t.id);
      }
      return;
    }
    const f = { '+': 1.2, '=': 1.2, '-': 1 / 1.2, '0': 0 }[e.key];
    if (f !== undefined) {
      e.preventDefault();
      zoomKey(d, f);
    }
  });
}

// Ctrl+F: the data view (or the XML view) and its search field.
function findKey(d, e) {
  if (d.tab !== 'data' && d.tab !== 'xml') showTab(d, d.view.invoice ? 'data' : 'xml');
  const pane = $(`.pane-host[data-pane="${d.tab}"]`, d.el);
  const field = pane && $('input[type="search"], input.search', pane);
  if (!field) return;
  e.preventDefault();
  field.focus();
  field.select();
}

// Ctrl+Plus/Minus/0 (f = 0 resets): the sheet in the invoice view, the PDF in the split and pdf views.
function zoomKey(d, f) {
  if (d.tab === 'invoice' && d.invCtl) {
    if (f) d.invCtl.zoom(f);
    else d.invCtl.reset();
    return;
  }
  const vw = d.tab === 'split' ? d.viewer : d.tab === 'pdf' ? d.viewer2 : null;
  if (!vw) return;
  if (f) vw.zoom(f);
  else vw.fitAuto();
}
