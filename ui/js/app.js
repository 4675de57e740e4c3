// Start, state, consent gates, start page, opening, tabs and the document
// views' frame.
import {
  invoke, listen, setWindowTitle, esc, html, raw, $, $$, h, setCodeLists, typeName, fmtAmt, fmtDate, fmtSize,
  icon, toast, modal, menu, closeMenus, copyText, btLabel, errText,
} from './util.js';
import { renderInvoice, sheetOptions } from './invoice.js';
import { loadPdf, pageTexts, PdfViewer, pdfjsReady, warmUpWhenIdle } from './pdfview.js';
import { composeMailRequest, configureMail, defects } from './mailtext.js';
import { paneCheck, paneData, paneAtts, paneXml, paneTech, highlightBt } from './panes.js';
import { mainMenu, helpDialog, infoDialog, updateDialog, integrationDialog, settingsDialog, ossDialog, productUrl } from './dialogs.js';
import { openMailDialog } from './maildialog.js';
import { printInvoice, savePdf, startExport } from './print.js';

export const APP_TITLE = 'LORVA | Z-Adazezav Ezizoz';
export const PRIVACY_URL = 'https://www.lorva-edv.de/datenschutz';

export const S = { info: null, docs: new Map(), order: [], active: null, update: null, showBt: false };
export const LEGAL_FILES = { eula: 'Lizenzbedingungen', eula_en: 'License Terms', datenschutz: 'Datenschutzerklaerung' };

const root = document.documentElement;
const fileName = (p) => String(p || '').split(/[\\/]/).pop();
// startExport comes as a bool: false is not set.
const hasOpt = (v) => v !== undefined && v !== null && v !== '' && v !== false;

// ---- window title, theme, update ------------------------------------------

export function setTitle(t) {
  const full = t ? t + ' – ' + APP_TITLE : APP_TITLE;
  document.title = full;
  Promise.resolve().then(() => setWindowTitle(full)).catch(() => {});
}

function themeIcon() {
  $('#btn-theme').innerHTML = String(icon(root.dataset.theme === 'dark' ? 'sun' : 'moon'));
}
export function toggleTheme() {
  const next = root.dataset.theme !== 'dark' ? 'dark' : 'light';
  root.dataset.theme = next;
  try { localStorage.setItem('theme', next); } catch { /* not stored: the next start follows the system */ }
  themeIcon();
}

export function setUpdate(u) {
  S.update = u;
  const b = $('#btn-update');
  b.classList.toggle('hidden', !(u && u.available));
  if (u && u.available) b.title = 'Version ' + u.version + ' verfügbar';
}

// ---- legal texts ----------------------------------------------------------

// A missing asset is answered with the start page, so a text counts only
// with its marker.
export async function markedAsset(path, marker) {
  try {
    const r = await fetch(path);
    if (!r.ok) return '';
    const t = await r.text();
    if (!t.includes(marker) || /<script|<html/i.test(t)) return '';
    return t;
  } catch {
    return '';
  }
}
export const legalText = (name) => markedAsset('legal/' + name + '.txt', '<!--lorva-legal-->');

// Links of embedded texts open in the system's browser; the window never navigates.
export function wireLegal(rootEl) {
  for (const a of $$('a[href]:not([data-url])', rootEl)) {
    const href = a.getAttribute('href');
    if (/^https?:/i.test(href)) a.dataset.url = href;
    a.removeAttribute('href');
    a.setAttribute('role', 'link');
    a.tabIndex = 0;
  }
  for (const a of $$('[data-url]', rootEl)) {
    a.addEventListener('click', (e) => {
      e.preventDefault();
      invoke('open_url', { url: a.dataset.url }).catch((err) => toast(String(err), 'error'));
    });
  }
}

export async function saveLegal(name) {
  const text = await legalText(name);
  if (!text) return;
  const body = text.replace(/\sdata-url="[^"]*"/g, '').replace('<!--lorva-legal-->', '');
  const doc = `<!DOCTYPE html>\n<html lang="${name === 'eula_en' ? 'en' : 'de'}"><head><meta charset="utf-8"><title>${esc(APP_TITLE + ' – ' + LEGAL_FILES[name])}</title></head><body>${body}</body></html>`;
  try {
    const p = await invoke('save_text_file', { title: 'Text speichern', name: 'LORVA R-Udizodod ' + LEGAL_FILES[name] + '.html', content: doc });
    if (p) toast('Gespeichert: ' + p, 'ok');
  } catch (e) {
    toast(String(e), 'error');
  }
}

// ---- consent gates --------------------------------------------------------

export async function termsDialog() {
  const eula = await legalText('eula');
  const body = h(html`<div class="terms" style="max-height:52vh;overflow:auto">
    <h3>Nur für Geschäftskunden</h3>
    <p>Das Programm ist ausschließlich für Unternehmer im Sinne des § 14 BGB, Selbstständige und Behörden bestimmt, nicht für Verbraucher.</p>
    <h3>Was das Programm prüft – und was nicht</h3>
    <p><b>Geprüft</b> werden der technische Aufbau und die Regeln der Norm: XML-Schema (UBL 2.1 / UN/CEFACT CII), die offiziellen Regeln der EN 16931 (CEN) und der XRechnung (KoSIT) in der unter „Programminfo“ genannten Fassung, wesentliche PDF/A-3- und ZUGFeRD-Anforderungen bei PDF-Rechnungen sowie der Abgleich von PDF und XML per Textsuche.</p>
    <p><b>Nicht geprüft</b> wird insbesondere, ob die Rechnung inhaltlich richtig ist (z. B. Steuersatz, Steuerbarkeit, Beträge im Verhältnis zur Leistung), ob die Leistung erbracht wurde, ob Rechnungssteller und USt-IdNr. echt und gültig sind, ob die Rechnung zum Vorsteuerabzug berechtigt, elektronische Signaturen und die vollständige PDF/A-Normkonformität.</p>
    <p>Ein Prüfergebnis ist eine technische Auskunft, keine Steuer- oder Rechtsberatung. Über Buchung und Vorsteuerabzug entscheiden Sie bzw. Ihre steuerliche Beratung. Ist eine Prüfung unvollständig, zeigt das Programm dies ausdrücklich an.</p>
    <p class="muted">Programminfo, Datenschutz und Lizenzbedingungen erreichen Sie jederzeit über einen Klick auf das LORVA-EDV-Logo.</p>
    ${eula ? html`<h3>Lizenzbedingungen (EULA)</h3><details class="legal-box"><summary>Lizenzbedingungen lesen</summary><div class="doc-md">${raw(eula)}</div></details><p><a href="#" class="save-eula">Lizenzbedingungen als Datei speichern</a></p>` : ''}
    <label class="field"><input type="checkbox" id="chk-business"> Ich nutze das Programm für ein Unternehmen, eine selbstständige Tätigkeit oder eine Behörde und habe den Prüfumfang zur Kenntnis genommen.</label>
    ${eula ? html`<label class="field"><input type="checkbox" id="chk-eula"> Ich stimme den Lizenzbedingungen (EULA) zu.</label>` : ''}
    <p class="msg-inline warn hidden" id="terms-warn">Bitte bestätigen Sie zuerst ${eula ? 'beide Punkte' : 'die Nutzung als Geschäftskunde'}.</p>
  </div>`);
  const save = $('.save-eula', body);
  if (save) save.addEventListener('click', (e) => { e.preventDefault(); saveLegal('eula'); });
  wireLegal(body);
  return modal({
    title: 'Willkommen bei ' + APP_TITLE, text: 'Bitte vor der ersten Nutzung lesen und bestätigen.', iconName: 'shield', wide: true, body,
    buttons: [
      { label: 'Programm beenden', value: 'exit' },
      { label: 'Bestätigen und starten', cls: 'primary', value: 'ok', run: (back) => {
        const ok = $('#chk-business', back).checked && (!eula || $('#chk-eula', back).checked);
        if (!ok) { $('#terms-warn', back).classList.remove('hidden'); return false; }
        return undefined;
      } },
    ],
  });
}

async function termsGate() {
  let done = false;
  try { done = await invoke('terms_status'); } catch { done = false; }
  while (done !== true) {
    const a = await termsDialog();
    if (a === 'ok') { await invoke('terms_accept').catch(() => {}); return; }
    if (a === 'exit') { await invoke('app_exit'); return; }
  }
}

function updateLater(ms) {
  setTimeout(() => invoke('update_check', { force: false }).then(setUpdate, () => {}), ms);
}

export async function privacyDialog({ startup = false } = {}) {
  const n = await invoke('privacy_info');
  const ackDate = n.acknowledged && n.acknowledgedAt ? fmtDate(String(n.acknowledgedAt).slice(0, 10)) : '';
  const body = h(html`<div>
    ${(n.paragraphs || []).map((p) => html`<p>${p}</p>`)}
    ${(n.appNote || []).map((p) => html`<p>${p}</p>`)}
    <p class="muted small">${[
      html`Fassung ${n.version}`,
      html`Speicher- und Löschfristen: <a href="#" data-url="${n.url}">${String(n.url || '').replace(/^https?:\/\//, '')}</a>`,
      html`Datenschutzerklärung: <a href="#" data-url="${PRIVACY_URL}">${PRIVACY_URL.replace(/^https?:\/\//, '')}</a>`,
      html`im Programm: Menü › Datenschutz`,
      ackDate ? html`zur Kenntnis genommen am ${raw(ackDate)}` : '',
    ].filter(Boolean).map((x, i) => (i ? html` · ${x}` : x))}</p></div>`);
  wireLegal(body);
  if (n.acknowledged) {
    await modal({ title: 'Datenschutzinformation', iconName: 'shield', wide: true, body, buttons: [{ label: 'Schließen', cls: 'primary', value: true }] });
    return true;
  }
  const r = await modal({
    title: 'Datenschutzinformation', iconName: 'shield', wide: true, body,
    text: startup ? 'Bevor das Programm eine Verbindung zu einem Server herstellt' : 'Was das Programm an Verbindungen aufbaut',
    buttons: [
      { label: startup ? 'Ohne LORVA-Serververbindung fortfahren' : 'Abbrechen', value: false },
      { label: 'Zur Kenntnis genommen', cls: 'primary', icon: 'check', run: async () => {
        try { await invoke('privacy_acknowledge', { version: n.version }); return true; } catch (e) { toast(String(e), 'error'); return false; }
      } },
    ],
  });
  if (r === true) updateLater(1500);
  return r === true;
}

async function privacyGate() {
  try {
    const n = await invoke('privacy_info');
    if (!n.acknowledged) await privacyDialog({ startup: true });
  } catch { /* no notice: the start goes on */ }
}

// ---- dialogs of the menu ---------------------------------------------------


const START_DIALOGS = {
  mail: () => S.active !== null && openMailDialog(S.docs.get(S.active)),
  terms: () => termsDialog(),
  helpapi: () => helpDialog('api'), helptax: () => helpDialog('tax'), help: () => helpDialog(),
  integration: integrationDialog, outlook: integrationDialog,
  about: () => infoDialog(), info: () => infoDialog(), privacy: () => infoDialog('privacy'),
  privacynotice: () => privacyDialog({ startup: true }),
  update: updateDialog, oss: ossDialog, settings: settingsDialog,
};

// The defect mail reads the program's version and the software-hint setting
// (absent counts as on); the settings dialog calls this when the hint changes.
export function setMailSoftwareHint(on) {
  if (S.info) S.info.mailSoftwareHint = on;
  configureMail({ version: (S.info && S.info.version) || '', mailSoftwareHint: on !== false, productUrl: productUrl(), btLabel, invoke });
}

// ---- boot -----------------------------------------------------------------

async function init() {
  try {
    S.info = await invoke('app_info');
    setCodeLists(S.info.codeLists);
    setMailSoftwareHint(S.info.mailSoftwareHint);
    themeIcon();
    $('#btn-theme').addEventListener('click', toggleTheme);
    $('#btn-menu').innerHTML = String(icon('menu'));
    $('#btn-menu').addEventListener('click', (e) => mainMenu(e.currentTarget));
    $('#btn-open-top').innerHTML = String(html`${icon('open')}<span>Öffnen</span>`);
    $('#btn-open-top').addEventListener('click', pickAndOpen);
    $('#btn-start-top').innerHTML = String(html`${icon('home')}<span>Start</span>`);
    $('#btn-start-top').addEventListener('click', () => activate(null));
    $('#btn-update').innerHTML = String(html`${icon('update')}<span class="badge-dot"></span>`);
    $('#btn-update').addEventListener('click', updateDialog);
    $('#drag-icon').innerHTML = String(icon('upload', 'lg'));
    const brand = $('#brand');
    brand.addEventListener('click', () => infoDialog());
    brand.addEventListener('keydown', (e) => { if (e.key === 'Enter') infoDialog(); });

    await renderHome();
    setupDragDrop();
    setupKeys();

    // "?manual" leaves the handed-over files to whoever drives the page (the window test).
    if (!new URLSearchParams(location.search).has('manual')) {
      await listen('open-files', (e) => openPaths(e.payload).catch((err) => toast(String(err), 'error')));
    }
    listen('compose-mail', (e) => composeMailRequest(e.payload))
      .then(() => invoke('mail_ui_ready').catch(() => {}), (e) => console.error(e));

    const i = S.info;
    if (![i.startTab, i.startDialog, i.startTheme, i.startExport].some(hasOpt)) {
      await termsGate();
      await privacyGate();
    }
    const files = await invoke('startup_files');
    if (files && files.length) await openPaths(files);
    if (i.startTheme === 'dark' || i.startTheme === 'light') { root.dataset.theme = i.startTheme; themeIcon(); }
    if (hasOpt(i.startDialog) && START_DIALOGS[i.startDialog]) setTimeout(START_DIALOGS[i.startDialog], 300);
    if (hasOpt(i.startExport)) setTimeout(startExport, 1500);
    setTimeout(() => invoke('update_check', { force: false }).then((u) => {
      setUpdate(u);
      if (u && u.available) toast('Version ' + u.version + ' ist verfügbar.', '', { label: 'Details', run: updateDialog });
    }, () => {}), 2500);
    root.dataset.ready = '1';
  } catch (e) {
    toast('Fehler beim Start: ' + String(e), 'error');
  }
}

// ---- start page -----------------------------------------------------------

const badge = (name) => (/\.pdf$/i.test(name) ? 'pdf' : /\.eml$/i.test(name) ? 'eml' : 'xml');

export async function renderHome() {
  let recent = [];
  try { recent = (await invoke('recent_list')) || []; } catch { recent = []; }
  const home = $('#home');
  const chips = ['E-Mail (.eml, .msg)', 'XRechnung 2.x / 3.x', 'ZUGFeRD 1.0 / 2.x', 'Factur-X', 'UBL 2.1', 'UN/CEFACT CII', 'Peppol BIS'];
  const feats = [
    ['split', 'Nebeneinander', 'PDF-Bild und XML-Daten im direkten Vergleich'],
    ['compare', 'Abgleich', 'Sucht Beträge, Nummern und IBAN aus der XML im PDF-Text'],
    ['shield', 'Technische Prüfung', 'Veröffentlichte Regeln der EN 16931 und XRechnung'],
    ['print', 'Drucken & PDF', 'XRechnung als ansprechendes A4-Dokument'],
    ['table', 'Daten (BT)', 'Alle Felder mit Business-Term-Nummer'],
    ['lock', 'Lokale Rechnungsverarbeitung', 'Der Viewer übermittelt Rechnungsinhalte nicht an LORVA EDV oder Online-Prüfdienste. Anlagen werden nicht automatisch ausgeführt.'],
  ];
  const i = S.info || {};
  home.innerHTML = String(html`<div class="home-inner">
    <div class="hero">
      <div><h1>R-Udizododen anzeigen &amp; technisch prüfen</h1>
      <p class="lead">XRechnung und ZUGFeRD auf einen Blick: lesbare Darstellung, PDF und XML nebeneinander, Textabgleich und technische Prüfung nach den veröffentlichten Regeln der EN 16931.</p>
      <div class="formats">${chips.map((c) => html`<span>${c}</span>`)}</div></div>
      <div class="hero-art" aria-hidden="true">${raw(HERO_ART)}</div>
      <div class="dropzone" id="dropzone"><div class="dz-icon">${icon('upload', 'lg')}</div><div class="dz-text"><strong>Rechnung hierher ziehen</strong>
        <span>PDF mit eingebetteter XML, reine XML-Datei, E-Mail (.eml, .msg) mit Anhängen, auch direkt aus Outlook – oder PDF und XML gemeinsam für den Abgleich.</span></div>
        <button class="btn white lg" id="btn-home-open">${icon('open')}<span>Öffnen…</span></button></div>
    </div>
    <div class="home-grid">
      <div>
        <div class="card demo-card hidden" id="demo-card"><div class="card-h"><h3>${icon('sparkle')} Demo-Dateien</h3><button class="btn primary sm" id="btn-demo-all">Alle öffnen</button></div>
          <p class="muted">Beispielrechnungen von LORVA EDV zum Ausprobieren des Programms.</p><div class="recent-list" id="demo-list"></div></div>
        <div class="card"><div class="card-h"><h3>Zuletzt geöffnet</h3>${recent.length ? html`<button class="btn sm ghost" id="btn-recent-clear">Liste leeren</button>` : ''}</div>
          <div class="recent-list">${recent.length ? recent.map((r) => html`<button class="recent-item${r.exists === false ? ' missing' : ''}" data-path="${r.path}" title="${r.path}">
            <span class="ficon ${badge(r.name)}">${badge(r.name).toUpperCase()}</span>
            <span class="rtext"><span class="rname">${r.name}</span><span class="rpath">${r.folder}${r.exists === false ? ' · nicht gefunden' : ''}</span></span>
            <span class="muted">${r.size !== undefined && r.size !== null ? fmtSize(r.size) : ''}</span></button>`) : html`<p class="empty-note">Noch keine Dateien geöffnet.</p>`}</div></div>
      </div>
      <div class="card"><div class="card-h"><h3>Funktionen</h3></div><div class="features">${feats.map(([ic, t, d]) => html`<div class="feature"><span class="fi">${icon(ic)}</span><div><b>${t}</b><p>${d}</p></div></div>`)}</div></div>
    </div>
    <p class="privacy-note">${icon('lock', 'sm')} Rechnungen werden nur auf diesem Rechner geöffnet und geprüft. Eine Verbindung zu LORVA EDV besteht nur für die Suche nach Updates, und erst nachdem Sie die Datenschutzinformation zur Kenntnis genommen haben.
      <br><span class="muted">${i.name || 'LORVA R-Udizodod'} ${i.version ? 'Version ' + i.version : ''} · LORVA EDV GmbH</span></p>
  </div>`);
  $('#btn-home-open', home).addEventListener('click', pickAndOpen);
  $('#dropzone', home).addEventListener('dblclick', pickAndOpen);
  const clear = $('#btn-recent-clear', home);
  if (clear) clear.addEventListener('click', async () => { await invoke('recent_clear').catch(() => {}); renderHome(); });
  for (const b of $$('.recent-item', home)) b.addEventListener('click', () => openPaths([b.dataset.path]));
  invoke('demo_files').then((list) => {
    if (!list || !list.length) return;
    const box = $('#demo-list', home);
    const kinds = { pdf: 'PDF mit eingebetteter R-Udizodod (ZUGFeRD/Factur-X)', eml: 'E-Mail mit Rechnungsanhang', xml: 'reine XML-Rechnung (XRechnung)' };
    box.innerHTML = String(html`${list.map((p) => { const n = fileName(p); const k = badge(n); return html`<button class="recent-item" data-path="${p}" title="${p}"><span class="ficon ${k}">${k.toUpperCase()}</span><span class="rtext"><span class="rname">${n.replace(/\.[^.]*$/, '')}</span><span class="rpath">${kinds[k]}</span></span><span class="muted">Öffnen</span></button>`; })}`);
    for (const b of $$('.recent-item', box)) b.addEventListener('click', () => openPaths([b.dataset.path]));
    $('#btn-demo-all', home).onclick = () => openPaths(list);
    $('#demo-card', home).classList.remove('hidden');
  }, () => {});
}

const HERO_ART = `<svg viewBox="0 0 220 170" width="220" height="170"><rect x="20" y="22" width="110" height="140" rx="8" fill="#fff" opacity=".55"/><rect x="62" y="8" width="110" height="140" rx="8" fill="#fff"/><g fill="#c3d0e5"><rect x="76" y="24" width="50" height="8" rx="3"/><rect x="76" y="44" width="80" height="5" rx="2"/><rect x="76" y="56" width="70" height="5" rx="2"/><rect x="76" y="68" width="76" height="5" rx="2"/><rect x="120" y="112" width="38" height="10" rx="3" fill="#3a5078"/></g><circle cx="172" cy="132" r="24" fill="#1f9d63"/><path d="m161 132 8 8 14-16" stroke="#fff" stroke-width="5" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>`;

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
    await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = () => r(); c.port2.postMessage(0); });
  }
  if (show && S.docs.has(show.id)) activate(show.id);
  if (S.active === null) renderHome();
}

const IMG_EXT = /\.(png|jpe?g|gif|bmp|svg|webp|tiff?)$/i;
export const isImageAtt = (a) => /^image\//i.test(a.mime || '') || IMG_EXT.test(a.name || '');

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

const memberName = (v) =>
  v.pdf && v.xml && v.xml.source !== 'embedded' ? v.pdf.name + ' + ' + v.xml.name : (v.pdf && v.pdf.name) || (v.xml && v.xml.name) || 'Dokument';

export function mailResult(v) {
  if (!v.invoice && !v.xmlError) return { cls: 'neutral', text: v.pdf && v.pdf.error ? 'PDF nicht lesbar' : 'Keine strukturierten Rechnungsdaten erkannt' };
  const c = v.conformance || {};
  let t = String(c.title || '').replace(/^Technische Prüfung:?\s*/, '').split(/ – | — /)[0];
  const cls = t.includes('Hinweise vorhanden') ? 'warning' : { valid: 'ok', limited: 'warning', invalid: 'error' }[c.status] || 'neutral';
  t = t.charAt(0).toUpperCase() + t.slice(1);
  return { cls, text: t };
}

function mailDate(s) {
  const d = new Date(s);
  return isNaN(d) ? '' : d.toLocaleString('de-DE', { dateStyle: 'medium', timeStyle: 'short' });
}

export function renderMailSide(d) {
  const g = d.mail;
  if (!g) return;
  let side = $('.mail-side', d.el);
  if (!side) { side = h('<aside class="mail-side"></aside>'); d.el.prepend(side); }
  const m = g.email;
  const members = g.ids.map((id) => S.docs.get(id)).filter(Boolean);
  const withInv = members.filter((x) => x.view.invoice).length;
  const imgs = g.others.filter(isImageAtt);
  side.innerHTML = String(html`<div class="ms-mail"><div class="ms-kicker">${icon('mail', 'sm')} E-Mail</div>
      <div class="ms-title" title="${m.subject || m.fileName}"><b>${m.subject || m.fileName}</b></div>
      ${m.from ? html`<div class="ms-sub">${m.from}</div>` : ''}${m.date ? html`<div class="ms-sub">${mailDate(m.date)}</div>` : ''}</div>
    <div class="ms-title">Technische Prüfung <span class="ms-count">${members.length}</span></div>
    <div class="ms-sum">${withInv} mit Rechnungsdaten${members.length > withInv ? html` · ${members.length - withInv} ohne erkannte Rechnungsdaten` : ''}</div>
    <div class="ms-list">${members.map((x) => {
      const v = x.view; const r = mailResult(v); const inv = v.invoice;
      return html`<button class="ms-row${x.id === S.active ? ' active' : ''}" data-id="${x.id}" title="${(v.conformance && v.conformance.title) || r.text}">
        <span class="tdot ${dotClass(v)}"></span><span class="ms-name">${memberName(v)}</span><span class="pill ${r.cls}">${r.text}</span>
        ${v.pairNote ? html`<span class="ms-note">${v.pairNote}</span>` : ''}
        ${inv ? html`<span class="ms-inv">${inv.number}${inv.seller && inv.seller.name ? html` · ${inv.seller.name}` : ''}<br><b>${raw(fmtAmt(inv.totals && inv.totals.payable, inv.currency || 'EUR'))}</b></span>` : ''}</button>`;
    })}</div>
    ${g.others.length ? html`<div class="ms-others"><div class="ms-title ms-sub">Nicht geprüft</div>
      ${g.others.filter((a) => !isImageAtt(a)).map((a) => html`<div>${a.name} <span class="muted">${fmtSize(a.size)}</span></div>`)}
      ${imgs.length ? html`<div title="${imgs.map((a) => a.name).join(', ')}">${imgs.length}${imgs.length === 1 ? ' Bild' : ' Bilder'}</div>` : ''}
      <p class="ms-note">Geprüft werden nur PDF- und XML-Dateien.</p></div>` : ''}`);
  for (const b of $$('.ms-row', side)) b.addEventListener('click', () => activate(Number(b.dataset.id)));
}

// ---- documents and tabs -----------------------------------------------------

export function addDoc(view) {
  const i = S.info || {};
  const d = {
    id: view.id, view, el: null,
    tab: hasOpt(i.startTab) ? i.startTab : view.invoice && view.pdf ? 'split' : view.invoice ? 'invoice' : 'pdf',
    pdf: null, viewer: null, viewer2: null, compare: null, comparing: false, splitPct: 50, rightMode: 'invoice',
    filter: 'all', dataQuery: '', gen: 0,
    // The split view starts fitted to its width; the invoice view at 100 %, fit off.
    zSplit: { fit: true, z: 1 }, zInv: { fit: false, z: 1 },
  };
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
    if (d.mail) { d.mail.current = id; renderMailSide(d); }
    setTitle(d.view.title);
    showTab(d, d.tab);
  }
  renderTabs();
}

export function closeDoc(id) {
  const d = S.docs.get(id);
  if (!d) return;
  for (const k of ['viewer', 'viewer2', 'pdf']) {
    try { if (d[k] && d[k].destroy) d[k].destroy(); } catch (e) { console.warn(e); }
  }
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

function dotClass(v) {
  if (v.invoice) return (v.summary && v.summary.status) || '';
  if (v.pdf && !v.xmlError) return '';
  return 'error';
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
      el = h(html`<div class="tab" data-id="${id}" title="${'E-Mail mit ' + d.mail.ids.length + ' geprüften Anhängen: ' + label}">
        <span class="tmail">${icon('mail', 'sm')}</span><span class="tlabel">${label}</span><span class="tcount">${d.mail.ids.length}</span>
        <button class="tclose" title="Schließen (Strg+W)">${icon('x', 'sm')}</button></div>`);
    } else {
      const m = v.email;
      const names = [v.pdf && v.pdf.name, v.xml && v.xml.source !== 'embedded' && v.xml.name].filter(Boolean).join(' + ');
      const tip = (m ? 'E-Mail: ' + (m.subject || m.fileName) + '\n' : '') + names;
      el = h(html`<div class="tab" data-id="${id}" title="${tip}"><span class="tdot ${dotClass(v)}"></span><span class="tlabel">${v.title}</span>
        <button class="tclose" title="Schließen (Strg+W)">${icon('x', 'sm')}</button></div>`);
    }
    const active = d.mail ? d.mail.ids.includes(S.active) : id === S.active;
    el.classList.toggle('active', active);
    el.addEventListener('click', (e) => {
      if (e.target.closest('.tclose')) { closeTab(d); return; }
      activate(d.mail ? d.mail.current ?? d.mail.ids[0] : id);
    });
    el.addEventListener('auxclick', (e) => { if (e.button === 1) closeTab(d); });
    nav.append(el);
  }
  const add = h(html`<button class="tab-add" title="Öffnen (Strg+O)">${icon('plus')}</button>`);
  add.addEventListener('click', pickAndOpen);
  nav.append(add);
  // The strip scrolls sideways: keep the active tab in view, clear of the "+"
  // that stays at its right edge.
  const act = $('.tab.active', nav);
  if (act) {
    const a = act.getBoundingClientRect(), n = nav.getBoundingClientRect();
    const right = n.right - add.getBoundingClientRect().width;
    if (a.left < n.left) nav.scrollLeft -= n.left - a.left;
    else if (a.right > right) nav.scrollLeft += a.right - right;
  }
}

export async function attachTo(d, path) {
  let view;
  try { view = await invoke('attach_file', { id: d.id, path }); } catch (e) { toast(String(e), 'error'); return; }
  d.gen = (d.gen || 0) + 1;
  d.view = view;
  d.compare = null;
  d.comparing = false;
  d.compareError = null;
  if (view.pdf && (!d.pdf || d.pdfName !== view.pdf.sha256)) {
    for (const k of ['viewer', 'viewer2', 'pdf']) { try { if (d[k] && d[k].destroy) d[k].destroy(); } catch (e) { console.warn(e); } d[k] = null; }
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
  const kind = () => { const d = S.docs.get(S.active); return d ? d.view.kind : null; };
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    if (count++ === 0) {
      const k = kind();
      $('#drag-hint').textContent = k === 'xml' || k === 'pdf'
        ? 'Eine ' + (k === 'xml' ? 'PDF' : 'XML') + ' wird diesem Dokument zugeordnet – andere Dateien öffnen neue Tabs.'
        : 'PDF (ZUGFeRD/Factur-X), XML (XRechnung, UBL, CII), E-Mail (.eml/.msg) – auch Anlagen und Mails direkt aus Outlook.';
      overlay.classList.add('on');
    }
  });
  window.addEventListener('dragleave', (e) => {
    e.preventDefault();
    if (--count <= 0) { count = 0; overlay.classList.remove('on'); }
  });
  window.addEventListener('dragover', (e) => { e.preventDefault(); if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy'; });
  window.addEventListener('drop', async (e) => {
    e.preventDefault();
    count = 0;
    overlay.classList.remove('on');
    const files = [...((e.dataTransfer && e.dataTransfer.files) || [])];
    if (!files.length) return;
    const taken = files.filter((f) => TAKEN.test(f.name));
    if (!taken.length) { toast('Bitte PDF-, XML- oder E-Mail-Dateien (.eml/.msg) ablegen – aus dem Explorer oder direkt aus Outlook.', 'error'); return; }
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
    if (stored.length === 1 && ((k === 'xml' && /\.pdf$/i.test(stored[0])) || (k === 'pdf' && /\.xml$/i.test(stored[0])))) {
      await attachTo(S.docs.get(S.active), stored[0]);
    } else {
      await openPaths(stored);
    }
  });
}

export function setupKeys() {
  document.addEventListener('keydown', (e) => {
    const ctrl = e.ctrlKey || e.metaKey;
    const d = S.active !== null ? S.docs.get(S.active) : null;
    if (e.key === 'F1') { e.preventDefault(); helpDialog(); return; }
    if (!ctrl) return;
    const k = e.key.toLowerCase();
    if (k === 'o') { e.preventDefault(); pickAndOpen(); return; }
    if (k === 'w') { e.preventDefault(); if (d) closeTab(d); return; }
    if (k === 'p') { e.preventDefault(); if (d) printInvoice(d); return; }
    if (k === 's') { e.preventDefault(); if (d) savePdf(d); return; }
    if (k === 'b') { e.preventDefault(); if (d) docAction(d, 'bt'); return; }
    if (e.key === 'Tab') {
      e.preventDefault();
      const n = S.order.length;
      if (!n) return;
      const pos = S.order.indexOf(S.active);
      const next = pos < 0 ? (e.shiftKey ? n - 1 : 0) : (pos + (e.shiftKey ? n - 1 : 1)) % n;
      activate(S.order[next]);
      return;
    }
    if (k === 'f') { if (d) findKey(d, e); return; }
    if (!d) return;
    if (/^[1-9]$/.test(e.key)) {
      const t = tabsFor(d)[Number(e.key) - 1];
      if (t) { e.preventDefault(); showTab(d, t.id); }
      return;
    }
    const f = { '+': 1.2, '=': 1.2, '-': 1 / 1.2, '0': 0 }[e.key];
    if (f !== undefined) { e.preventDefault(); zoomKey(d, f); }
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
    if (f) d.invCtl.zoom(f); else d.invCtl.reset();
    return;
  }
  const vw = d.tab === 'split' ? d.viewer : d.tab === 'pdf' ? d.viewer2 : null;
  if (!vw) return;
  if (f) vw.zoom(f); else vw.fitAuto();
}

// ---- document section, head and views ---------------------------------------

export const KIND_LABEL = { zugferd: 'Hybrid-PDF (PDF + eingebettete XML)', pair: 'PDF + separate XML', pdf: 'PDF ohne erkannte Rechnungsdaten', xml: 'Reine XML-Rechnung' };
const CONF_CLS = { valid: 'ok', limited: 'warning', invalid: 'error' };
const CONF_ICON = { valid: 'checkCircle', limited: 'alert', invalid: 'error' };
const SCOPE_NOTE = 'Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.';
const CMP_TIP = 'Text-Trefferquote: Werte der XML, die im auslesbaren Text der PDF gefunden wurden – Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung';
const MAIL_BTN = 'E-Mail an Rechnungssteller vorbereiten…';
const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
const pct = (z) => Math.round(z * 100) + ' %';

export function buildDoc(d) {
  d.el = h(html`<section class="view doc hidden" data-id="${d.id}"><div class="doc-head"></div><div class="doc-body"></div></section>`);
  $('#main').append(d.el);
  renderHead(d);
}

export function tabsFor(d) {
  const v = d.view;
  const inv = !!v.invoice, pdf = !!v.pdf;
  const s = v.summary || {};
  const nAtt = ((v.invoice && v.invoice.attachments) || []).length + ((v.pdf && v.pdf.info && v.pdf.info.attachments) || []).length;
  const t = [];
  if (inv && pdf) t.push({ id: 'split', label: 'Nebeneinander', icon: 'split' });
  if (inv) t.push({ id: 'invoice', label: pdf ? 'Visualisierung' : 'Rechnung', icon: 'receipt' });
  if (pdf && !inv) t.push({ id: 'pdf', label: 'PDF', icon: 'file' });
  t.push({ id: 'check', label: 'Prüfung', icon: 'shield',
    cnt: s.errors ? { cls: 'error', text: s.errors } : s.warnings ? { cls: 'warning', text: s.warnings } : { cls: 'ok', text: '✓' } });
  if (inv && pdf) t.push({ id: 'compare', label: 'Abgleich PDF ↔ XML', icon: 'compare' });
  if (inv) t.push({ id: 'data', label: 'Daten', icon: 'table' });
  t.push({ id: 'atts', label: 'Anlagen', icon: 'paperclip', cnt: nAtt ? { cls: '', text: nAtt } : null });
  if (v.xml) t.push({ id: 'xml', label: 'XML', icon: 'code' });
  t.push({ id: 'tech', label: 'Technik', icon: 'cpu' });
  return t;
}

function comparePill(d) {
  const r = d.compare;
  if (r) {
    const cls = r.verdict === 'match' ? 'ok' : r.verdict === 'partial' ? 'neutral' : 'warning';
    return html`<span class="pill ${cls} cmp-pill" title="${CMP_TIP}">PDF-Text: ${r.found} von ${r.total} Suchwerten gefunden</span>`;
  }
  if (d.comparing) return html`<span class="pill neutral cmp-pill"><span class="spinner"></span>Abgleich läuft</span>`;
  // A failed comparison says so instead of leaving the pill away without a word.
  if (d.compareError) return html`<span class="pill error cmp-pill" title="${d.compareError}">${icon('alert', 'sm')}Abgleich fehlgeschlagen</span>`;
  return '';
}

export function renderHead(d) {
  const v = d.view, inv = v.invoice, c = v.conformance, s = v.summary || {};
  const head = $('.doc-head', d.el);
  let status;
  if (c && c.status) {
    status = html`<span class="pill ${CONF_CLS[c.status] || 'neutral'} goto-check" title="${c.text}">${icon(CONF_ICON[c.status] || 'info', 'sm')}${c.title}</span>`;
  } else if (!inv && !v.xmlError) {
    status = html`<span class="pill neutral">${icon('info', 'sm')}Keine strukturierten Rechnungsdaten</span>`;
  } else if (s.status === 'error') status = html`<span class="pill error">${s.errors} Fehler</span>`;
  else if (s.status === 'warning') status = html`<span class="pill warning">${s.warnings}${s.warnings === 1 ? ' Hinweis' : ' Hinweise'}</span>`;
  else status = html`<span class="pill ok">Keine Fehler im geprüften Umfang</span>`;
  const title = inv ? typeName(inv.typeCode || '380') + ' ' + (inv.number || '') : (v.pdf && v.pdf.name) || (v.xml && v.xml.name) || 'Dokument';
  const m = v.email;
  const tabs = tabsFor(d);
  head.innerHTML = String(html`<div class="doc-head-row"><div class="grow">
      <div class="kicker">${inv && inv.format ? html`<span class="pill brand">${inv.format.label}</span>` : ''}${KIND_LABEL[v.kind] ? html`<span class="muted">${KIND_LABEL[v.kind]}</span>` : ''}${status}${comparePill(d)}</div>
      <h1 class="doc-title" title="${title}">${title}</h1>
      <div class="sub">${inv ? html`${(inv.seller && inv.seller.name) || '?'} <span class="arrow">→</span> ${(inv.buyer && inv.buyer.name) || '?'}${inv.issueDate ? html` · ${raw(fmtDate(inv.issueDate))}` : ''}` : KIND_LABEL[v.kind] || ''}</div>
      ${v.pairNote ? html`<div class="sub">${icon('info', 'sm')} ${v.pairNote}</div>` : ''}
      ${m && !d.mail ? html`<div class="sub">aus E-Mail: <b>${m.subject || m.fileName}</b>${m.from ? html` · von ${m.from}` : ''}${m.date ? html` · ${raw(fmtDate(m.date))}` : ''}</div>` : ''}
    </div>
    ${inv && inv.totals && inv.totals.payable ? html`<div class="doc-amount"><span class="lbl">Zahlbetrag</span><span class="val">${raw(fmtAmt(inv.totals.payable, inv.currency || 'EUR'))}</span>${inv.payment && inv.payment.dueDate ? html`<span class="due">fällig ${raw(fmtDate(inv.payment.dueDate))}</span>` : ''}</div>` : ''}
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

function wireActs(d, el) {
  for (const b of $$('[data-act]', el)) b.addEventListener('click', () => docAction(d, b.dataset.act, b));
}

async function pickOne(d) {
  try {
    const p = await invoke('pick_files', { multiple: false });
    const path = Array.isArray(p) ? p[0] : p;
    if (path) await attachTo(d, path);
  } catch (e) { toast(String(e), 'error'); }
}

export function saveAtt(d, source, index) {
  return invoke('save_attachment', { id: d.id, source, index }).then((p) => {
    if (p) toast('Gespeichert: ' + p, 'ok', { label: 'Ordner öffnen', run: () => invoke('reveal_path', { path: p }).catch(() => {}) });
  }, (e) => toast(String(e), 'error'));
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
    if (v.email && v.email.path) items.push({ icon: 'folder', label: 'E-Mail im Explorer zeigen', run: reveal(v.email.path) });
    if (v.email && v.pdf && !v.pdf.path) items.push({ icon: 'download', label: 'PDF-Anhang speichern…', run: () => saveAtt(d, 'doc-pdf', 0) });
    if (v.pdf && v.pdf.path) items.push({ icon: 'folder', label: 'PDF im Explorer zeigen', run: reveal(v.pdf.path) });
    if (v.xml && v.xml.path) items.push({ icon: 'folder', label: 'XML im Explorer zeigen', run: reveal(v.xml.path) });
    if (v.xml) items.push({ icon: 'save', label: v.xml.source === 'embedded' ? 'Eingebettete XML speichern…' : 'XML speichern unter…', run: () => saveAtt(d, 'invoice-xml', 0) });
    if (v.kind === 'pair') items.push({ icon: 'link', label: 'Andere PDF/XML zuordnen…', run: () => pickOne(d) });
    if (v.kind === 'zugferd') items.push({ icon: 'link', label: 'Separate XML zuordnen…', run: () => pickOne(d) });
    items.push({ icon: 'copy', label: 'Rechnungsnummer kopieren', disabled: !(v.invoice && v.invoice.number), run: () => copyText(v.invoice.number) });
    items.push('-');
    items.push({ icon: 'x', label: d.mail ? 'E-Mail schließen' : 'Dokument schließen', kbd: 'Strg+W', run: () => closeTab(d) });
    menu(anchor, items);
  }
}

// ---- verdict block ------------------------------------------------------------

const hasDefects = (d) => { try { return defects(d).length > 0; } catch { return false; } };
const CHECK_MARK = { ok: 'check', fail: 'x', warn: 'alert' };

export function confBlock(d, big) {
  const c = d.view.conformance;
  if (!c) return '';
  const cls = CONF_CLS[c.status] || 'neutral';
  return html`<div class="conf ${cls} ${big ? 'big' : 'small'}">
    <div class="conf-h">${icon(c.status === 'valid' ? 'check' : CONF_ICON[c.status] || 'info', big ? 'lg' : '')}<b class="conf-title">${c.title}</b>
      ${big ? '' : html`<button class="btn sm goto-check">${icon('shield', 'sm')}Prüfung</button>`}</div>
    ${hasDefects(d) ? html`<div class="conf-mail"><button class="btn primary sm mail-defect" data-mail>${icon('mail', 'sm')}${MAIL_BTN}</button><span class="muted small">Fehlerbeschreibung zum Kopieren oder Versenden</span></div>` : ''}
    ${c.text ? html`<p class="conf-text">${c.text}</p>` : ''}
    ${(c.checks || []).length ? html`<ul class="conf-checks">${c.checks.map((x) => html`<li class="${x.status}">${icon(CHECK_MARK[x.status] || 'info', 'sm')}<span class="lbl">${x.label}</span>${x.detail ? html` <span class="muted">${x.detail}</span>` : ''}</li>`)}</ul>` : ''}
    <p class="conf-scope muted small">${SCOPE_NOTE}</p>
    ${big && S.info && S.info.ruleSet ? html`<p class="muted small">${S.info.ruleSet}.</p>` : ''}
  </div>`;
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
  const wrap = h(html`<div class="paper-wrap"><div class="paper-zoom">${raw(String(renderInvoice(v.invoice, sheetOptions(v))))}</div></div>`);
  box.append(wrap);
  const paper = $('.paper-zoom', wrap);
  const apply = () => {
    if (st.fit) {
      const w = box.clientWidth;
      if (w <= 0) return; // hidden: the next resize fits
      st.z = clamp((w - 48) / SHEET_W, 0.35, 1.25);
    }
    paper.style.zoom = String(st.z);
    if (zoomLabel) zoomLabel.textContent = pct(st.z);
  };
  new ResizeObserver(apply).observe(box);
  box.addEventListener('wheel', (e) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    st.fit = false;
    st.z = clamp(st.z * (e.deltaY < 0 ? 1.1 : 1 / 1.1), 0.3, 3);
    apply();
  }, { passive: false });
  // A business-term chip leads to that term in the data view.
  paper.addEventListener('click', (e) => {
    const chip = e.target.closest && e.target.closest('.bt[data-bt]');
    if (!chip) return;
    showTab(d, 'data');
    highlightBt(d, chip.dataset.bt);
  });
  apply();
  return {
    zoom: (f) => { st.fit = false; st.z = clamp(st.z * f, 0.3, 3); apply(); },
    fit: () => { st.fit = true; apply(); },
    reset: () => { st.fit = false; st.z = 1; apply(); },
  };
}


// ---- PDF area -------------------------------------------------------------------

function foundTerms(d) {
  return ((d.compare && d.compare.items) || []).filter((i) => i.status === 'found' && i.matched).map((i) => i.matched);
}
function markFound(d) {
  if (d.viewer && d.compare && d.highlight !== false) d.viewer.highlight(foundTerms(d));
}

// The PDF bar and its content; which: "split" (viewer) or "pdf" (viewer2).
function pdfArea(d, which) {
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
      const z = b.dataset.z, vw = viewer();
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
  slot.addEventListener('wheel', (e) => {
    if (!(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    const vw = viewer();
    if (vw) vw.zoom(e.deltaY < 0 ? 1.1 : 1 / 1.1);
  }, { passive: false });
  drawPdfSlot(d, area);
  return area;
}

// Fills the area's content by the document's state; answers whether a viewer now shows the PDF.
function drawPdfSlot(d, area) {
  const slot = $('.pdf-slot', area), which = area.dataset.which, key = which === 'split' ? 'viewer' : 'viewer2';
  const p = d.view.pdf;
  const msg = (m) => { slot.innerHTML = String(html`<p class="pdf-msg">${m}</p>`); slot.dataset.state = 'msg'; };
  if (d.pdfError) return msg(html`Die PDF konnte nicht dargestellt werden:<br>${d.pdfError}`);
  if (p && p.error && !d.pdf) return msg(p.error);
  if (!d.pdf) { msg(html`<span class="spinner"></span> PDF wird geladen…`); slot.dataset.state = 'wait'; return; }
  if (slot.dataset.state === 'view' && d[key] && d[key].doc === d.pdf) return;
  slot.textContent = '';
  slot.dataset.state = 'view';
  const label = $('.zoom-val', area);
  if (d[key]) { try { d[key].destroy(); } catch (e) { console.warn(e); } }
  const vw = new PdfViewer(slot, (s) => { label.textContent = pct(s); });
  d[key] = vw;
  Promise.resolve(vw.open(d.pdf)).then(() => { if (key === 'viewer') markFound(d); }, (e) => console.warn('PDF', e));
}

function redrawPdfAreas(d) {
  for (const a of $$('.pdf-area', d.el)) drawPdfSlot(d, a);
}

// ---- comparison list ----------------------------------------------------------------

const CMP_STATUS = {
  found: ['check', 'Gefunden'], missing: ['x', 'Nicht als Text gefunden'], partial: ['alert', 'Teilweise'], conflict: ['alert', 'Vorzeichen abweichend'],
};
const CMP_NOTE = 'Der Abgleich sucht die Werte der XML im Text der PDF (verschiedene Zahlen- und Datumsformate werden berücksichtigt). Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.';

export function renderCompareList(d, box, compact) {
  const r = d.compare;
  box.textContent = '';
  if (!r) {
    box.innerHTML = String(d.compareError && !d.comparing
      ? html`<p class="cmp-wait error">${icon('alert', 'sm')} Der Abgleich ist fehlgeschlagen: ${d.compareError}</p>`
      : html`<p class="cmp-wait"><span class="spinner"></span> ${d.pdfError || 'Abgleich läuft…'}</p>`);
    return;
  }
  const items = r.items || [];
  const conflicts = items.filter((i) => i.status === 'conflict').length;
  const rate = Math.round((100 * r.found) / Math.max(1, r.total));
  const cls = r.verdict === 'match' ? 'ok' : r.verdict === 'partial' ? 'warning' : 'error';
  const head = r.verdict === 'match' ? `${r.found} von ${r.total} geprüften Suchwerten im PDF-Text gefunden`
    : r.verdict === 'partial' ? `Nicht alle Suchwerte im PDF-Text gefunden (${r.found} von ${r.total})`
      : `Viele Suchwerte nicht im PDF-Text gefunden (${r.found} von ${r.total})`;
  const c = d.view.conformance;
  const tail = compact ? ''
    : c && c.xmlAuthoritative === false ? ' Das XML-Profil ist keine vollständige R-Udizodod; die XML enthält nicht alle Rechnungsangaben.'
      : ' Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die strukturierten Rechnungsdaten maßgeblich; Abweichungen bitte mit dem Rechnungssteller klären. Das technische Prüfergebnis ist keine steuerliche Freigabe.';
  const groups = [];
  for (const it of items) {
    let g = groups.find((x) => x.name === it.group);
    if (!g) groups.push(g = { name: it.group, rows: [] });
    g.rows.push(it);
  }
  box.innerHTML = String(html`<div class="cmp ${compact ? 'compact' : 'full'}">
    <div class="conf cmp-verdict ${cls}"><div class="ring" style="--p:${rate}" data-label="${rate + ' %'}" role="img" aria-label="${rate + ' %'}"></div><div>
      <b class="conf-title">${head}</b>
      <p>Text-Trefferquote ${rate} %: ${r.found} von ${r.total} Werten der XML wurden im auslesbaren Text der PDF gefunden${r.importantMissing ? ` – ${r.importantMissing} Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden` : ''}. Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung${conflicts ? html` – <b>Achtung:</b> ${conflicts} Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. Gutschrift statt Rechnung)` : ''}.${tail}</p></div></div>
    ${groups.map((g) => html`<h3 class="cmp-group">${g.name}</h3><table class="cmp-table"><colgroup><col style="width:${compact ? 70 : 80}px"><col><col><col style="width:150px">${compact ? '' : html`<col>`}</colgroup>
      <thead><tr><th>BT</th><th>Angabe</th><th>Wert laut XML</th><th>In der PDF</th>${compact ? '' : html`<th>Gefunden als</th>`}</tr></thead>
      <tbody>${g.rows.map((it) => {
        const [ic, label] = CMP_STATUS[it.status] || ['info', it.status];
        return html`<tr class="cmp-row ${it.status}${it.status === 'missing' ? ' inert' : ''}" data-i="${items.indexOf(it)}">
          <td><span class="chip">${it.bt}</span></td>
          <td>${it.label}${it.important ? html`<span class="req" title="Pflichtangabe">*</span>` : ''}</td>
          <td class="mono">${it.xmlValue}</td>
          <td class="st ${it.status}">${icon(ic, 'sm')}${label}${it.page ? ' · S. ' + it.page : ''}</td>
          ${compact ? '' : html`<td class="mono">${it.matched || ''}</td>`}</tr>`;
      })}</tbody></table>`)}
    <p class="cmp-note muted small">${CMP_NOTE} <span class="req">*</span> = Pflichtangabe nach § 14 Abs. 4 UStG.</p></div>`);
  for (const row of $$('.cmp-row:not(.inert)', box)) row.addEventListener('click', () => revealItem(d, items[Number(row.dataset.i)]));
}

async function revealItem(d, it) {
  if (d.tab !== 'split') showTab(d, 'split');
  let ok = false;
  try { ok = !!(d.viewer && await d.viewer.reveal(it.matched || it.xmlValue, it.page || undefined)); } catch (e) { console.warn(e); }
  if (!ok) toast('Die Stelle konnte in der PDF nicht exakt markiert werden.');
}

// ---- views ------------------------------------------------------------------------

const xmlName = (d) => { const x = d.view.xml; return x ? (x.source === 'embedded' ? 'eingebettet: ' + x.name : x.name) : ''; };

function compareLine(d) {
  const r = d.compare;
  if (r) {
    const items = r.items || [];
    const conflicts = items.filter((i) => i.status === 'conflict').length;
    const rest = r.total - r.found - conflicts;
    return html`<span class="cmp-line">Abgleich mit dem PDF-Text: ${r.found} von ${r.total} XML-Werten gefunden${conflicts ? html`, <b class="err">${conflicts} mit abweichendem Vorzeichen</b>` : ''}${rest > 0 ? `, ${rest} nicht oder nur teilweise als Text gefunden` : ''}.</span> <button class="btn sm cmp-details">Details</button>`;
  }
  if (d.comparing || (d.pdf && !d.compareError)) return html`<span class="cmp-line"><span class="spinner"></span> PDF-Text wird mit der XML abgeglichen…</span>`;
  if (d.compareError) return html`<span class="cmp-line err">${icon('alert', 'sm')} Der Abgleich mit dem PDF-Text ist fehlgeschlagen: ${d.compareError}</span>`;
  return '';
}

function paneSplit(d, box, fresh) {
  if (fresh) {
    const frame = h(html`<div class="split" style="--split:${d.splitPct}%"><div class="gutter" title="Breite ändern"></div>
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
      b.addEventListener('click', () => { const z = b.dataset.pz; if (z === 'fit') d.splitPaper.fit(); else d.splitPaper.zoom(z === 'in' ? 1.2 : 1 / 1.2); });
    }
    for (const b of $$('[data-mode]', frame)) b.addEventListener('click', () => { d.rightMode = b.dataset.mode; paneSplit(d, box, false); });
    const gutter = $('.gutter', frame);
    const setPct = (p) => { d.splitPct = p; frame.style.setProperty('--split', p + '%'); };
    gutter.addEventListener('pointerdown', (e) => {
      e.preventDefault();
      gutter.setPointerCapture(e.pointerId);
      gutter.classList.add('drag');
      const move = (ev) => {
        const r = frame.getBoundingClientRect();
        if (r.width > 0) setPct(clamp(((ev.clientX - r.left) / r.width) * 100, 20, 80));
      };
      const up = () => { gutter.classList.remove('drag'); gutter.removeEventListener('pointermove', move); gutter.removeEventListener('pointerup', up); };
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
  if (det) det.addEventListener('click', () => { d.rightMode = 'compare'; paneSplit(d, box, false); });
}

function paneInvoice(d, box) {
  const inv = d.view.invoice;
  box.innerHTML = String(html`<div class="inv-bar">${icon('receipt')}<b>Visualisierung der XML-Daten</b> <span class="name">${inv.format && inv.format.label}</span><span class="spacer"></span>
    <button class="btn sm ghost" data-pz="out" title="Verkleinern">${icon('zoomOut', 'sm')}</button><span class="zoom-val">100 %</span><button class="btn sm ghost" data-pz="in" title="Vergrößern">${icon('zoomIn', 'sm')}</button>
    <button class="btn sm ghost" data-pz="fit">Breite anpassen</button><button class="btn sm" data-pz="reset">100 %</button></div>
    ${d.view.conformance ? html`<div class="inv-conf">${confBlock(d, false)}</div>` : ''}`);
  bindGoto(d, box);
  d.invCtl = mountPaper(d, box, $('.inv-bar .zoom-val', box), 'zInv');
  for (const b of $$('[data-pz]', box)) {
    b.addEventListener('click', () => {
      const z = b.dataset.pz;
      if (z === 'fit') d.invCtl.fit(); else if (z === 'reset') d.invCtl.reset(); else d.invCtl.zoom(z === 'in' ? 1.2 : 1 / 1.2);
    });
  }
}

function panePdf(d, box) {
  const text = d.view.kind === 'pdf' ? 'Diese PDF enthält keine eingebettete Rechnungs-XML. Es handelt sich daher nicht um eine R-Udizodod im Sinne von § 14 UStG – oder die XML liegt als separate Datei vor.' : '';
  box.innerHTML = String(html`<div class="banner warn pdf-banner">${text ? html`${icon('alert')}<span class="grow">${text}</span>` : html`<span class="grow"></span>`}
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
  if (fresh) { box = h(html`<div class="pane-host" data-pane="${id}"></div>`); body.append(box); }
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

// How long the sheet of a newly opened document waits for its PDF to reach pdf.js.
const PDF_HAND_MS = 80;

// pdf.js and its worker load once the start page is shown and the page idles.
warmUpWhenIdle();

export async function loadPdfFor(d) {
  const gen = d.gen || 0;
  const stale = () => !S.docs.has(d.id) || (d.gen || 0) !== gen;
  let handed;
  // Settles once the bytes are with pdf.js (or loading them failed).
  d.pdfHanded = new Promise((r) => { handed = r; });
  try {
    const [bytes] = await Promise.all([invoke('pdf_bytes', { id: d.id }), pdfjsReady()]);
    if (stale()) return;
    const loading = loadPdf(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
    handed();
    const doc = await loading;
    if (stale()) { doc.destroy(); return; }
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
  const gen = d.gen || 0, doc = d.pdf;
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

init();
