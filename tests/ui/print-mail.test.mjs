// Printing, the PDF export and the defect-mail dialog in Debian's chromium:
// the packed page under its policy with the fake program interface, plus the
// export and mail commands answered as each test says.
//
//   node --test print-mail.test.mjs   (env: UI_ASSETS, UI_FIXTURES as for page.test.mjs;
//   UI_SHOTS: folder for the dialog's screenshots)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { BRIDGE, useBrowser } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));
// app_info answers what the program answers (fake-bridge.js).
const INFO = {};

// Answers for the commands the fake bridge does not know; a value {reject}
// rejects with that text.
const EXTRA = `(() => {
  const base = window.__LORVA__.core.invoke;
  const answers = window.__FAKE_CFG__.answers || {};
  window.__LORVA__.core.invoke = async (cmd, args, opts) => {
    if (!(cmd in answers)) return base(cmd, args, opts);
    window.__FAKE__.calls.push({ cmd, args, t: Date.now() });
    const a = answers[cmd];
    if (a && a.reject) throw a.reject;
    return a;
  };
})();`;

const B = useBrowser();

// A corpus view with changes: the first document of a fixture case, deep-copied.
function viewOf(key, change) {
  const v = structuredClone(FIX.cases[key].docs[0]);
  change(v);
  return { docs: [v], errors: [] };
}

async function open(cfg = {}) {
  const context = await B.browser.newContext({ viewport: { width: 1480, height: 920 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: B.site.url });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const full = { terms: true, privacy: true, pdf: FIX.plainPdf, ...cfg,
    info: { ...INFO, ...(cfg.info || {}) }, fixtures: { ...FIX.cases, ...(cfg.fixtures || {}) } };
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(full)};\n${BRIDGE}\n${EXTRA}` });
  // The page's timers on a clock the test moves, where a test is about what happens after a delay.
  if (cfg.clock) {
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(B.site.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const calls = (cmd) => page.evaluate((c) => window.__FAKE__.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
  const toasts = () => page.$$eval('.toast', (els) => els.map((e) => [e.className.replace('toast', '').trim(), e.textContent]));
  // Opens files through the hand-over event; each gets a tab of its own.
  const openDocs = async (...paths) => {
    const n = await page.evaluate(() => document.querySelectorAll('#tabs .tab').length);
    await page.evaluate((p) => window.__FAKE__.listeners['open-files']({ payload: p }), paths);
    await page.waitForFunction((m) => document.querySelectorAll('#tabs .tab').length === m, n + paths.length);
  };
  return { page, context, errors, calls, toasts, openDocs };
}

const marginStyle = (page) => page.evaluate(() => document.getElementById('print-margins')?.textContent);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

test('margin texts: the XML name with its quote as an apostrophe; a later save names the second document', async () => {
  const quoted = viewOf('/fix/ubl.xml', (v) => { v.xml.name = 'Rechnung "März".xml'; });
  const other = viewOf('/fix/cii.xml', (v) => { v.xml.name = 'zweite\\rechnung.xml'; });
  const { page, context, errors, calls, toasts, openDocs } = await open({
    fixtures: { '/t/quoted.xml': quoted, '/t/other.xml': other }, answers: { export_pdf: null } });
  await openDocs('/t/quoted.xml', '/t/other.xml');
  const texts = await page.evaluate(async () => {
    const P = await import('./js/print.js');
    const { S } = await import('./js/state.js');
    const [a] = S.order.map((id) => S.docs.get(id));
    P.preparePrint(a);
    return { margins: P.marginTexts(a), keep: P.keepOriginal(a), root: document.querySelector('#print-root .sheet') !== null };
  });
  assert.deepEqual(texts.margins, {
    top: "Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei (Rechnung 'März'.xml)",
    bottom: 'Erstellt mit LORVA | Z-Adazezav Ezizoz 1.0.4 · https://www.lorva-edv.de/r-udizodod · Prüfdokument, keine offizielle Rechnung',
  });
  assert.equal(texts.keep, 'Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei. Bewahren Sie die strukturierte Originaldatei „Rechnung "März".xml“ und die erforderlichen Anlagen auf.');
  assert.ok(texts.root, 'the sheet is in the print container');
  assert.match(await marginStyle(page), /@top-left \{ content: "Visualisierung [^"]*\(Rechnung 'März'\.xml\)";/);
  // Ctrl+S on the second (active) document: its name, the backslash escaped
  // inside the CSS string; the dialog cancelled gives no notice.
  await page.keyboard.press('Control+s');
  await settle(page);
  const style = await marginStyle(page);
  assert.ok(style.includes('(zweite\\5c rechnung.xml)'), style);
  assert.ok(!style.includes('März'));
  assert.equal((await calls('export_pdf')).length, 1);
  assert.deepEqual(await toasts(), []);
  // The style is one element, after the page's style sheets, and valid CSS.
  assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#print-margins').length,
    document.head.lastElementChild.id, document.styleSheets[document.styleSheets.length - 1].cssRules.length]), [1, 'print-margins', 1]);
  // In print media only the container shows, white also under the dark theme.
  await page.evaluate(() => { document.documentElement.dataset.theme = 'dark'; });
  await page.emulateMedia({ media: 'print' });
  assert.deepEqual(await page.evaluate(() => ['#app', '#toasts', '#drag-overlay', '#print-root']
    .map((sel) => getComputedStyle(document.querySelector(sel)).display)), ['none', 'none', 'none', 'block']);
  assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
    getComputedStyle(document.querySelector('#print-root .sheet')).boxShadow]), ['rgb(255, 255, 255)', 'none']);
  await page.emulateMedia({ media: 'screen' });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('print-root')).display), 'none');
  assert.deepEqual(errors, []);
  await context.close();
});

test('suggested names: type, number, seller; without number and seller; white space runs as one "_"', async () => {
  const bare = viewOf('/fix/ubl.xml', (v) => { delete v.invoice.number; delete v.invoice.seller.name; v.invoice.typeCode = '380'; });
  const spaced = viewOf('/fix/ubl.xml', (v) => { v.invoice.number = 'RE 7'; v.invoice.seller.name = 'Muster  &  Söhne\tGmbH'; v.invoice.typeCode = '381'; });
  const { page, context } = await open({ fixtures: { '/t/bare.xml': bare, '/t/spaced.xml': spaced } });
  const names = await page.evaluate(async (views) => {
    const P = await import('./js/print.js');
    return views.map((v) => P.suggestedName(v.invoice));
  }, [bare.docs[0], spaced.docs[0], FIX.cases['/fix/ubl.xml'].docs[0]]);
  const ubl = FIX.cases['/fix/ubl.xml'].docs[0].invoice;
  assert.deepEqual(names, ['Rechnung_ohne-Nummer.pdf', 'Gutschrift_RE_7_Muster_&_Söhne_GmbH.pdf',
    `Rechnung_${ubl.number}_${ubl.seller.name.replace(/\s+/g, '_')}.pdf`]);
  await context.close();
});

test('save as PDF: the saved name with "Ordner öffnen"; a refusal as an error notice; nothing for a PDF without data', async () => {
  const { page, context, calls, toasts, openDocs } = await open({
    answers: { export_pdf: '/home/anna/Rechnungen/Rechnung_X.pdf', reveal_path: null } });
  await openDocs('/fix/ubl.xml');
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.toast.ok');
  const inv = FIX.cases['/fix/ubl.xml'].docs[0];
  assert.deepEqual(await calls('export_pdf'), [{ suggested: `Rechnung_${inv.invoice.number}_${inv.invoice.seller.name.replace(/\s+/g, '_')}.pdf` }]);
  assert.deepEqual(await toasts(), [['ok', `PDF gespeichert: Rechnung_X.pdf – Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei. Bewahren Sie die strukturierte Originaldatei „${inv.xml.name}“ und die erforderlichen Anlagen auf.Ordner öffnen`]]);
  await page.click('.toast.ok button');
  assert.deepEqual(await calls('reveal_path'), [{ path: '/home/anna/Rechnungen/Rechnung_X.pdf' }]);
  await page.evaluate(() => { window.__FAKE_CFG__.answers.export_pdf = { reject: 'Zeitüberschreitung beim PDF-Export.' }; });
  await page.keyboard.press('Control+s');
  await page.waitForSelector('.toast.error');
  assert.deepEqual((await toasts()).at(-1), ['error', 'PDF-Export fehlgeschlagen: Zeitüberschreitung beim PDF-Export.']);
  // Ctrl+P: the notice on the original, then the program prints the prepared
  // page through the print dialog (true: printed, null: cancelled).
  await page.evaluate(() => {
    window.__printed = [];
    window.print = () => window.__printed.push('window.print');
    const answers = window.__FAKE_CFG__.answers;
    answers.print_invoice = true;
    const base = window.__LORVA__.core.invoke;
    window.__LORVA__.core.invoke = (cmd, args, opts) => {
      if (cmd === 'print_invoice') window.__printed.push(document.querySelector('#print-root .sheet') !== null);
      return base(cmd, args, opts);
    };
  });
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => window.__printed.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__printed), [true]);
  assert.deepEqual(await calls('print_invoice'), [{ title: `Rechnung_${inv.invoice.number}_${inv.invoice.seller.name.replace(/\s+/g, '_')}` }]);
  await settle(page);
  assert.deepEqual((await toasts()).at(-1), ['', `Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei. Bewahren Sie die strukturierte Originaldatei „${inv.xml.name}“ und die erforderlichen Anlagen auf.`]);
  // The dialog cancelled: nothing more; a refusal: an error notice.
  const before = (await toasts()).length;
  await page.evaluate(() => { window.__FAKE_CFG__.answers.print_invoice = null; });
  await page.click('section.doc:not(.hidden) [data-act=print]');
  await page.waitForFunction(() => window.__printed.length === 2);
  await settle(page);
  assert.equal((await toasts()).filter(([kind]) => kind === 'error').length, 1);
  await page.evaluate(() => { window.__FAKE_CFG__.answers.print_invoice = { reject: 'Der Drucker hat den Auftrag nicht angenommen: aus.' }; });
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => document.querySelectorAll('.toast.error').length === 2);
  assert.deepEqual((await toasts()).at(-1), ['error', 'Drucken fehlgeschlagen: Der Drucker hat den Auftrag nicht angenommen: aus.']);
  assert.ok((await toasts()).length > before);
  // While a print is under way (dialog not yet shown or still open) a second
  // Ctrl+P opens no second dialog; afterwards printing works again.
  await page.evaluate(() => {
    window.__FAKE_CFG__.answers.print_invoice = new Promise((r) => { window.__finishPrint = () => r(true); });
  });
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => window.__printed.length === 4);
  await page.keyboard.press('Control+p');
  await settle(page);
  assert.equal((await calls('print_invoice')).length, 4);
  await page.evaluate(() => { window.__finishPrint(); window.__FAKE_CFG__.answers.print_invoice = true; });
  await settle(page);
  await page.keyboard.press('Control+p');
  await page.waitForFunction(() => window.__printed.length === 5);
  // A PDF without invoice data: neither Ctrl+S nor Ctrl+P does anything.
  await openDocs('/fix/scan.pdf');
  await page.keyboard.press('Control+s');
  await page.keyboard.press('Control+p');
  await settle(page);
  assert.equal((await calls('export_pdf')).length, 2);
  assert.equal((await calls('print_invoice')).length, 5);
  assert.equal(await page.evaluate(() => window.__printed.filter((p) => p === 'window.print').length), 0);
  await context.close();
});

test('start export: 1500 ms after the start-up files; without invoice data nothing is written and nothing shown', async () => {
  for (const [file, expected] of [['/fix/scan.pdf', []], ['/fix/ubl.xml', [['ok', 'PDF exportiert']]]]) {
    const { page, context, toasts } = await open({ startup: [file], info: { startExport: true }, clock: true,
      answers: { export_pdf_start: '/tmp/out.pdf' } });
    await page.clock.runFor(1499);
    const before = await page.evaluate(() => window.__FAKE__.calls.filter((c) => c.cmd === 'export_pdf_start').length);
    assert.equal(before, 0, 'nothing is exported before 1500 ms');
    await page.clock.runFor(501);
    if (expected.length) await page.waitForSelector('.toast.ok');
    const times = await page.evaluate(() => window.__FAKE__.calls.filter((c) => ['open_paths', 'export_pdf_start'].includes(c.cmd)).map((c) => c.t));
    assert.equal(times.length, 1 + expected.length, file);
    if (expected.length) assert.ok(times[1] - times[0] >= 1500, `exported ${times[1] - times[0]} ms after the files`);
    assert.deepEqual(await toasts(), expected, file);
    if (expected.length) assert.match(await marginStyle(page), /@bottom-left \{ content: "Erstellt mit LORVA \| Z-Adazezav Ezizoz 1\.0\.4/);
    else assert.equal(await page.evaluate(() => document.getElementById('print-root').innerHTML), '');
    await context.close();
  }
  const { page, context, toasts } = await open({ startup: ['/fix/ubl.xml'], info: { startExport: true },
    answers: { export_pdf_start: { reject: 'Chromium fehlt' } } });
  await page.waitForSelector('.toast.error', { timeout: 5000 });
  assert.deepEqual(await toasts(), [['error', 'PDF-Export: Chromium fehlt']]);
  await context.close();
});

// A faulty invoice: one error finding on an invalid verdict; the seller's
// contact gives the recipient, the country the language.
const faulty = (country, email) => viewOf('/fix/ubl.xml', (v) => {
  v.conformance = { ...(v.conformance || {}), status: 'invalid', title: 'Keine gültige R-Udizodod', checks: [] };
  v.findings = [{ rule: 'BR-CO-10', severity: 'error', message: 'Summe der Positionen stimmt nicht.', bt: 'BT-106', layer: 'EN 16931 (CEN)' },
    { rule: 'BR-DE-15', severity: 'error', message: 'Käuferreferenz fehlt.', bt: 'BT-10', layer: 'XRechnung (KoSIT)' }];
  v.invoice.seller.address = { ...(v.invoice.seller.address || {}), country };
  v.invoice.seller.contact = { email: email || null, name: null, phone: null };
  v.invoice.seller.endpoint = null;
});

test('defect-mail dialog: opened by data-mail, suggestion, language change keeps the recipient, copy and mailto', async () => {
  const { page, context, errors, calls, toasts, openDocs } = await open({
    fixtures: { '/t/faulty.xml': faulty('FR', 'compta@exemple.fr') }, answers: {} });
  await openDocs('/t/faulty.xml');
  // The document views draw the buttons; any element marked data-mail opens the dialog.
  await page.evaluate(() => { const b = document.createElement('button'); b.dataset.mail = ''; b.id = 'mail-btn'; b.innerHTML = '<span>E-Mail</span>'; document.querySelector('section.doc:not(.hidden) .doc-head').append(b); });
  await page.click('#mail-btn span');
  await page.waitForSelector('.modal .mail-dialog');
  const dlg = () => page.evaluate(() => ({
    title: document.querySelector('.modal-h h2').textContent, line: document.querySelector('.modal-h p').textContent,
    labels: [...document.querySelectorAll('.mail-label')].map((l) => l.textContent),
    to: document.querySelector('#mail-to').value, lang: document.querySelector('#mail-lang').value,
    langs: [...document.querySelectorAll('#mail-lang option')].map((o) => o.textContent),
    subject: document.querySelector('#mail-subject').value, body: document.querySelector('#mail-body').value,
    spell: document.querySelector('#mail-to').spellcheck, rows: document.querySelector('#mail-body').rows,
    buttons: [...document.querySelectorAll('.modal-f button')].map((b) => b.textContent),
  }));
  const first = await dlg();
  assert.equal(first.title, 'E-Mail an den Rechnungssteller');
  assert.equal(first.line, '2 Befunde – Text prüfen, kopieren oder im E-Mail-Programm öffnen');
  assert.deepEqual(first.labels, ['Empfänger', 'Sprache der E-Mail (vorgeschlagen nach dem Land des Rechnungsstellers: FR)', 'Betreff', 'Text (frei bearbeitbar)']);
  assert.equal(first.to, 'compta@exemple.fr');
  assert.equal(first.spell, false);
  assert.equal(first.rows, 16);
  assert.equal(first.lang, 'fr');
  assert.equal(first.langs.length, 24);
  assert.deepEqual(first.langs.slice(0, 3), ['Deutsch', 'English', 'Français']);
  assert.deepEqual(first.buttons, ['Text kopieren', 'In E-Mail-Programm öffnen', 'Schließen']);
  assert.match(first.subject, /^Facture électronique non conforme /);
  assert.ok(first.body.includes('[BR-CO-10]') && first.body.includes('www.lorva-edv.de') && first.body.endsWith('1.0.4.'), first.body);
  assert.ok(!first.body.includes('Ein Abgleich'), 'the dialog leaves out the no-comparison sentence');
  // For a person to look at: the dialog in both themes.
  if (process.env.UI_SHOTS) {
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => { document.documentElement.dataset.theme = t; document.activeElement.blur(); }, theme);
      await page.screenshot({ path: path.join(process.env.UI_SHOTS, `defect-mail-dialog-${theme}.png`), animations: 'disabled' });
    }
  }
  // Another language: subject and text anew, the edited recipient stays.
  await page.fill('#mail-to', 'anna@example.com ');
  await page.fill('#mail-body', 'bearbeitet');
  await page.selectOption('#mail-lang', 'de');
  const de = await dlg();
  assert.equal(de.to.trim(), 'anna@example.com');
  assert.match(de.subject, /^Fehlerhafte R-Udizodod /);
  assert.ok(de.body.startsWith('Sehr geehrte Damen und Herren,\n'));
  await page.click('.modal-f button:has-text("Text kopieren")');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), `Betreff: ${de.subject}\n\n${de.body}`);
  // An edited text that makes the link longer than 1900 characters goes to the clipboard.
  const long = de.body + '\n' + 'Weitere Angaben folgen. '.repeat(60);
  await page.fill('#mail-body', long);
  await page.click('.modal-f button:has-text("In E-Mail-Programm öffnen")');
  await settle(page);
  const url = (await calls('open_url')).at(-1).url;
  assert.equal(url, 'mailto:anna%40example.com?subject=' + encodeURIComponent(de.subject) + '&body=' +
    encodeURIComponent('(Der Text liegt in der Zwischenablage – bitte hier mit Strg+V einfügen.)'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), long);
  assert.ok((await toasts()).some(([k, t]) => k === 'ok' && t === 'Der Text ist lang und liegt in der Zwischenablage – im E-Mail-Programm mit Strg+V einfügen.'));
  // A short text goes into the link itself; the dialog stays open until "Schließen".
  await page.fill('#mail-body', 'Kurz.');
  await page.click('.modal-f button:has-text("In E-Mail-Programm öffnen")');
  await settle(page);
  assert.equal((await calls('open_url')).at(-1).url, 'mailto:anna%40example.com?subject=' + encodeURIComponent(de.subject) + '&body=Kurz.');
  assert.ok(await page.$('.modal .mail-dialog'));
  await page.click('.modal-f button:has-text("Schließen")');
  assert.equal(await page.$('.modal'), null);
  assert.deepEqual(errors, []);
  await context.close();
});

test('defect-mail dialog: no address, sender of the mail, request for an e-invoice, software hint setting', async () => {
  const { page, context, openDocs } = await open({
    fixtures: { '/t/faulty.xml': faulty('DE', null), '/t/ie.xml': faulty('IE', null) }, info: { mailSoftwareHint: false } });
  await openDocs('/t/faulty.xml', '/t/ie.xml', '/fix/scan.pdf');
  // Opens the dialog for the n-th document, with a mail sender when given.
  const show = async (n, email) => {
    await page.evaluate(async ([i, e]) => {
      const { S } = await import('./js/state.js');
      const d = S.docs.get(S.order[i]);
      if (e) d.view.email = e;
      (await import('./js/maildialog.js')).openMailDialog(d);
    }, [n, email]);
    await page.waitForSelector('.modal .mail-dialog');
    const r = await page.evaluate(() => ({ line: document.querySelector('.modal-h p').textContent,
      to: document.querySelector('#mail-to').value, label: document.querySelector('.mail-label').textContent,
      lang: document.querySelector('#mail-lang').value, langLabel: document.querySelectorAll('.mail-label')[1].textContent,
      body: document.querySelector('#mail-body').value }));
    await page.keyboard.press('Escape');
    return r;
  };
  const none = await show(0);
  assert.equal(none.to, '');
  assert.equal(none.label, 'Empfänger (in der Rechnung ist keine E-Mail-Adresse des Rechnungsstellers angegeben)');
  assert.equal(none.langLabel, 'Sprache der E-Mail');
  assert.ok(!none.body.includes('www.lorva-edv.de'), 'the software hint is switched off');
  const ie = await show(1);
  assert.equal(ie.lang, 'en');
  assert.equal(ie.langLabel, 'Sprache der E-Mail (vorgeschlagen nach dem Land des Rechnungsstellers: IE)');
  const mailed = await show(0, { from: 'Buchhaltung <rechnung@muster.de>' });
  assert.equal(mailed.to, 'rechnung@muster.de');
  assert.equal(mailed.label, 'Empfänger – nur Vorschlag: Absender der E-Mail, aus der die Rechnung stammt (nicht bestätigt, bei weitergeleiteten Mails bitte prüfen)');
  const scan = await show(2);
  assert.equal(scan.line, 'Bitte um Zusendung als R-Udizodod – Text prüfen, kopieren oder im E-Mail-Programm öffnen');
  // The settings dialog switches the hint back on.
  await page.evaluate(() => import('./js/maildialog.js').then((m) => m.setMailSoftwareHint(true)));
  assert.ok((await show(0)).body.includes('www.lorva-edv.de'));
  await context.close();
});
