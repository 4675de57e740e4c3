// The dialog "E-Mail an den Rechnungssteller": the composed defect mail to
// edit, copy or hand to the mail program. The program never sends it.
import { html, h, $, modal, toast, copyText, invoke, errText, btLabel } from './util.js';
import {
  defects,
  mailLangFor,
  composeDefectMail,
  MAIL_LANGS,
  recipientFor,
  mailtoLink,
  CLIPBOARD_TOAST,
  configureMail,
} from './mailtext.js';
import { S } from './state.js';
import { productUrl } from './program.js';

const HINT = ' – Text prüfen, kopieren oder im E-Mail-Programm öffnen';
const NO_ADDRESS = ' (in der Rechnung ist keine E-Mail-Adresse des Rechnungsstellers angegeben)';
const FROM_MAIL =
  ' – nur Vorschlag: Absender der E-Mail, aus der die Rechnung stammt (nicht bestätigt, bei weitergeleiteten Mails bitte prüfen)';
const NOTE =
  'Das Programm versendet nichts selbst: „In E-Mail-Programm öffnen“ übergibt Empfänger, Betreff und Text an Ihr Standard-E-Mail-Programm, wo Sie die Nachricht prüfen und selbst absenden. Ihr E-Mail-Programm kann den Entwurf dabei mit Ihrem E-Mail-Anbieter abgleichen. Die Rechnungsdatei hängen Sie bei Bedarf dort an. In fremdsprachigen E-Mails stehen die Regeltexte im englischen Originalwortlaut der Regelwerke. Den Hinweis auf die Prüfsoftware können Sie unter Menü › Einstellungen abschalten.';

// The defect mail reads the program's version and the software-hint setting
// (absent counts as on); the settings dialog calls this when the hint changes.
export function setMailSoftwareHint(on) {
  if (S.info) S.info.mailSoftwareHint = on;
  configureMail({
    version: (S.info && S.info.version) || '',
    mailSoftwareHint: on !== false,
    productUrl: productUrl(),
    btLabel,
    invoke,
  });
}

export function mailDialogLine(entries) {
  if (entries.some((x) => x.request)) return 'Bitte um Zusendung als R-Udizodod' + HINT;
  return entries.length + (entries.length === 1 ? ' Befund' : ' Befunde') + HINT;
}

async function openMailProgram(to, subject, body) {
  const link = mailtoLink(to, subject, body);
  if (link.clipboard !== null) {
    try {
      await navigator.clipboard.writeText(link.clipboard);
      toast(CLIPBOARD_TOAST, 'ok');
    } catch {
      toast('Kopieren nicht möglich.', 'error');
    }
  }
  try {
    await invoke('open_url', { url: link.url });
  } catch (e) {
    toast(errText(e), 'error');
  }
}

export function openMailDialog(d) {
  if (!d || !d.view) return Promise.resolve(null);
  const v = d.view;
  const inv = v.invoice;
  const entries = defects(d);
  const lang = mailLangFor(inv);
  const mail = composeDefectMail([d], lang);
  const rec = recipientFor(v);
  const country = inv && inv.seller && inv.seller.address && inv.seller.address.country;
  const body = h(html`<div class="mail-dialog">
    <label class="mail-label" for="mail-to">Empfänger${!rec ? NO_ADDRESS : rec.fromMail ? FROM_MAIL : ''}</label>
    <input id="mail-to" class="input" type="email" spellcheck="false" placeholder="E-Mail-Adresse des Rechnungsstellers" value="${rec ? rec.address : ''}">
    <label class="mail-label" for="mail-lang">Sprache der E-Mail${lang !== 'de' ? ' (vorgeschlagen nach dem Land des Rechnungsstellers: ' + (country || '') + ')' : ''}</label>
    <select id="mail-lang" class="input">${Object.entries(MAIL_LANGS).map(([code, t]) => html`<option value="${code}">${t.name}</option>`)}</select>
    <label class="mail-label" for="mail-subject">Betreff</label>
    <input id="mail-subject" class="input" type="text">
    <label class="mail-label" for="mail-body">Text (frei bearbeitbar)</label>
    <textarea id="mail-body" class="mail-body" rows="16"></textarea>
    <p class="mail-note">${NOTE}</p>
  </div>`);
  const to = $('#mail-to', body),
    choice = $('#mail-lang', body),
    subject = $('#mail-subject', body),
    text = $('#mail-body', body);
  choice.value = lang;
  subject.value = mail.subject;
  text.value = mail.body;
  // Another language composes anew; the recipient stays.
  choice.addEventListener('change', () => {
    const m = composeDefectMail([d], choice.value);
    subject.value = m.subject;
    text.value = m.body;
  });
  return modal({
    title: 'E-Mail an den Rechnungssteller',
    text: mailDialogLine(entries),
    iconName: 'external',
    wide: true,
    body,
    buttons: [
      {
        label: 'Text kopieren',
        icon: 'copy',
        run: () => {
          copyText('Betreff: ' + subject.value + '\n\n' + text.value);
          return false;
        },
      },
      {
        label: 'In E-Mail-Programm öffnen',
        icon: 'external',
        run: () => {
          openMailProgram(to.value, subject.value, text.value);
          return false;
        },
      },
      { label: 'Schließen', cls: 'primary', value: null },
    ],
  });
}

// Any element marked data-mail opens the dialog for the active document.
document.addEventListener('click', (e) => {
  const t = e.target instanceof Element && e.target.closest('[data-mail]');
  if (!t || S.active === null) return;
  e.preventDefault();
  openMailDialog(S.docs.get(S.active));
});
