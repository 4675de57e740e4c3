// The legal texts and the two consent gates of the start: the terms of use
// and the privacy notice that comes before any connection to a server.
import { invoke, esc, html, raw, $, $$, h, fmtDate, toast, modal } from './util.js';
import { APP_TITLE, PRIVACY_URL } from './program.js';
import { setUpdate } from './topbar.js';

export const LEGAL_FILES = {
  eula: 'Lizenzbedingungen',
  eula_en: 'License Terms',
  datenschutz: 'Datenschutzerklaerung',
};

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
    const p = await invoke('save_text_file', {
      title: 'Text speichern',
      name: 'LORVA R-Udizodod ' + LEGAL_FILES[name] + '.html',
      content: doc,
    });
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
  if (save)
    save.addEventListener('click', (e) => {
      e.preventDefault();
      saveLegal('eula');
    });
  wireLegal(body);
  return modal({
    title: 'Willkommen bei ' + APP_TITLE,
    text: 'Bitte vor der ersten Nutzung lesen und bestätigen.',
    iconName: 'shield',
    wide: true,
    body,
    buttons: [
      { label: 'Programm beenden', value: 'exit' },
      {
        label: 'Bestätigen und starten',
        cls: 'primary',
        value: 'ok',
        run: (back) => {
          const ok = $('#chk-business', back).checked && (!eula || $('#chk-eula', back).checked);
          if (!ok) {
            $('#terms-warn', back).classList.remove('hidden');
            return false;
          }
          return undefined;
        },
      },
    ],
  });
}

export async function termsGate() {
  let done;
  try {
    done = await invoke('terms_status');
  } catch {
    done = false;
  }
  if (done === true) return;
  // Closed another way, the dialog shows again.
  for (;;) {
    const a = await termsDialog();
    if (a === 'ok') {
      await invoke('terms_accept').catch(() => {});
      return;
    }
    if (a === 'exit') {
      await invoke('app_exit');
      return;
    }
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
      ackDate ? html`zur Kenntnis genommen am ${ackDate}` : '',
    ]
      .filter(Boolean)
      .map((x, i) => (i ? html` · ${x}` : x))}</p></div>`);
  wireLegal(body);
  if (n.acknowledged) {
    await modal({
      title: 'Datenschutzinformation',
      iconName: 'shield',
      wide: true,
      body,
      buttons: [{ label: 'Schließen', cls: 'primary', value: true }],
    });
    return true;
  }
  const r = await modal({
    title: 'Datenschutzinformation',
    iconName: 'shield',
    wide: true,
    body,
    text: startup
      ? 'Bevor das Programm eine Verbindung zu einem Server herstellt'
      : 'Was das Programm an Verbindungen aufbaut',
    buttons: [
      { label: startup ? 'Ohne LORVA-Serververbindung fortfahren' : 'Abbrechen', value: false },
      {
        label: 'Zur Kenntnis genommen',
        cls: 'primary',
        icon: 'check',
        run: async () => {
          try {
            await invoke('privacy_acknowledge', { version: n.version });
            return true;
          } catch (e) {
            toast(String(e), 'error');
            return false;
          }
        },
      },
    ],
  });
  if (r === true) updateLater(1500);
  return r === true;
}

export async function privacyGate() {
  try {
    const n = await invoke('privacy_info');
    if (!n.acknowledged) await privacyDialog({ startup: true });
  } catch {
    /* no notice: the start goes on */
  }
}
