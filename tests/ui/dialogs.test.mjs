// The main menu and the program's dialogs in Debian's chromium: the packed
// page under its policy, the fake program interface of fake-bridge.js plus
// the commands these dialogs use, answered from window.__DLG_CFG__.
//
//   node --test dialogs.test.mjs   (env: UI_ASSETS = folder of asset_dump, UI_FIXTURES = make-fixtures output)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, BRIDGE } from './browser.mjs';

const b = useBrowser();

// The dialogs' commands; each logs its call like the bridge does. A text in
// a "…Fails" member makes the command reject with it.
const DIALOG_COMMANDS = `(() => {
  const c = window.__DLG_CFG__, F = window.__FAKE__, T = window.__LORVA__;
  const reject = (k) => { if (c[k]) throw c[k]; };
  const H = {
    set_mail_software_hint: () => { reject('hintFails'); return null; },
    outlook_status: () => { reject('statusFails'); return Object.assign(F.base('outlook_status'), c.status); },
    api_info: () => { reject('apiFails'); return c.api; },
    api_docs_open: () => { reject('docsFails'); return null; },
    outlook_set: ({ on }) => { reject('setFails'); return Object.assign(F.base('outlook_set'), c.status, { enabled: on, state: on ? 'pending' : 'off' }, c.setAnswer || {}); },
    outlook_clear_exception: () => { reject('clearFails'); return Object.assign(F.base('outlook_clear_exception'), c.status, { performanceException: false }); },
    update_check: () => { reject('checkFails'); return Object.assign(F.base('update_check'), c.update); },
    update_install: () => new Promise((ok, no) => { window.__finishInstall = (err) => (err ? no(err) : ok(null)); }),
  };
  const base = T.core.invoke;
  T.core.invoke = async (cmd, args, opts) => {
    if (!H[cmd]) return base(cmd, args, opts);
    F.calls.push({ cmd, args, opts, t: Date.now() });
    return H[cmd](args || {});
  };
  T.event.listen = async (name, fn) => { F.listeners[name] = fn; return () => { if (F.listeners[name] === fn) delete F.listeners[name]; }; };
})();`;

const STATUS = { enabled: false, state: 'off', connected: null, outlookVersion: null, bits: null, performanceException: false,
  newOutlookInstalled: false, newOutlookActive: false, outlookInstalled: true, dllAvailable: true };
const API = { baseUrl: 'http://127.0.0.1:47931/api/v1', infoFile: '/home/u/.config/LORVA EDV/R-Udizodod/api.json', exe: '/opt/lorva/lorva-rudizodod', doc: null };

async function open(dlg = {}, cfg = {}) {
  const context = await b.browser.newContext({ viewport: { width: 1280, height: 900 }, timezoneId: 'Europe/Berlin' });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: b.site.url });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify({ terms: true, privacy: true, ...cfg })};\n${BRIDGE}\n`
    + `window.__DLG_CFG__ = ${JSON.stringify({ status: STATUS, api: API, update: { available: false, current: '1.0.4' }, ...dlg })};\n${DIALOG_COMMANDS}` });
  await page.goto(b.site.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const calls = (cmd) => page.evaluate((c) => window.__FAKE__.calls.filter((x) => x.cmd === c).map((x) => x.args ?? null), cmd);
  return { page, context, errors, calls };
}
const menuEntry = async (page, label) => {
  await page.click('#btn-menu');
  await page.click(`.menu button:has-text("${label}")`);
};
const title = (page) => page.textContent('.modal-h h2');
const subtitle = (page) => page.textContent('.modal-h p');
const activeTab = (page) => page.textContent('.dlg-tabs button.active');
const dialogs = (page) => page.locator('.modal-back').count();
const kv = (page, scope = '.modal') => page.$$eval(`${scope} .kv-row`, (rows) => rows.map((r) => [r.children[0].textContent, r.children[1].textContent]));
const run = (page, fn, ...args) => page.evaluate(([f, a]) => import('./js/dialogs.js').then((m) => { m[f](...a); }), [fn, args]);

test('main menu: entries in order, each opens its dialog, which closes by button, Escape and a click beside', async () => {
  const { page, context, errors } = await open();
  await page.click('#btn-menu');
  const entries = await page.$$eval('.menu > *', (els) => els.map((e) => (e.tagName === 'HR' ? '-' : e.querySelector('span').textContent
    + (e.querySelector('.kbd') ? ' [' + e.querySelector('.kbd').textContent + ']' : ''))));
  assert.deepEqual(entries, ['Dateien öffnen… [Strg+O]', 'Startseite', '-', 'Nach Updates suchen…', 'Einstellungen…',
    'Outlook & Schnittstelle…', 'Hilfe & Tastenkürzel [F1]', 'Programmierschnittstelle (API)', '-', 'Datenschutz',
    'Datenschutzhinweis zu Internetverbindungen', 'Open-Source-Lizenzen', 'Über LORVA | Z-Adazezav Ezizoz']);

  // entry, dialog title, tab it opens on (if it has tabs)
  const cases = [
    ['Nach Updates suchen…', 'Programmaktualisierung', null],
    ['Einstellungen…', 'Einstellungen', null],
    ['Outlook & Schnittstelle…', 'Outlook & Schnittstelle', null],
    ['Hilfe & Tastenkürzel', 'Hilfe', 'Tastenkürzel'],
    ['Programmierschnittstelle (API)', 'Hilfe', 'Programmierschnittstelle (API)'],
    ['Datenschutz', 'LORVA | Z-Adazezav Ezizoz', 'Datenschutz'],
    ['Datenschutzhinweis zu Internetverbindungen', 'Datenschutzinformation', null],
    ['Open-Source-Lizenzen', 'LORVA | Z-Adazezav Ezizoz', 'Open Source'],
    ['Über LORVA | Z-Adazezav Ezizoz', 'LORVA | Z-Adazezav Ezizoz', 'Programm'],
  ];
  const closers = {
    button: () => page.click('.modal-f button:has-text("Schließen")'),
    escape: () => page.keyboard.press('Escape'),
    beside: () => page.mouse.click(5, 5),
  };
  for (const [entry, want, tab] of cases) {
    for (const [how, closeIt] of Object.entries(closers)) {
      await menuEntry(page, entry);
      await page.waitForSelector('.modal-back');
      assert.equal(await title(page), want, entry);
      if (tab) assert.equal(await activeTab(page), tab, entry);
      await closeIt();
      assert.equal(await dialogs(page), 0, `${entry} closes by ${how}`);
    }
  }
  // F1 and the logo take the same roads.
  await page.keyboard.press('F1');
  await page.waitForSelector('.modal-back');
  assert.equal(await activeTab(page), 'Tastenkürzel');
  await page.keyboard.press('Escape');
  await page.click('#brand');
  await page.waitForSelector('.modal-back');
  assert.equal(await subtitle(page), 'Version 1.0.4 · LORVA EDV GmbH');
  await page.keyboard.press('Escape');
  await menuEntry(page, 'Startseite');
  assert.equal(await page.isVisible('#home'), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings: the box follows the setting; a refusal puts it back with an error toast', async () => {
  let o = await open({}, { info: { mailSoftwareHint: false } });
  await menuEntry(o.page, 'Einstellungen…');
  assert.equal(await subtitle(o.page), 'Gelten für dieses Windows-Benutzerkonto');
  assert.equal(await o.page.isChecked('#set-hint'), false);
  assert.match(await o.page.textContent('.settings .msg-inline.info'),
    /^Geprüft haben wir die Rechnung mit LORVA \| Z-Adazezav Ezizoz\. .*: https:\/\/www\.lorva-edv\.de\/r-udizodod$/);
  await o.page.check('#set-hint');
  await o.page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === 'set_mail_software_hint'));
  assert.deepEqual(await o.calls('set_mail_software_hint'), [{ on: true }]);
  assert.equal(await o.page.evaluate(() => import('./js/state.js').then((m) => m.S.info.mailSoftwareHint)), true);
  await o.context.close();

  const refusal = 'Die Einstellung konnte nicht gespeichert werden: Zugriff verweigert.';
  o = await open({ hintFails: refusal });
  await menuEntry(o.page, 'Einstellungen…');
  assert.equal(await o.page.isChecked('#set-hint'), true, 'ticked unless the setting is false');
  await o.page.click('#set-hint');
  await o.page.waitForSelector(`.toast.error:has-text("${refusal}")`);
  assert.equal(await o.page.isChecked('#set-hint'), true);
  assert.equal(await o.page.evaluate(() => import('./js/state.js').then((m) => m.S.info.mailSoftwareHint)), true, 'as app_info answered');
  await o.context.close();
});

test('integration: state texts by the first case that applies', async () => {
  const { page, context } = await open();
  const texts = await page.evaluate(async () => {
    const { addinStateText } = await import('./js/dialogs.js');
    const at = '2026-02-03T09:05:00Z';
    const cases = [
      { dllAvailable: false, state: 'loaded', connected: at },
      { dllAvailable: true, state: 'off' },
      { state: 'blocked' },
      { state: 'policy' },
      { state: 'pending' },
      { state: 'no_menu', connected: at, outlookVersion: '16.0.17928', bits: 64 },
      { state: 'loaded', connected: at, outlookVersion: '16.0.17928' },
      { state: 'loaded', connected: null },
      { state: 'seltsam' },
    ];
    return cases.map(addinStateText);
  });
  assert.deepEqual(texts, [
    'In dieser Installation nicht enthalten.',
    'Nicht aktiviert.',
    'Outlook hat das Add-in abgeschaltet. Das kann ein Ladefehler einer älteren Version sein oder eine Abschaltung in Outlook. „Erneut aktivieren“ meldet es neu an und hebt die Abschaltung für dieses Add-in auf; danach Outlook neu starten.',
    'Eine Richtlinie Ihres Administrators sperrt dieses Add-in. Das Programm ändert daran nichts.',
    'Aktiviert, aber von Outlook noch nicht geladen. Bitte Outlook ganz schließen und neu starten.',
    'Zuletzt gemeldeter Zustand: von Outlook geladen am 03.02.2026, 10:05 (Outlook 16.0.17928, 64-Bit), Menü nicht angenommen. Bitte Outlook einmal neu starten. Bleibt es so, wenden Sie sich an den Support.',
    'Aktiviert. Zuletzt gemeldeter Zustand: von Outlook geladen am 03.02.2026, 10:05 (Outlook 16.0.17928), Menü angenommen. Der aktuelle Zustand in Outlook kann davon abweichen.',
    'Aktiviert. Zuletzt gemeldeter Zustand: von Outlook geladen am , Menü angenommen. Der aktuelle Zustand in Outlook kann davon abweichen.',
    'Nicht aktiviert.',
  ]);
  await context.close();
});

test('integration: buttons, answers merged into the dialog, refusals as toasts, the interface box', async () => {
  const pending = { ...STATUS, enabled: true, state: 'pending', performanceException: true, outlookInstalled: true, newOutlookActive: true };
  const { page, context, calls } = await open({ status: pending, api: { ...API, exe: null } });
  await menuEntry(page, 'Outlook & Schnittstelle…');
  await page.waitForSelector('.integration');
  const btn = (a) => page.locator(`.integration [data-act="${a}"]`);
  assert.match(await page.textContent('.outlook-note'), /^Outlook ist auf das neue Outlook umgestellt/);
  assert.deepEqual((await kv(page)).slice(0, 2), [['Status', 'Aktiviert, aber von Outlook noch nicht geladen. Bitte Outlook ganz schließen und neu starten.'],
    ['Outlook', 'klassisches Outlook gefunden']]);
  assert.deepEqual((await kv(page)).slice(2), [['Adresse', API.baseUrl], ['Adressdatei', API.infoFile],
    ['Ohne Fenster', '"LORVA R-Udizodod.exe" --api'], ['Kommandozeile', '"LORVA R-Udizodod.exe" --check <Datei> --text']]);
  assert.equal(await btn('switch').textContent(), 'Outlook-Add-in deaktivieren');
  assert.equal(await btn('repair').isVisible(), true, 'enabled and pending: both buttons');
  assert.equal(await btn('exception').isVisible(), true);

  await btn('exception').click();
  await page.waitForSelector('.toast.ok:has-text("Ausnahme entfernt.")');
  assert.equal(await btn('exception').isVisible(), false);

  await btn('switch').click();
  await page.waitForSelector('.toast.ok:has-text("Outlook-Add-in deaktiviert – wirksam nach dem nächsten Outlook-Start.")');
  assert.equal(await btn('switch').textContent(), 'Outlook-Add-in aktivieren');
  assert.match(await btn('switch').getAttribute('class'), /primary/);
  assert.equal(await btn('repair').isVisible(), false);
  assert.equal((await kv(page))[0][1], 'Nicht aktiviert.');

  // A refusal keeps the state and gives the button back.
  const policy = 'Eine Richtlinie Ihres Administrators sperrt dieses Add-in. Das Programm ändert daran nichts.';
  await page.evaluate((p) => { window.__DLG_CFG__.setFails = p; }, policy);
  await btn('switch').click();
  await page.waitForSelector(`.toast.error:has-text("${policy}")`);
  assert.equal(await btn('switch').isEnabled(), true);
  assert.equal(await btn('switch').textContent(), 'Outlook-Add-in aktivieren');
  await page.evaluate(() => { delete window.__DLG_CFG__.setFails; window.__DLG_CFG__.setAnswer = { state: 'loaded', connected: '2026-02-03T09:05:00Z' }; });
  await btn('switch').click();
  await page.waitForSelector('.toast.ok:has-text("Outlook-Add-in aktiviert – bitte Outlook neu starten.")');
  assert.equal(await btn('repair').isVisible(), false, 'loaded: no repair button');
  assert.deepEqual(await calls('outlook_set'), [{ on: false }, { on: true }, { on: true }]);

  // The sample goes to the clipboard as three lines; the documentation opens the help on its interface tab.
  await btn('sample').click();
  await page.waitForSelector('.toast.ok:has-text("In die Zwischenablage kopiert.")');
  const sample = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
  assert.equal(sample.length, 3);
  assert.match(sample[0], /"\$env:APPDATA\\LORVA EDV\\R-Udizodod\\api\.json".*ConvertFrom-Json/);
  assert.match(sample[1], /Post.*\$api\.baseUrl \+ "\/check".*Authorization = "Bearer " \+ \$api\.token.*"application\/json; charset=utf-8".*UTF8\.GetBytes.*paths = @\("C:\\Eingang\\Rechnung\.pdf"\)/);
  assert.equal(sample[2], '$r.results | ForEach-Object { $_.title + ": " + $_.result.code + " – " + $_.result.title }');
  await btn('docs').click();
  await page.waitForFunction(() => document.querySelectorAll('.modal-back').length === 2);
  assert.equal(await page.textContent('.modal-back:last-child .dlg-tabs button.active'), 'Programmierschnittstelle (API)');
  await page.keyboard.press('Escape');
  assert.equal(await dialogs(page), 1, 'Escape closes only the help on top');
  assert.equal(await title(page), 'Outlook & Schnittstelle');
  await context.close();
});

test('integration: without the DLL, with only the new Outlook, without the interface; a failed status shows no dialog', async () => {
  let o = await open({ status: { ...STATUS, dllAvailable: false, state: 'pending', enabled: true, outlookInstalled: false, newOutlookInstalled: true },
    api: { baseUrl: null, infoFile: '/x/api.json', exe: '/opt/lorva/lorva-rudizodod', doc: null } });
  await menuEntry(o.page, 'Outlook & Schnittstelle…');
  await o.page.waitForSelector('.integration');
  assert.match(await o.page.textContent('.outlook-note'), /^Auf diesem Rechner ist nur das neue Outlook installiert\./);
  assert.deepEqual(await kv(o.page), [['Status', 'In dieser Installation nicht enthalten.'], ['Outlook', 'nur neues Outlook gefunden'],
    ['Adresse', '– (Schnittstelle nicht gestartet)'], ['Adressdatei', '/x/api.json'], ['Ohne Fenster', '"/opt/lorva/lorva-rudizodod" --api'],
    ['Kommandozeile', '"/opt/lorva/lorva-rudizodod" --check <Datei> --text']]);
  await o.context.close();

  o = await open({ status: { ...STATUS, outlookInstalled: false }, statusFails: 'Der Zustand des Add-ins ist nicht lesbar.' });
  await menuEntry(o.page, 'Outlook & Schnittstelle…');
  await o.page.waitForSelector('.toast.error:has-text("Der Zustand des Add-ins ist nicht lesbar.")');
  assert.equal(await dialogs(o.page), 0);
  assert.equal(await o.page.locator('.outlook-note').count(), 0);
  await o.context.close();
});

test('program information: tabs, facts, links through the program, the notices the build packed', async () => {
  const { page, context, calls } = await open({}, { info: { platform: 'windows' } });
  await run(page, 'infoDialog', 'gibt-es-nicht');
  await page.waitForSelector('.dlg-tabs');
  assert.equal(await activeTab(page), 'Programm');
  // The program's own facts; only the system is the one it names on Windows.
  const facts = await page.evaluate(() => window.__FAKE__.base('app_info'));
  const [y, m, d] = facts.releaseDate.split('-');
  assert.deepEqual(await kv(page), [['Version', `${facts.version} vom ${d}.${m}.${y}`], ['System', 'Windows'], ['Prüfregeln', facts.ruleSet],
    ['Hersteller', 'LORVA EDV GmbH, Leipzig']]);
  assert.equal(await page.locator('.dlg-pane li').count(), 5);
  assert.deepEqual(await page.$$eval('.dlg-tabs button', (b) => b.map((x) => x.textContent)), ['Programm', 'Datenschutz', 'Impressum', 'Open Source']);
  // The note names the rule versions the program carries, as its scope statement does.
  const rv = await page.evaluate(() => window.__FAKE__.base('app_info').ruleVersions);
  const note = await page.textContent('.dlg-pane h3:has-text("Wichtige Hinweise") + p');
  assert.match(note, new RegExp(`^Das Programm führt die veröffentlichten Prüfregeln von CEN \\(EN 16931, Version ${rv.en16931.replace(/\./g, '\\.')}\\) `
    + `und KoSIT \\(XRechnung, Version ${rv.xrechnung.replace(/\./g, '\\.')}\\) in eigener Umsetzung aus;`));
  assert.ok((await page.evaluate(() => window.__FAKE__.base('app_info').ruleSet)).includes(`EN 16931 ${rv.en16931} (CEN) und XRechnung ${rv.xrechnung} `));

  // Without a shipped legal text the built-in privacy text is shown; its links go to the program.
  await page.click('.dlg-tabs button:has-text("Datenschutz")');
  assert.deepEqual(await page.$$eval('.dlg-pane h3', (h) => h.map((x) => x.textContent)), ['Lokale Rechnungsverarbeitung', 'Verbindungen ins Internet',
    'Outlook-Add-in, Programmierschnittstelle und Drag & Drop', 'Lokal gespeicherte Daten', 'Verantwortlicher und Ihre Rechte']);
  assert.equal(await page.evaluate(() => document.querySelector('.dlg-pane').scrollTop), 0);
  await page.click('.dlg-pane a:has-text("lorva-edv.de/datenschutz")');
  await page.click('.dlg-pane a:has-text("info@lorva-edv.de")');
  assert.deepEqual((await calls('open_url')).map((a) => a.url), ['https://www.lorva-edv.de/datenschutz', 'mailto:info@lorva-edv.de']);
  assert.equal(new URL(page.url()).pathname, '/');

  await page.click('.dlg-tabs button:has-text("Impressum")');
  assert.deepEqual((await kv(page)).map((r) => r[0]), ['Geschäftsführung', 'Handelsregister', 'USt-IdNr.', 'Telefon', 'E-Mail', 'Internet']);

  await page.click('.dlg-tabs button:has-text("Open Source")');
  const notices = await page.textContent('pre.notices');
  assert.notEqual(notices, 'Lizenzhinweise nicht gefunden.');
  assert.match(notices, /pdfjs-dist/);
  await page.keyboard.press('Escape');

  await run(page, 'ossDialog');
  await page.waitForSelector('pre.notices.short');
  assert.equal(await title(page), 'Open-Source-Komponenten');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('pre.notices')).maxHeight), `${0.52 * 900}px`);
  await page.keyboard.press('Escape');

  // A notices file that is not there (the start page answers instead) is no notice.
  await page.route('**/THIRD-PARTY-NOTICES.txt', (r) => r.fulfill({ status: 200, contentType: 'text/html', body: '<!DOCTYPE html><html></html>' }));
  await run(page, 'infoDialog', 'oss');
  await page.waitForSelector('pre.notices');
  assert.equal(await page.textContent('pre.notices'), 'Lizenzhinweise nicht gefunden.');
  await context.close();
});

test('help: shortcuts, tax note, the interface tab with and without a running interface', async () => {
  let o = await open({ docsFails: 'Die Schnittstelle ist nicht gestartet.' });
  const { page } = o;
  await page.keyboard.press('F1');
  await page.waitForSelector('table.keys');
  assert.equal(await subtitle(page), 'LORVA | Z-Adazezav Ezizoz 1.0.4');
  const keys = await page.$$eval('table.keys tr', (r) => r.map((x) => x.textContent));
  assert.equal(keys.length, 10);
  assert.deepEqual([keys[0], keys[9]], ['Strg + ODateien öffnen', 'F1Diese Hilfe']);
  await page.click('.dlg-tabs button:has-text("Steuerliche Hinweise")');
  assert.match(await page.textContent('.dlg-pane'), /^Für Deutschland gelten Ausnahmen/);
  await page.click('.dlg-tabs button:has-text("Programmierschnittstelle")');
  assert.deepEqual(await kv(page), [['Adresse', API.baseUrl], ['Dokumentation', 'http://127.0.0.1:47931/api-infos'], ['Adressdatei', API.infoFile]]);
  // The interface's own documentation, made from its Markdown at build time.
  assert.equal(await page.textContent('.help-doc h1'), 'LORVA | Z-Adazezav Ezizoz – Programmierschnittstelle');
  assert.ok(await page.locator('.help-doc h2:has-text("Endpunkte")').count());
  await page.click('button:has-text("Im Browser öffnen")');
  await page.waitForSelector('.toast.error:has-text("Die Schnittstelle ist nicht gestartet.")');
  assert.deepEqual(await o.calls('api_docs_open'), [null]);
  // helpDoc takes only marked texts; a missing file is answered with the start page.
  assert.equal(await page.evaluate(() => import('./js/dialogs.js').then((m) => m.helpDoc('fehlt'))), '');
  await o.context.close();

  o = await open({ apiFails: 'Fehler' });
  await run(o.page, 'helpDialog', 'api');
  await o.page.waitForSelector('.dlg-pane .kv-box');
  assert.deepEqual(await kv(o.page), [['Adresse', '– (Schnittstelle nicht gestartet)'], ['Adressdatei', '']]);
  assert.equal(await o.page.locator('button:has-text("Im Browser öffnen")').count(), 0);
  await o.page.route('**/help/api.txt', (r) => r.fulfill({ status: 200, body: '<!--lorva-help--><SCRIPT>window.__x = 1</SCRIPT>' }));
  await o.page.keyboard.press('Escape');
  await run(o.page, 'helpDialog', 'api');
  await o.page.waitForSelector('.dlg-pane p:has-text("Die Dokumentation wurde nicht gefunden.")');
  await o.context.close();
});

test('update: the check with force, the offer, progress from the event, a refused install, closing stops listening', async () => {
  const offer = { available: true, current: '1.0.4', version: '1.1.0', date: '2026-12-01', notes: 'Neu:\n– schnellere Prüfung', mandatory: false,
    url: 'https://x', sha256: 'ab', size: 5347738, error: null, checkedAt: '2026-12-17T10:00:00Z' };
  const { page, context, calls } = await open({ update: offer });
  await menuEntry(page, 'Nach Updates suchen…');
  await page.waitForSelector('.upd-info .kv-box');
  assert.deepEqual((await calls('update_check')).filter((x) => x.force), [{ force: true }]);
  assert.deepEqual(await kv(page), [['Installiert', '1.0.4'], ['Neu', '1.1.0 vom 01.12.2026'], ['Größe', '5,1 MB']]);
  assert.equal(await page.textContent('.upd-notes'), 'Neu:\n– schnellere Prüfung');
  assert.equal(await page.isVisible('#btn-update'), true, 'the answer goes to the top bar too');
  const install = page.locator('.modal-f button:has-text("Jetzt installieren")');
  assert.equal(await install.isEnabled(), true);
  const bar = () => page.evaluate(() => document.querySelector('.upd-bar span').style.width);

  await install.click();
  await page.waitForFunction(() => !!window.__finishInstall && !!window.__FAKE__.listeners['update-progress']);
  assert.equal(await install.isEnabled(), false);
  assert.equal(await page.isVisible('.upd-bar'), true);
  const progress = (done, total) => page.evaluate(([d, t]) => window.__FAKE__.listeners['update-progress']({ payload: { done: d, total: t } }), [done, total]);
  await progress(262144, 0);
  assert.equal(await bar(), '50%', 'an unknown size shows half the bar');
  await progress(1048576, 4194304);
  assert.equal(await bar(), '25%');
  await page.evaluate(() => window.__finishInstall('Die Signatur des Updates ist ungültig.'));
  await page.waitForSelector('.upd-errors .msg-inline.error:has-text("Die Signatur des Updates ist ungültig.")');
  assert.equal(await install.isEnabled(), true);
  assert.equal(await dialogs(page), 1, 'the dialog stays open');
  await page.click('.modal-f button:has-text("Schließen")');
  await page.waitForFunction(() => !window.__FAKE__.listeners['update-progress']);
  await context.close();
});

test('update: a feed error, the current version, a refused check', async () => {
  const cases = [
    [{ update: { available: false, current: '1.0.4', error: 'Der Update-Server antwortet nicht.' } }, '.upd-info .msg-inline.error', 'Der Update-Server antwortet nicht.'],
    [{ update: { available: false, current: '1.0.4', error: null } }, '.upd-info .msg-inline.ok', 'Sie verwenden die aktuelle Version 1.0.4.'],
  ];
  for (const [dlg, sel, text] of cases) {
    const { page, context } = await open(dlg);
    await run(page, 'updateDialog');
    await page.waitForSelector(sel);
    assert.equal(await page.textContent(sel), text);
    assert.equal(await page.locator('.upd-info .msg-inline').count(), 1);
    assert.equal(await page.isVisible('.modal-f button:has-text("Jetzt installieren")'), false);
    await context.close();
  }
  // Before the privacy notice is acknowledged no server is asked, and the dialog says so.
  {
    // (A start option skips the gates, so the notice stays unacknowledged.)
    const { page, context } = await open({ update: { available: false, current: '1.0.4', error: null } }, { privacy: false, info: { startTheme: 'light' } });
    await run(page, 'updateDialog');
    await page.waitForSelector('.upd-info .msg-inline.warn');
    assert.match(await page.textContent('.upd-info .msg-inline.warn'), /^Es wurde nicht nach Updates gesucht: Die Suche braucht zuerst Ihre Kenntnisnahme des Datenschutzhinweises/);
    assert.equal(await page.locator('.upd-info .msg-inline.ok').count(), 0);
    await context.close();
  }
  const { page, context } = await open({ checkFails: 'Interner Fehler' });
  await run(page, 'updateDialog');
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === 'update_check'));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.equal(await page.isVisible('.upd-search'), true);
  assert.equal(await page.locator('.modal-f button:has-text("Jetzt installieren")').isDisabled(), true);
  await context.close();
});

// Pictures of every dialog in both themes, for a person to look at (UI_SHOTS).
test('screenshots of the dialogs in light and dark', { skip: !process.env.UI_SHOTS }, async () => {
  const dir = process.env.UI_SHOTS;
  fs.mkdirSync(dir, { recursive: true });
  const offer = { available: true, current: '1.0.4', version: '1.1.0', date: '2026-12-01', notes: 'Neu:\n– schnellere Prüfung', size: 5347738, error: null };
  const status = { ...STATUS, enabled: true, state: 'loaded', connected: '2026-02-03T09:05:00Z', outlookVersion: '16.0.17928', bits: 64, performanceException: true };
  const { page, context, errors } = await open({ update: offer, status }, { info: { platform: 'windows' } });
  const shots = [
    ['settings', () => run(page, 'settingsDialog'), '#set-hint'],
    ['integration', () => run(page, 'integrationDialog'), '.integration'],
    ['info', () => run(page, 'infoDialog'), '.dlg-tabs'],
    ['privacy', () => run(page, 'infoDialog', 'privacy'), '.dlg-tabs'],
    ['imprint', () => run(page, 'infoDialog', 'imprint'), '.dlg-tabs'],
    ['oss', () => run(page, 'ossDialog'), 'pre.notices'],
    ['help-keys', () => run(page, 'helpDialog'), 'table.keys'],
    ['help-api', () => run(page, 'helpDialog', 'api'), '.help-doc'],
    ['update', () => run(page, 'updateDialog'), '.upd-info .kv-box'],
  ];
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => { document.documentElement.dataset.theme = t; }, theme);
    await page.click('#btn-menu');
    await page.screenshot({ path: path.join(dir, `menu-${theme}.png`), animations: 'disabled' });
    await page.mouse.click(5, 300);
    for (const [name, show, sel] of shots) {
      await show();
      await page.waitForSelector(sel);
      await page.screenshot({ path: path.join(dir, `dialog-${name}-${theme}.png`), animations: 'disabled' });
      await page.keyboard.press('Escape');
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});
