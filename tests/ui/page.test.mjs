// The page in Debian's chromium: the packed files served under their real
// policy, a fake program interface installed before the page's scripts and
// canned DocViews the program made from corpus invoices.
//
//   node --test page.test.mjs   (env: UI_ASSETS = folder of asset_dump, UI_FIXTURES = make-fixtures output)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { serve } from './serve.mjs';
import { BRIDGE, chromium, guarded } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));

let browser, site;
test.before(async () => {
  site = await serve(path.resolve(process.env.UI_ASSETS));
  browser = guarded(await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] }));
});
test.after(async () => {
  await browser?.close();
  site?.server.close();
});

// Opens the page with the fake interface. cfg: terms/privacy already given,
// info overrides, startup files, … (see fake-bridge.js).
async function open(cfg = {}, { clock = false, colorScheme = 'light', storage } = {}) {
  const context = await browser.newContext({ viewport: { width: 1480, height: 920 }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  if (clock) await page.clock.install({ time: new Date('2026-03-01T09:00:00Z') });
  const full = { terms: true, privacy: true, fixtures: FIX.cases, pdf: FIX.plainPdf, ...cfg };
  if (storage) await page.addInitScript((s) => { for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v); }, storage);
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(full)};\n${BRIDGE}` });
  await page.goto(site.url);
  // Installed time flows on its own; from here on only the test moves it.
  if (clock) await page.clock.pauseAt(new Date('2026-03-01T09:00:10Z'));
  return { page, context, errors, calls: () => page.evaluate(() => window.__FAKE__.calls.map((c) => c.cmd)) };
}
const ready = (page) => page.waitForFunction(() => document.documentElement.dataset.ready === '1');
const tabLabels = (page) => page.$$eval('#tabs .tab .tlabel', (els) => els.map((e) => e.textContent));
const fire = (page, event, payload) => page.evaluate(([e, p]) => window.__FAKE__.listeners[e]({ payload: p }), [event, payload]);

test('the page runs under the real policy: its own scripts load, inline scripts do not', async () => {
  const { page, context, errors } = await open();
  await ready(page);
  assert.deepEqual(errors, []);
  const policy = fs.readFileSync(path.resolve(process.env.UI_ASSETS) + '.policy', 'utf8');
  assert.match(policy, /script-src 'self' 'wasm-unsafe-eval'/);
  const ran = await page.evaluate(() => new Promise((done) => {
    const s = document.createElement('script');
    s.textContent = 'window.__inline = 1';
    document.body.append(s);
    setTimeout(() => done(window.__inline === 1), 50);
  }));
  assert.equal(ran, false);
  assert.equal(await page.title(), 'LORVA | Z-Adazezav Ezizoz');
  assert.equal(await page.textContent('#home h1'), 'R-Udizododen anzeigen & technisch prüfen');
  // The fonts and the PDF library come from the packed vendor folder.
  assert.equal(await page.evaluate(async () => { await document.fonts.ready; return document.fonts.check('14px Jost'); }), true);
  assert.equal(errors.length, 1, 'only the inline script is refused');
  await context.close();
});

test('boot order: listeners before the gates, start-up files, then the update check 2500 ms later', async () => {
  const { page, context, calls } = await open({ terms: false, privacy: false, startup: ['/fix/ubl.xml'],
    update: { available: true, version: '1.1.0' } }, { clock: true });
  await page.waitForSelector('.modal-back');
  // The listeners are registered before the gate; mail_ui_ready follows without holding the boot.
  assert.deepEqual((await calls()).filter((c) => c !== 'demo_files').sort(),
    ['app_info', 'mail_ui_ready', 'recent_list', 'terms_status']);
  assert.deepEqual(Object.keys(await page.evaluate(() => window.__FAKE__.listeners)).sort(), ['compose-mail', 'open-files']);
  await page.check('#chk-business');
  await page.click('.modal-f .primary');
  await page.waitForSelector('text=Datenschutzinformation');
  assert.equal(await page.textContent('.modal-h p'), 'Bevor das Programm eine Verbindung zu einem Server herstellt');
  await page.click('.modal-f .primary');
  await page.waitForSelector('#tabs .tab');
  const seq = (await calls()).filter((c) => !['demo_files', 'recent_list', 'pdf_bytes'].includes(c));
  assert.deepEqual(seq.filter((c) => c !== 'mail_ui_ready'), ['app_info', 'terms_status', 'terms_accept', 'privacy_info', 'privacy_info',
    'privacy_acknowledge', 'startup_files', 'open_paths']);
  const updates = async () => (await calls()).filter((c) => c === 'update_check').length;
  await page.clock.runFor(1499);
  assert.equal(await updates(), 0);
  await page.clock.runFor(2); // 1500 ms after the acknowledgement
  assert.equal(await updates(), 1);
  assert.equal(await page.locator('.toast').count(), 0, 'the check after the acknowledgement shows no toast');
  await page.clock.runFor(1000); // 2500 ms after the start-up files
  assert.equal(await updates(), 2);
  await page.waitForSelector('.toast:has-text("Version 1.1.0 ist verfügbar.")');
  assert.equal(await page.isVisible('#btn-update'), true);
  // app_info's startExport is false here, as the program answers without the option: no export.
  assert.equal((await calls()).includes('export_pdf_start'), false);
  assert.equal(await page.locator('.toast:has-text("PDF exportiert")').count(), 0);
  await context.close();
});

test('first-start gate: warning, Escape shows it again, exit asks the program to end', async () => {
  const { page, context, calls } = await open({ terms: false });
  await page.click('.modal-f .primary');
  assert.match(await page.textContent('#terms-warn'), /die Nutzung als Geschäftskunde\.$/);
  assert.equal(await page.locator('.modal-back').count(), 1);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.modal-back');
  assert.equal((await calls()).filter((c) => c === 'terms_accept').length, 0);
  await page.click('.modal-f button:has-text("Programm beenden")');
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === 'app_exit'));
  await context.close();
});

test('gates: a failing terms_status counts as not confirmed; any start option skips both gates', async () => {
  let o = await open({ terms: true, termsFails: true });
  await o.page.waitForSelector('text=Willkommen bei LORVA | Z-Adazezav Ezizoz');
  await o.context.close();
  for (const info of [{ startTheme: 'blau' }, { startDialog: 'nichts' }, { startTab: 'xml' }, { startExport: true }]) {
    o = await open({ terms: false, privacy: false, info });
    await ready(o.page);
    const c = await o.calls();
    assert.ok(!c.includes('terms_status') && !c.includes('privacy_info'), JSON.stringify(info) + ' ' + c);
    assert.equal(await o.page.locator('.modal-back').count(), 0);
    if (info.startTheme) assert.equal(await o.page.getAttribute('html', 'data-theme'), 'light');
    await o.context.close();
  }
});

test('themes: system, stored, switch, start option', async () => {
  const cases = [
    [{ colorScheme: 'dark' }, {}, 'dark'],
    [{ colorScheme: 'light' }, {}, 'light'],
    [{ colorScheme: 'dark', storage: { theme: 'light' } }, {}, 'light'],
    [{ colorScheme: 'light', storage: { theme: 'dark' } }, {}, 'dark'],
    [{ colorScheme: 'light', storage: { theme: 'light' } }, { info: { startTheme: 'dark' } }, 'dark'],
    // An unknown stored value gives light, whatever the system says; "system" and empty follow it.
    [{ colorScheme: 'dark', storage: { theme: 'blau' } }, {}, 'light'],
    [{ colorScheme: 'dark', storage: { theme: 'Dark' } }, {}, 'light'],
    [{ colorScheme: 'dark', storage: { theme: 'system' } }, {}, 'dark'],
    [{ colorScheme: 'dark', storage: { theme: '' } }, {}, 'dark'],
  ];
  for (const [opts, cfg, want] of cases) {
    const { page, context } = await open(cfg, opts);
    await ready(page);
    assert.equal(await page.getAttribute('html', 'data-theme'), want, JSON.stringify(opts));
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor),
      want === 'dark' ? 'rgb(14, 19, 27)' : 'rgb(242, 244, 248)');
    assert.equal(await page.locator(`#btn-theme path`).count() > 0, true);
    if (cfg.info) assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'light', 'a start option is not stored');
    await context.close();
  }
  // The theme is on the root element before the first paint: theme-init.js runs in the head.
  const { page, context } = await open({}, { colorScheme: 'light' });
  await ready(page);
  await page.evaluate(() => localStorage.setItem('theme', 'dark'));
  await page.reload();
  await ready(page);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  await page.click('#btn-theme');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'light');
  await page.reload();
  await ready(page);
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  await context.close();
});

test('a storage that cannot be read gives the light theme; the switch still works', async () => {
  const context = await browser.newContext({ viewport: { width: 1480, height: 920 }, colorScheme: 'dark' });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('Zugriff verweigert', 'SecurityError'); } });
  });
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify({ terms: true, privacy: true, fixtures: FIX.cases })};\n${BRIDGE}` });
  await page.goto(site.url);
  await ready(page);
  const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.notEqual(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await bg(), 'rgb(242, 244, 248)');
  await page.click('#btn-theme');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await bg(), 'rgb(14, 19, 27)');
  await page.click('#btn-theme');
  assert.equal(await bg(), 'rgb(242, 244, 248)');
  assert.deepEqual(errors, []);
  await context.close();
});

test('start page: the drop zone lies inside the hero with a white dashed border', async () => {
  for (const width of [1480, 1000]) {
    const { page, context } = await open({}, { colorScheme: 'dark' });
    await page.setViewportSize({ width, height: 920 });
    await ready(page);
    const r = await page.evaluate(() => {
      const z = document.querySelector('#home .dropzone');
      const hero = z.closest('.hero');
      const cs = getComputedStyle(z);
      const a = z.getBoundingClientRect(), b = hero && hero.getBoundingClientRect();
      return { inHero: !!hero, inside: !!b && a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom,
        borders: ['Top', 'Right', 'Bottom', 'Left'].map((s) => [cs[`border${s}Style`], cs[`border${s}Color`]]),
        button: !!z.querySelector('#btn-home-open') };
    });
    assert.ok(r.inHero && r.inside, `${width}: ${JSON.stringify(r)}`);
    assert.deepEqual(r.borders, Array(4).fill(['dashed', 'rgb(255, 255, 255)']), String(width));
    assert.ok(r.button);
    await context.close();
  }
});

test('mail side panel at 1280 px: names wrap between words, a name too long ends in "…"', async () => {
  const { page, context, errors } = await open();
  await page.setViewportSize({ width: 1280, height: 800 });
  await ready(page);
  await fire(page, 'open-files', ['/fix/mail-pair.eml']);
  await page.waitForSelector('section.doc:not(.hidden) .mail-side .ms-row');
  const rows = await page.$$eval('section.doc:not(.hidden) .ms-name', (els) => els.map((el) => {
    const node = el.firstChild;
    const words = [];
    for (const m of node.textContent.matchAll(/\S+/g)) {
      const r = document.createRange();
      r.setStart(node, m.index);
      r.setEnd(node, m.index + m[0].length);
      words.push([m[0], new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size]);
    }
    const cs = getComputedStyle(el);
    return { name: node.textContent, width: el.getBoundingClientRect().width, height: el.getBoundingClientRect().height,
      line: parseFloat(cs.lineHeight) || 20, words, cut: el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight,
      ellipsis: cs.textOverflow, row: el.parentElement.getBoundingClientRect().width };
  }));
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.deepEqual(Object.keys(byName).sort(), ['a.pdf', 'b.pdf + b.xml', FIX.longName].sort());
  for (const r of rows) {
    assert.ok(r.width > 100, `${r.name}: ${r.width} px wide, not a column of single characters`);
    assert.ok(r.height <= 2 * r.line + 1, `${r.name}: at most two lines (${r.height} px)`);
    assert.equal(r.ellipsis, 'ellipsis');
  }
  const pair = byName['b.pdf + b.xml'];
  assert.deepEqual(pair.words.map(([, n]) => n), [1, 1, 1], 'no word of the pair is broken');
  assert.ok(pair.height <= pair.line + 1, 'the pair\'s name stays on one line');
  const long = byName[FIX.longName];
  assert.ok(long.cut && long.width <= long.row, `the long name is cut: ${JSON.stringify(long)}`);
  // Beside the panel the document keeps to the window: its amount and its last tool are inside.
  const fit = await page.evaluate(() => {
    const doc = document.querySelector('section.doc:not(.hidden)');
    return ['.doc-amount', '[data-act="more"]', '.doc-head', '.split [data-pz="fit"]'].map((sel) => [sel, doc.querySelector(sel).getBoundingClientRect().right])
      .concat([['page', document.documentElement.scrollWidth], ['window', innerWidth]]);
  });
  for (const [sel, right] of fit) assert.ok(right <= 1280.5, `${sel} ends at ${right} px`);
  await page.screenshot({ path: path.join(path.dirname(path.resolve(process.env.UI_FIXTURES)), 'mail-side-1280.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

test('opening by dialog, by the open-files event and by dropping files', async () => {
  const { page, context, calls } = await open({ pick: ['/fix/ubl.xml', '/fix/missing.xml'], attach: { '/tmp/drop/x.pdf': '/fix/pair' } });
  await ready(page);
  await page.click('#btn-open-top');
  await page.waitForSelector('#tabs .tab.active');
  assert.deepEqual(await tabLabels(page), ['123456XX']);
  assert.match(await page.textContent('.toast.error'), /^fehlt\.xml: .*Datei oder Ordner nicht gefunden/);
  assert.match(await page.title(), /^123456XX – LORVA/);
  // An XML-only document offers these views; Ctrl+1 shows the invoice.
  const views = await page.$$eval('section.doc:not(.hidden) .seg button', (b) => b.map((x) => x.textContent.replace(/\d+$|✓$/, '')));
  assert.deepEqual(views, ['Rechnung', 'Prüfung', 'Daten', 'Anlagen', 'XML', 'Technik']);
  await page.keyboard.press('Control+5');
  assert.equal(await page.getAttribute('section.doc:not(.hidden) .seg button.active', 'data-tab'), 'xml');
  await page.keyboard.press('Control+1');
  assert.equal(await page.getAttribute('section.doc:not(.hidden) .seg button.active', 'data-tab'), 'invoice');

  await fire(page, 'open-files', ['/fix/hybrid.pdf']);
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 2);
  assert.equal(await page.getAttribute('section.doc:not(.hidden) .seg button.active', 'data-tab'), 'split');

  // Drop: a .txt alone is refused; one PDF on the XML document is attached; other files open.
  const drop = (names) => page.evaluate((ns) => {
    const dt = new DataTransfer();
    for (const n of ns) dt.items.add(new File(['%PDF-1.4'], n));
    window.dispatchEvent(new DragEvent('dragenter', { dataTransfer: dt }));
    const shown = document.getElementById('drag-overlay').classList.contains('on');
    const hint = document.getElementById('drag-hint').textContent;
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: dt }));
    return { shown, hint, hidden: !document.getElementById('drag-overlay').classList.contains('on') };
  }, names);
  let r = await drop(['notiz.txt']);
  assert.ok(r.shown && r.hidden);
  await page.waitForSelector('.toast.error:has-text("Bitte PDF-, XML- oder E-Mail-Dateien")');
  await page.click('#tabs .tab:nth-child(1)');
  r = await drop(['x.pdf']);
  assert.equal(r.hint, 'Eine PDF wird diesem Dokument zugeordnet – andere Dateien öffnen neue Tabs.');
  await page.waitForSelector('.toast.ok:has-text("Datei zugeordnet.")');
  assert.equal(await page.getAttribute('section.doc:not(.hidden) .seg button.active', 'data-tab'), 'split');
  const saved = await page.evaluate(() => window.__FAKE__.calls.filter((c) => c.cmd === 'drop_save').map((c) => [c.args.bytes, c.opts.headers['x-name']]));
  assert.deepEqual(saved, [[8, 'x.pdf']]);
  assert.deepEqual((await calls()).filter((c) => c === 'attach_file').length, 1);
  await context.close();
});

test('tabs: closing picks the right neighbour; Ctrl+Tab wraps; the last close shows the start page', async () => {
  const { page, context, calls } = await open();
  await ready(page);
  await fire(page, 'open-files', ['/fix/ubl.xml', '/fix/hybrid.pdf', '/fix/scan.pdf']);
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 3);
  const active = () => page.textContent('#tabs .tab.active .tlabel');
  assert.equal(await active(), 'scan.pdf');
  await page.keyboard.press('Control+Tab');
  assert.equal(await active(), '123456XX');
  await page.keyboard.press('Control+Tab');
  assert.equal(await active(), '471102');
  await page.click('#tabs .tab.active .tclose');
  assert.equal(await active(), 'scan.pdf', 'closing the middle tab activates the one to its right');
  await page.keyboard.press('Control+w');
  assert.equal(await active(), '123456XX', 'closing the last tab activates the new last');
  await page.keyboard.press('Control+w');
  assert.equal(await page.locator('#tabs .tab').count(), 0);
  assert.equal(await page.isVisible('#home'), true);
  assert.equal(await page.title(), 'LORVA | Z-Adazezav Ezizoz');
  assert.equal((await calls()).filter((c) => c === 'close_doc').length, 3);
  await context.close();
});

test('mail grouping: side panel for a mail with a Word file, one tab for two invoices, none for logos', async () => {
  const { page, context } = await open();
  await ready(page);
  await fire(page, 'open-files', ['/fix/mail-logos.eml']);
  await page.waitForSelector('#tabs .tab');
  assert.equal(await page.locator('section.doc:not(.hidden) .mail-side').count(), 0);
  assert.match(await page.textContent('section.doc:not(.hidden) .doc-head'), /aus E-Mail: Rechnung mit Logos/);

  await fire(page, 'open-files', ['/fix/mail-word.eml']);
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 2);
  const side = page.locator('section.doc:not(.hidden) .mail-side');
  assert.match(await side.textContent(), /Nicht geprüft[\s\S]*auftrag\.docx/);
  assert.match(await side.textContent(), /Geprüft werden nur PDF- und XML-Dateien\./);

  await fire(page, 'open-files', ['/fix/mail-two.eml']);
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 3);
  assert.equal(await page.textContent('#tabs .tab.active .tcount'), '2');
  assert.equal(await page.textContent('#tabs .tab.active .tlabel'), 'Zwei Rechnungen');
  assert.equal(await page.locator('section.doc:not(.hidden) .ms-row').count(), 2);
  // Ctrl+Tab visits both members; Ctrl+W closes the whole mail.
  const shown = () => page.getAttribute('section.doc:not(.hidden)', 'data-id');
  const first = await shown();
  await page.keyboard.press('Control+Tab');
  assert.notEqual(await shown(), first);
  assert.equal(await page.textContent('#tabs .tab.active .tlabel'), 'Zwei Rechnungen');
  await page.keyboard.press('Control+w');
  assert.equal(await page.locator('#tabs .tab').count(), 2);
  assert.equal(await page.locator('section.doc').count(), 2);
  await context.close();
});

test('values from invoices, file names and mails render as text', async () => {
  const { page, context, errors } = await open({ recent: [{ name: FIX.xss + '.pdf', path: '/x/' + FIX.xss + '.pdf', folder: FIX.xss, exists: false, size: 10 }] });
  await ready(page);
  await fire(page, 'open-files', ['/fix/xss.xml', '/fix/xss-name.pdf', '/fix/mail-xss.eml', '/nirgends/' + FIX.xss + '.xml']);
  await page.waitForFunction(() => document.querySelectorAll('#tabs .tab').length === 3);
  await page.click('#tabs .tab:nth-child(1)');
  assert.match(await page.textContent('section.doc:not(.hidden) .doc-head .sub'), new RegExp(FIX.xss.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
  await page.click('#tabs .tab:nth-child(2)');
  assert.equal(await page.textContent('#tabs .tab.active .tlabel'), FIX.xss + '.pdf');
  assert.equal(await page.textContent('section.doc:not(.hidden) .doc-title'), FIX.xss + '.pdf');
  await page.click('#tabs .tab:nth-child(3)');
  assert.equal(await page.textContent('#tabs .tab.active .tlabel'), FIX.xss);
  assert.ok((await page.textContent('section.doc:not(.hidden) .mail-side')).includes(FIX.xss));
  assert.ok((await page.textContent('.toast.error')).startsWith(FIX.xss + '.xml: '));
  await page.click('#btn-start-top');
  assert.ok((await page.textContent('#home .recent-item')).includes(FIX.xss));
  // Without an image element no handler of one can run: the count is the proof, not a wait.
  assert.equal(await page.locator('main img, #tabs img, .toasts img, #home img').count(), 0);
  assert.equal(await page.evaluate(() => window.__xss), undefined);
  assert.deepEqual(errors.filter((e) => !/Content Security Policy|ERR_|404/.test(e)), []);
  await context.close();
});

test('help and legal links open through the program and never navigate the window', async () => {
  const { page, context, calls } = await open();
  await ready(page);
  await page.click('#btn-menu');
  await page.click('.menu button:has-text("Datenschutz")');
  await page.click('.modal a[data-url^="https:"]');
  // The click's default action (a navigation) would have started with the click itself.
  await page.waitForFunction(() => window.__FAKE__.calls.some((c) => c.cmd === 'open_url'));
  assert.equal(new URL(page.url()).pathname, '/');
  const opened = await page.evaluate(() => window.__FAKE__.calls.filter((c) => c.cmd === 'open_url').map((c) => c.args.url));
  assert.deepEqual(opened, ['https://www.lorva-edv.de/datenschutz']);
  await page.keyboard.press('Escape');
  // The privacy notice's links take the same road.
  await page.click('#btn-menu');
  await page.click('.menu button:has-text("Datenschutzhinweis")');
  await page.click('.modal a[data-url]');
  assert.equal(new URL(page.url()).pathname, '/');
  assert.ok((await calls()).filter((c) => c === 'open_url').length === 2);
  // Legal texts are not packed: the start page that answers instead is not taken for one.
  assert.equal(await page.evaluate(async () => (await import('./js/consent.js')).legalText('eula')), '');
  await context.close();
});
