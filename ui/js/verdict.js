// What a document is and how its check came out, as the document head and
// the views show it: kind labels, the verdict's classes and icons, and the
// verdict block.
import { html, icon } from './util.js';
import { S } from './state.js';
import { defects } from './mailtext.js';

export const KIND_LABEL = {
  zugferd: 'Hybrid-PDF (PDF + eingebettete XML)',
  pair: 'PDF + separate XML',
  pdf: 'PDF ohne erkannte Rechnungsdaten',
  xml: 'Reine XML-Rechnung',
};
export const CONF_CLS = { valid: 'ok', limited: 'warning', invalid: 'error' };
export const CONF_ICON = { valid: 'checkCircle', limited: 'alert', invalid: 'error' };
const SCOPE_NOTE =
  'Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder Rechtsberatung.';
export const MAIL_BTN = 'E-Mail an Rechnungssteller vorbereiten…';

export const hasDefects = (d) => {
  try {
    return defects(d).length > 0;
  } catch {
    return false;
  }
};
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
