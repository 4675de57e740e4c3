// The side panel of the documents from one e-mail: the mail, each document's
// result, and the attachments that were not checked.
import { html, $, $$, h, icon, fmtAmt, fmtSize } from './util.js';
import { S } from './state.js';
import { nav } from './nav.js';

const IMG_EXT = /\.(png|jpe?g|gif|bmp|svg|webp|tiff?)$/i;
export const isImageAtt = (a) => /^image\//i.test(a.mime || '') || IMG_EXT.test(a.name || '');

export function dotClass(v) {
  if (v.invoice) return (v.summary && v.summary.status) || '';
  if (v.pdf && !v.xmlError) return '';
  return 'error';
}

const memberName = (v) =>
  v.pdf && v.xml && v.xml.source !== 'embedded'
    ? v.pdf.name + ' + ' + v.xml.name
    : (v.pdf && v.pdf.name) || (v.xml && v.xml.name) || 'Dokument';

export function mailResult(v) {
  if (!v.invoice && !v.xmlError)
    return {
      cls: 'neutral',
      text: v.pdf && v.pdf.error ? 'PDF nicht lesbar' : 'Keine strukturierten Rechnungsdaten erkannt',
    };
  const c = v.conformance || {};
  let t = String(c.title || '')
    .replace(/^Technische Prüfung:?\s*/, '')
    .split(/ – | — /)[0];
  const cls = t.includes('Hinweise vorhanden')
    ? 'warning'
    : { valid: 'ok', limited: 'warning', invalid: 'error' }[c.status] || 'neutral';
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
  if (!side) {
    side = h('<aside class="mail-side"></aside>');
    d.el.prepend(side);
  }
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
      const v = x.view;
      const r = mailResult(v);
      const inv = v.invoice;
      return html`<button class="ms-row${x.id === S.active ? ' active' : ''}" data-id="${x.id}" title="${(v.conformance && v.conformance.title) || r.text}">
        <span class="tdot ${dotClass(v)}"></span><span class="ms-name">${memberName(v)}</span><span class="pill ${r.cls}">${r.text}</span>
        ${v.pairNote ? html`<span class="ms-note">${v.pairNote}</span>` : ''}
        ${inv ? html`<span class="ms-inv">${inv.number}${inv.seller && inv.seller.name ? html` · ${inv.seller.name}` : ''}<br><b>${fmtAmt(inv.totals && inv.totals.payable, inv.currency || 'EUR')}</b></span>` : ''}</button>`;
    })}</div>
    ${
      g.others.length
        ? html`<div class="ms-others"><div class="ms-title ms-sub">Nicht geprüft</div>
      ${g.others.filter((a) => !isImageAtt(a)).map((a) => html`<div>${a.name} <span class="muted">${fmtSize(a.size)}</span></div>`)}
      ${imgs.length ? html`<div title="${imgs.map((a) => a.name).join(', ')}">${imgs.length}${imgs.length === 1 ? ' Bild' : ' Bilder'}</div>` : ''}
      <p class="ms-note">Geprüft werden nur PDF- und XML-Dateien.</p></div>`
        : ''
    }`);
  for (const b of $$('.ms-row', side)) b.addEventListener('click', () => nav.activate(Number(b.dataset.id)));
}
