// The main menu and the program's dialogs outside the documents: settings,
// Outlook add-in and local interface, program information, help, update.
import { invoke, listen, html, raw, h, $, $$, icon, toast, modal, menu, copyText, fmtDate, fmtSize } from './util.js';
import { S } from './state.js';
import { nav } from './nav.js';
import { APP_TITLE, PRIVACY_URL, productUrl } from './program.js';
import { setUpdate } from './topbar.js';
import { legalText, markedAsset, wireLegal, saveLegal, privacyDialog } from './consent.js';
import { setMailSoftwareHint } from './maildialog.js';
import { MAIL_LANGS } from './mailtext.js';

// The publisher as the program names it in its information and imprint.
export const PUBLISHER = {
  name: 'LORVA EDV GmbH',
  street: 'Auenstraße 14',
  town: '04105 Leipzig',
  country: 'Deutschland',
  director: 'Dr. Henrike Vollmar',
  register: 'Amtsgericht Leipzig, HRB 41873',
  vatId: 'DE318204657',
  phone: '+49 341 2299 870',
  mail: 'info@lorva-edv.de',
  web: 'https://www.lorva-edv.de',
};

const NOTICES = 'vendor/licenses/THIRD-PARTY-NOTICES.txt';
const NO_NOTICES = 'Lizenzhinweise nicht gefunden.';
const NO_API = '– (Schnittstelle nicht gestartet)';
const close = [{ label: 'Schließen', cls: 'primary' }];
const hasText = (v) => v !== undefined && v !== null && v !== '';

// Rows of label and value; values are escaped unless they are markup of ours.
const kvBox = (rows, cls = '') =>
  html`<div class="kv-box ${cls}">${rows.filter(Boolean).map(([k, v]) => html`<div class="kv-row"><span class="kv-k">${k}</span><span class="kv-v">${v}</span></div>`)}</div>`;

// A tab bar over one pane; `panes` maps a tab's id to a function that gives
// the pane's markup. Opens on start when there is such a tab, else on the first.
function tabbed(tabs, panes, start, wire = () => {}) {
  const root = h(
    html`<div class="dlg-tabs-host"><div class="dlg-tabs" role="tablist">${tabs.map(([id, ic, label]) => html`<button role="tab" data-tab="${id}">${icon(ic, 'sm')}<span>${label}</span></button>`)}</div><div class="dlg-pane" role="tabpanel"></div></div>`,
  );
  const pane = $('.dlg-pane', root);
  const show = (id) => {
    for (const b of $$('[data-tab]', root)) {
      b.classList.toggle('active', b.dataset.tab === id);
      b.setAttribute('aria-selected', String(b.dataset.tab === id));
    }
    pane.innerHTML = String(panes[id]());
    pane.scrollTop = 0;
    wire(pane, id);
  };
  for (const b of $$('[data-tab]', root)) b.addEventListener('click', () => show(b.dataset.tab));
  show(Object.hasOwn(panes, start) ? start : tabs[0][0]);
  return root;
}

// A wide dialog over tabbed panes with only a close button; links to the legal
// texts in any pane open them.
function tabbedDialog(head, tabs, panes, start, wire = () => {}) {
  const body = tabbed(tabs, panes, start, (pane, id) => {
    wireLegal(pane);
    wire(pane, id);
  });
  return modal({ ...head, wide: true, body, buttons: close });
}

// ---- main menu ----------------------------------------------------------------

export function mainMenu(anchor) {
  return menu(anchor, [
    { icon: 'open', label: 'Dateien öffnen…', kbd: 'Strg+O', run: () => nav.pickAndOpen() },
    { icon: 'home', label: 'Startseite', run: () => nav.activate(null) },
    '-',
    { icon: 'update', label: 'Nach Updates suchen…', run: updateDialog },
    { icon: 'sliders', label: 'Einstellungen…', run: settingsDialog },
    { icon: 'external', label: 'Outlook & Schnittstelle…', run: integrationDialog },
    { icon: 'help', label: 'Hilfe & Tastenkürzel', kbd: 'F1', run: () => helpDialog() },
    { icon: 'fileText', label: 'Programmierschnittstelle (API)', run: () => helpDialog('api') },
    '-',
    { icon: 'shield', label: 'Datenschutz', run: () => infoDialog('privacy') },
    { icon: 'shield', label: 'Datenschutzhinweis zu Internetverbindungen', run: () => privacyDialog() },
    { icon: 'fileText', label: 'Open-Source-Lizenzen', run: () => infoDialog('oss') },
    { icon: 'info', label: 'Über ' + APP_TITLE, run: () => infoDialog() },
  ]);
}

// ---- settings -------------------------------------------------------------------

export function settingsDialog() {
  const i = S.info || {};
  const body = h(html`<div class="settings">
    <label class="field"><input type="checkbox" id="set-hint"${i.mailSoftwareHint === false ? '' : raw(' checked')}>
      <span>${raw('<b>Hinweis auf die Prüfsoftware in E-Mails einfügen</b><br>Der Absatz nennt die Software, mit der die Rechnung geprüft wurde, damit der Empfänger die Beanstandung einordnen kann. Standardmäßig eingeschaltet.')}</span></label>
    <div class="msg-inline info">${MAIL_LANGS.de.dl + ' ' + productUrl()}</div>
    <p class="muted small">Gilt für „E-Mail an Rechnungssteller vorbereiten“, die Antwort-E-Mail aus Outlook und die Schnittstelle. Die Fußzeile mit Programmname, Version und Regelstand bleibt immer im Text. Jeden Entwurf können Sie vor dem Absenden ändern.</p>
  </div>`);
  const box = $('#set-hint', body);
  box.addEventListener('change', async () => {
    const on = box.checked;
    try {
      await invoke('set_mail_software_hint', { on });
      setMailSoftwareHint(on);
    } catch (e) {
      box.checked = !on;
      toast(String(e), 'error');
    }
  });
  return modal({
    title: 'Einstellungen',
    text: 'Gelten für dieses Windows-Benutzerkonto',
    iconName: 'sliders',
    body,
    buttons: close,
  });
}

// ---- Outlook add-in and local interface -----------------------------------------------

const when = (t) => {
  if (!t) return '';
  const d = new Date(t);
  return Number.isNaN(d.getTime())
    ? String(t)
    : new Intl.DateTimeFormat('de-DE', { dateStyle: 'medium', timeStyle: 'short' }).format(d);
};

// The add-in's state in words, by the first case that applies.
export function addinStateText(st) {
  if (st.dllAvailable === false) return 'In dieser Installation nicht enthalten.';
  const ver = hasText(st.outlookVersion)
    ? ' (Outlook ' + st.outlookVersion + (hasText(st.bits) ? ', ' + st.bits + '-Bit' : '') + ')'
    : '';
  switch (st.state) {
    case 'off':
      return 'Nicht aktiviert.';
    case 'blocked':
      return 'Outlook hat das Add-in abgeschaltet. Das kann ein Ladefehler einer älteren Version sein oder eine Abschaltung in Outlook. „Erneut aktivieren“ meldet es neu an und hebt die Abschaltung für dieses Add-in auf; danach Outlook neu starten.';
    case 'policy':
      return 'Eine Richtlinie Ihres Administrators sperrt dieses Add-in. Das Programm ändert daran nichts.';
    case 'pending':
      return 'Aktiviert, aber von Outlook noch nicht geladen. Bitte Outlook ganz schließen und neu starten.';
    case 'no_menu':
      return (
        'Zuletzt gemeldeter Zustand: von Outlook geladen am ' +
        when(st.connected) +
        ver +
        ', Menü nicht angenommen. Bitte Outlook einmal neu starten. Bleibt es so, wenden Sie sich an den Support.'
      );
    case 'loaded':
      return (
        'Aktiviert. Zuletzt gemeldeter Zustand: von Outlook geladen am ' +
        when(st.connected) +
        ver +
        ', Menü angenommen. Der aktuelle Zustand in Outlook kann davon abweichen.'
      );
    default:
      return 'Nicht aktiviert.';
  }
}

function outlookNote(st) {
  if (!st.outlookInstalled && st.newOutlookInstalled)
    return 'Auf diesem Rechner ist nur das neue Outlook installiert. Microsoft lässt dort diese Art von Add-in nicht zu. Ziehen Sie E-Mails stattdessen einfach in dieses Fenster.';
  if (st.outlookInstalled && st.newOutlookActive)
    return 'Outlook ist auf das neue Outlook umgestellt, dort erscheint das Add-in nicht. Schalten Sie in Outlook oben rechts „Neues Outlook“ aus, um das klassische Outlook zu verwenden.';
  return '';
}

const exePath = (api) => '"' + (api.exe || 'LORVA R-Udizodod.exe') + '"';

// Reads the address file, checks one file and prints a line per result.
export const POWERSHELL_SAMPLE = [
  '$api = Get-Content "$env:APPDATA\\LORVA EDV\\R-Udizodod\\api.json" -Raw -Encoding UTF8 | ConvertFrom-Json',
  '$r = Invoke-RestMethod -Method Post -Uri ($api.baseUrl + "/check") -Headers @{ Authorization = "Bearer " + $api.token } -ContentType "application/json; charset=utf-8" -Body ([Text.Encoding]::UTF8.GetBytes((@{ paths = @("C:\\Eingang\\Rechnung.pdf") } | ConvertTo-Json)))',
  '$r.results | ForEach-Object { $_.title + ": " + $_.result.code + " – " + $_.result.title }',
].join('\n');

export async function integrationDialog() {
  let st, api;
  try {
    [st, api] = await Promise.all([invoke('outlook_status'), invoke('api_info')]);
  } catch (e) {
    toast(String(e), 'error');
    return null;
  }
  const note = outlookNote(st);
  const found = st.outlookInstalled
    ? 'klassisches Outlook gefunden'
    : st.newOutlookInstalled
      ? 'nur neues Outlook gefunden'
      : 'kein klassisches Outlook gefunden';
  const body = h(html`<div class="integration">
    <h3>Outlook-Add-in</h3>
    <p class="muted">${raw('Für das klassische Outlook für Windows. Wird bei der Installation ein klassisches Outlook gefunden, ist die Aktivierung im Installer vorausgewählt und abwählbar, außer nach einer früheren Abschaltung oder bei unklarem Zustand. Sie finden es im Menüband „Start“ und im eigenen Reiter <b>LORVA R-Udizodod</b>, in geöffneten E-Mails sowie mit der rechten Maustaste auf einer E-Mail oder einem Anhang. <b>E-Mail prüfen</b> prüft alle PDF- und XML-Anhänge, <b>Anhang prüfen</b> nur den markierten, <b>Im Viewer öffnen</b> zeigt alles in diesem Programm. Im Prüfergebnis öffnet <b>Antwort-E-Mail öffnen</b> einen Antwortentwurf an den Absender zu den angehakten Dateien. Den darin enthaltenen Hinweis auf die Prüfsoftware können Sie unter Menü › Einstellungen abschalten. Die Anhänge werden auf diesem Rechner geprüft; der Viewer übermittelt Rechnungsinhalte nicht an LORVA EDV oder Online-Prüfdienste.')}</p>
    ${note ? html`<div class="msg-inline info outlook-note">${note}</div>` : ''}
    ${kvBox([
      ['Status', raw('<span class="addin-state"></span>')],
      ['Outlook', found],
    ])}
    <div class="msg-inline warn exception-box hidden"><p>In Outlook besteht für diese Erweiterung eine Ausnahme von der automatischen Abschaltung bei Leistungsproblemen. Sie kann aus einer früheren Aktivierung oder Ihrer Outlook-Einstellung stammen. Sie können die Ausnahme entfernen und Outlook wieder nach seinen normalen Regeln entscheiden lassen.</p><button class="btn sm" data-act="exception">Ausnahme entfernen</button></div>
    <div class="dlg-actions"><button class="btn" data-act="switch"></button><button class="btn primary hidden" data-act="repair">Erneut aktivieren</button></div>
    <h3>Programmierschnittstelle (nur dieser Rechner)</h3>
    <p class="muted">Andere Programme auf diesem Rechner (z. B. Buchhaltung, DMS, eigene Skripte) können Rechnungen prüfen lassen und erhalten das Ergebnis als JSON oder Klartext – mit denselben Prüfungen und Texten wie hier. Zugriff nur von diesem Rechner mit dem Zugriffsschlüssel aus der Adressdatei; Webseiten werden abgewiesen.</p>
    ${kvBox(
      [
        ['Adresse', api.baseUrl || NO_API],
        ['Adressdatei', api.infoFile],
        ['Ohne Fenster', exePath(api) + ' --api'],
        ['Kommandozeile', exePath(api) + ' --check <Datei> --text'],
      ],
      'mono',
    )}
    <div class="dlg-actions"><button class="btn" data-act="docs">${icon('fileText')}Dokumentation anzeigen</button><button class="btn" data-act="sample">${icon('copy')}PowerShell-Beispiel kopieren</button></div>
  </div>`);
  const btn = (a) => $(`[data-act="${a}"]`, body);
  const redraw = () => {
    $('.addin-state', body).textContent = addinStateText(st);
    $('.exception-box', body).classList.toggle('hidden', st.performanceException !== true);
    btn('repair').classList.toggle('hidden', !(st.enabled === true && st.state !== 'loaded' && st.state !== 'policy'));
    btn('switch').textContent = st.enabled ? 'Outlook-Add-in deaktivieren' : 'Outlook-Add-in aktivieren';
    btn('switch').classList.toggle('primary', !st.enabled);
  };
  // Every answer is merged into the one working copy, then drawn.
  const act = async (button, cmd, args, okText) => {
    button.disabled = true;
    try {
      Object.assign(st, await invoke(cmd, args));
      toast(typeof okText === 'function' ? okText() : okText, 'ok');
      redraw();
    } catch (e) {
      toast(String(e), 'error');
    } finally {
      button.disabled = false;
    }
  };
  btn('switch').addEventListener('click', () => {
    const on = !st.enabled;
    act(
      btn('switch'),
      'outlook_set',
      { on },
      on
        ? 'Outlook-Add-in aktiviert – bitte Outlook neu starten.'
        : 'Outlook-Add-in deaktiviert – wirksam nach dem nächsten Outlook-Start.',
    );
  });
  btn('repair').addEventListener('click', () =>
    act(btn('repair'), 'outlook_set', { on: true }, 'Outlook-Add-in neu angemeldet – bitte Outlook neu starten.'),
  );
  btn('exception').addEventListener('click', () =>
    act(btn('exception'), 'outlook_clear_exception', undefined, 'Ausnahme entfernt.'),
  );
  btn('docs').addEventListener('click', () => helpDialog('api'));
  btn('sample').addEventListener('click', () => copyText(POWERSHELL_SAMPLE));
  redraw();
  return modal({
    title: 'Outlook & Schnittstelle',
    text: 'Rechnungen aus Outlook und aus anderen Programmen prüfen',
    iconName: 'external',
    wide: true,
    body,
    buttons: close,
  });
}

// ---- program information ----------------------------------------------------------

// A missing asset is answered with the start page: that is no notice text.
async function noticesText() {
  try {
    const r = await fetch(NOTICES);
    if (!r.ok) return '';
    const t = await r.text();
    return /^\s*<!doctype html/i.test(t) ? '' : t;
  } catch {
    return '';
  }
}

const mailLink = (a) => html`<a href="#" data-url="${'mailto:' + a}">${a}</a>`;
const webLink = (u) => html`<a href="#" data-url="${u}">${u.replace(/^https?:\/\//, '')}</a>`;

const ABOUT_LIST = [
  'R-Udizododen lesbar anzeigen: XRechnung (UBL und CII), ZUGFeRD 1.0/2.x, Factur-X, Peppol BIS Billing, auch aus E-Mails (.eml).',
  'Prüfung nach den offiziellen Regeln: XML-Schema (XSD), EN 16931 (CEN) und XRechnung (KoSIT) inklusive der KoSIT-Prüfszenarien (Standard, Extension, CVD).',
  'PDF/A-3-Prüfung wesentlicher Anforderungen und Kontrolle der ZUGFeRD-Einbettung bei Hybrid-PDFs.',
  'Abgleich: Stimmen die Werte der XML mit dem Text der PDF überein?',
  'Drucken und als PDF speichern, Anlagen anzeigen und speichern.',
];
// The rule versions are those the program carries (app_info's ruleVersions).
const ruleVersion = (v) => (v ? ', Version ' + v : '');
const aboutNote = (rv = {}) =>
  'Das Programm führt die veröffentlichten Prüfregeln von CEN (EN 16931' +
  ruleVersion(rv.en16931) +
  ') und KoSIT (XRechnung' +
  ruleVersion(rv.xrechnung) +
  ') in eigener Umsetzung aus; in Sonderfällen sind Abweichungen vom offiziellen Validator möglich. Die PDF/A-3-Prüfung ist eine Teilprüfung ausgewählter Anforderungen. Es ist kein zertifizierter Validator und keine Steuer- oder Rechtsberatung. Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im PDF-Bildteil können zusätzliche steuerliche Folgen haben und sollten mit dem Rechnungssteller geklärt werden. Das technische Prüfergebnis ist keine steuerliche Freigabe. ZUGFeRD wird vom Forum elektronische Rechnung Deutschland bei der AWV e. V. veröffentlicht; „XRechnung“ ist ein Standard der KoSIT; Factur-X (FNFE-MPE) und Peppol (OpenPeppol) werden nur beschreibend genannt. Formatnamen beschreiben die Unterstützung; es besteht keine Zertifizierung oder Partnerschaft.';

function aboutPane() {
  const i = S.info || {};
  return html`<h3>${APP_TITLE}</h3>
    ${kvBox([
      ['Version', (i.version || '') + (i.releaseDate ? ' vom ' + fmtDate(i.releaseDate) : '')],
      ['System', i.platform === 'windows' ? 'Windows' : i.platform],
      ['Prüfregeln', i.ruleSet],
      ['Hersteller', PUBLISHER.name + ', ' + PUBLISHER.town.replace(/^\d+\s*/, '')],
    ])}
    <h3>Was das Programm kann</h3>
    <ul>${ABOUT_LIST.map((t) => html`<li>${t}</li>`)}</ul>
    <h3>Wichtige Hinweise</h3>
    <p>${aboutNote(i.ruleVersions)}</p>`;
}

// The shipped privacy text, used while no "datenschutz" legal text is present.
function builtinPrivacy() {
  const P = PUBLISHER;
  return html`<div class="doc-md">
    <h3>Lokale Rechnungsverarbeitung</h3>
    <p>Der Viewer übermittelt keine Rechnungsinhalte an ${P.name} oder an Online-Prüfdienste. Anlagen werden nie automatisch ausgeführt. Das Programm enthält keine Nutzungsanalyse (keine Telemetrie) und keine Tracker. Vorbereitete E-Mail-Entwürfe enthalten standardmäßig einen Hinweis auf die Prüfsoftware mit einem Link zu ihrer Produktseite; Sie können ihn unter Menü › Einstellungen abschalten. Verbindungen ins Internet können für Updates und über Windows-Komponenten entstehen. Was Sie an andere Programme übergeben oder versenden, verarbeiten diese Programme und ihre Anbieter nach ihren eigenen Regeln.</p>
    <p>Vor seiner ersten Verbindung zum Update-Server zeigt das Programm die Datenschutzinformation. Verbindungen werden erst nach „Zur Kenntnis genommen“ aufgebaut; Fassung, Zeitpunkt und angezeigter Wortlaut werden lokal festgehalten (Menü › Datenschutzhinweis zu Internetverbindungen).</p>
    <h3>Verbindungen ins Internet</h3>
    <ul>
      <li>Update-Suche beim Webserver von ${P.name}, höchstens einmal am Tag. Übermittelt werden nur die IP-Adresse und die Programmkennung. Updates werden nur auf Ihren Klick geladen und vor der Installation anhand der Prüfsumme und der digitalen Signatur von ${P.name} geprüft.</li>
      <li>Microsoft WebView2 stellt die Oberfläche dar. Das automatische Hochladen von Absturzberichten an Microsoft ist abgeschaltet; lokale Absturzberichte werden beim nächsten Start gelöscht. Microsoft Defender SmartScreen bleibt aktiv; dafür gilt die Datenschutzerklärung von Microsoft.</li>
      <li>Links öffnen sich nur auf Ihren Klick in Ihrem Standardbrowser.</li>
    </ul>
    <h3>Outlook-Add-in, Programmierschnittstelle und Drag &amp; Drop</h3>
    <p>Das Outlook-Add-in für das klassische Outlook ist freiwillig. Der Installer wählt es vor, wenn er ein klassisches Outlook findet, außer nach einer früheren Abschaltung oder bei unklarem Zustand; Sie können es dort abwählen und jederzeit abschalten. Eine Abschaltung wird in der Windows-Registrierung vermerkt. Das Add-in wird nur auf Ihre Prüfanfrage tätig. Es öffnet einen Antwortentwurf mit dem Prüftext, den nur Sie absenden; Outlook kann den Entwurf vorher auf dem Mailserver speichern.</p>
    <p>„Im Viewer öffnen“ legt eine Arbeitskopie der ganzen E-Mail mit allen Anhängen an, die spätestens beim Beenden von Outlook gelöscht wird. Ihr Pfad kann den Betreff enthalten und in der Liste „Zuletzt geöffnet“ (höchstens zwölf Einträge) stehen bleiben, bis er verdrängt oder mit „Liste leeren“ entfernt wird. „E-Mail prüfen“ verarbeitet die PDF- und XML-Anhänge der markierten Nachrichten einschließlich angehängter E-Mails, „Anhang prüfen“ den markierten Anhang; andere Nachrichten werden nicht durchsucht. Die Verarbeitung geschieht auf diesem Rechner, die Ergebnisse erscheinen in Outlook oder im Viewer. Das Add-in legt Anhänge, weitergeleitete E-Mails oder die E-Mail in einem temporären Ordner Ihres Benutzerprofils ab und löscht ihn beim Beenden von Outlook. Es ändert keine E-Mail, liest sonst nichts aus dem Postfach und übermittelt keine Rechnungsinhalte an ${P.name} oder an Online-Prüfdienste.</p>
    <p>Die Programmierschnittstelle antwortet nur auf diesem Rechner (127.0.0.1), mit einem Zugriffsschlüssel, der bei jedem Start neu erzeugt wird, und weist Anfragen aus Webbrowsern ab. Übergebene Dateien liegen nur während der Prüfung in einem temporären Ordner. Ins Fenster gezogene Dateien werden beim Beenden gelöscht.</p>
    <h3>Lokal gespeicherte Daten</h3>
    <p>Im Ordner „%APPDATA%\\LORVA EDV\\R-Udizodod“ speichert das Programm die Liste der zuletzt geöffneten Dateien (Pfade), bei aktivem Outlook-Add-in die Datei „outlook-addin.json“, Fassung und Zeitpunkt der Bestätigung beim ersten Start und der Kenntnisnahme der Datenschutzinformation, das Datum der letzten Update-Suche und die Einstellung zum Hinweis auf die Prüfsoftware. Die Deinstallation mit „Alle App-Daten löschen“ entfernt diese Daten.</p>
    <p>„outlook-addin.json“ enthält den zuletzt gemeldeten Verbindungs- und Menüzustand mit Zeitpunkt, die Outlook- und Add-in-Version mit Bitbreite und gegebenenfalls Art und Code des letzten technischen Fehlers – keinen Verlauf und keine Nachrichteninhalte. Eine neue Meldung ersetzt die alte; die Datei wird bei Aktivierung, Deaktivierung und Deinstallation entfernt.</p>
    <h3>Verantwortlicher und Ihre Rechte</h3>
    <p>${P.name}, ${P.street}, ${P.town}, ${P.country} · E-Mail: ${mailLink(P.mail)}</p>
    <p>Sie haben das Recht auf Auskunft, Berichtigung, Löschung, Einschränkung der Verarbeitung, Datenübertragbarkeit und Widerspruch sowie auf Beschwerde bei einer Datenschutz-Aufsichtsbehörde.</p>
    <p>Vollständige Datenschutzerklärung: ${webLink(PRIVACY_URL)}</p>
  </div>`;
}

function imprintPane() {
  const P = PUBLISHER;
  return html`<h3>Impressum</h3>
    <p><b>${P.name}</b><br>${P.street}<br>${P.town}<br>${P.country}</p>
    ${kvBox([
      ['Geschäftsführung', P.director],
      ['Handelsregister', P.register],
      ['USt-IdNr.', P.vatId],
      ['Telefon', P.phone],
      ['E-Mail', mailLink(P.mail)],
      ['Internet', webLink(P.web)],
    ])}`;
}

const noticesBlock = (text, cls = '') => html`<pre class="notices ${cls}">${text || NO_NOTICES}</pre>`;

export async function infoDialog(start) {
  const [privacy, notices] = await Promise.all([legalText('datenschutz'), noticesText()]);
  const panes = {
    about: aboutPane,
    privacy: () =>
      privacy
        ? html`<p><a href="#" class="save-legal">Als Datei speichern</a></p><div class="doc-md">${raw(privacy)}</div>`
        : builtinPrivacy(),
    imprint: imprintPane,
    oss: () =>
      html`<p>Dieses Programm verwendet quelloffene Komponenten, darunter die offiziellen Prüfregeln von CEN (EUPL 1.2) und KoSIT (Apache 2.0). Vielen Dank an alle Mitwirkenden.</p>${noticesBlock(notices)}`,
  };
  const i = S.info || {};
  return tabbedDialog(
    { title: APP_TITLE, text: 'Version ' + (i.version || '') + ' · ' + PUBLISHER.name, iconName: 'receipt' },
    [
      ['about', 'info', 'Programm'],
      ['privacy', 'shield', 'Datenschutz'],
      ['imprint', 'building', 'Impressum'],
      ['oss', 'fileText', 'Open Source'],
    ],
    panes,
    start,
    (pane) => {
      for (const a of $$('.save-legal', pane))
        a.addEventListener('click', (e) => {
          e.preventDefault();
          saveLegal('datenschutz');
        });
    },
  );
}

export const aboutDialog = () => infoDialog('about');

export async function ossDialog() {
  const notices = await noticesText();
  return modal({
    title: 'Open-Source-Komponenten',
    text: 'Dieses Programm verwendet folgende quelloffene Komponenten. Vielen Dank an alle Mitwirkenden.',
    iconName: 'fileText',
    wide: true,
    body: noticesBlock(notices, 'short'),
    buttons: close,
  });
}

// ---- help ------------------------------------------------------------------------

export const helpDoc = (name) => markedAsset('help/' + name + '.txt', '<!--lorva-help-->');

const KEYS = [
  ['Strg + O', 'Dateien öffnen'],
  ['Strg + P', 'Rechnung drucken'],
  ['Strg + S', 'Rechnung als PDF speichern'],
  ['Strg + W', 'Dokument schließen'],
  ['Strg + Tab', 'Nächstes Dokument'],
  ['Strg + 1 … 9', 'Ansicht wechseln'],
  ['Strg + F', 'Suchen (Daten / XML)'],
  ['Strg + Plus / Minus / 0', 'Zoom'],
  ['Strg + B', 'BT-Nummern ein/aus'],
  ['F1', 'Diese Hilfe'],
];

function portOf(baseUrl) {
  try {
    return new URL(baseUrl).port;
  } catch {
    return '';
  }
}

export async function helpDialog(start = 'keys') {
  const [doc, api] = await Promise.all([
    helpDoc('api'),
    invoke('api_info').then(
      (a) => a || {},
      () => ({}),
    ),
  ]);
  const port = api.baseUrl ? portOf(api.baseUrl) : '';
  const panes = {
    keys: () => html`<table class="keys">${KEYS.map(([k, v]) => html`<tr><td><kbd>${k}</kbd></td><td>${v}</td></tr>`)}</table>
      <p class="muted">Tipp: PDF und XML gemeinsam auswählen oder ins Fenster ziehen – sie werden automatisch als Paar geöffnet und abgeglichen.</p>`,
    tax: () =>
      html`<p>Für Deutschland gelten Ausnahmen und Übergangsregelungen zur Pflicht, R-Udizododen auszustellen. Ob diese im konkreten Fall greifen, prüft der Viewer nicht. Eine unvollständige technische Prüfung bedeutet weder, dass die Rechnung unzulässig ist, noch, dass eine Übergangsregelung anwendbar ist.</p>`,
    api: () => html`${kvBox(
      [
        ['Adresse', api.baseUrl || NO_API],
        port ? ['Dokumentation', 'http://127.0.0.1:' + port + '/api-infos'] : null,
        ['Adressdatei', api.infoFile],
      ],
      'mono',
    )}
      ${port ? html`<div class="dlg-actions"><button class="btn" data-act="apidocs">${icon('external')}Im Browser öffnen</button></div>` : ''}
      ${doc ? html`<div class="doc-md help-doc">${raw(doc)}</div>` : html`<p>Die Dokumentation wurde nicht gefunden.</p>`}`,
  };
  const i = S.info || {};
  return tabbedDialog(
    { title: 'Hilfe', text: APP_TITLE + ' ' + (i.version || ''), iconName: 'help' },
    [
      ['keys', 'help', 'Tastenkürzel'],
      ['tax', 'shield', 'Steuerliche Hinweise für Deutschland'],
      ['api', 'fileText', 'Programmierschnittstelle (API)'],
    ],
    panes,
    start,
    (pane) => {
      const b = $('[data-act="apidocs"]', pane);
      if (b) b.addEventListener('click', () => invoke('api_docs_open').catch((e) => toast(String(e), 'error')));
    },
  );
}

// ---- program update -----------------------------------------------------------

const NO_SEARCH =
  'Es wurde nicht nach Updates gesucht: Die Suche braucht zuerst Ihre Kenntnisnahme des Datenschutzhinweises ' +
  '(Menü › Datenschutzhinweis zu Internetverbindungen). Bis dahin verbindet sich das Programm mit keinem Server.';

function updateMarkup(u) {
  const parts = [];
  if (hasText(u.error)) parts.push(html`<div class="msg-inline error">${u.error}</div>`);
  if (u.available) {
    parts.push(
      kvBox([
        ['Installiert', u.current],
        ['Neu', (u.version || '') + (u.date ? ' vom ' + fmtDate(u.date) : '')],
        hasText(u.size) ? ['Größe', fmtSize(u.size)] : null,
      ]),
    );
    if (hasText(u.notes)) parts.push(html`<div class="upd-notes">${u.notes}</div>`);
  } else if (!hasText(u.error)) {
    parts.push(html`<div class="msg-inline ok">Sie verwenden die aktuelle Version ${u.current}.</div>`);
  }
  return html`${parts}`;
}

export function updateDialog() {
  const body = h(html`<div class="update">
    <div class="upd-info"><p class="upd-search"><span class="spinner"></span> Suche nach Updates…</p></div>
    <div class="upd-bar hidden"><span></span></div>
    <div class="upd-errors"></div>
  </div>`);
  let stop = null;
  const install = async (back, button) => {
    if (!(S.update && S.update.available)) return false;
    button.disabled = true;
    $('.upd-bar', body).classList.remove('hidden');
    if (!stop) {
      stop = listen('update-progress', (e) => {
        const p = e.payload || {};
        const pct = p.total > 0 ? Math.min(100, (100 * p.done) / p.total) : 50;
        $('.upd-bar span', body).style.width = pct + '%';
      });
    }
    try {
      await invoke('update_install');
    } catch (err) {
      button.disabled = false;
      $('.upd-errors', body).append(h(html`<div class="msg-inline error">${String(err)}</div>`));
    }
    return false;
  };
  const done = modal({
    title: 'Programmaktualisierung',
    iconName: 'update',
    body,
    buttons: [{ label: 'Schließen' }, { label: 'Jetzt installieren', cls: 'primary', icon: 'download', run: install }],
    onOpen: (back) => {
      const button = $('.modal-f .primary', back);
      button.disabled = true;
      invoke('update_check', { force: true }).then(
        async (u) => {
          setUpdate(u);
          // Without an acknowledged privacy notice the program asks no server.
          const quiet =
            u &&
            !u.available &&
            !hasText(u.error) &&
            (await invoke('privacy_info').then(
              (n) => n && n.acknowledged === false,
              () => false,
            ));
          $('.upd-info', body).innerHTML = String(
            quiet ? html`<div class="msg-inline warn">${NO_SEARCH}</div>` : updateMarkup(u || {}),
          );
          button.disabled = !(u && u.available);
          button.classList.toggle('hidden', !(u && u.available));
        },
        () => {
          /* the searching line stays until the dialog is closed */
        },
      );
    },
  });
  return done.finally(() => {
    if (stop)
      stop.then(
        (off) => off && off(),
        () => {},
      );
  });
}
