// When pdf.js comes and when a PDF reaches it, in chromium on the packed
// front end under its real policy: not before the start page shows; at the
// latest when the page idles after its start; and when a hybrid PDF opens,
// its bytes go to pdf.js's worker before the sheet is built.
//
//   node --test pdfopen.test.mjs   (env: UI_ASSETS, UI_FIXTURES as page.test.mjs; UI_CORPUS = the corpus)
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { useBrowser, BRIDGE } from './browser.mjs';

const FIX = JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8'));
const HYBRID_NAME = 'zugferd_2p1_BASIC_Einfach.pdf';
const HYBRID = fs.readFileSync(path.join(process.env.UI_CORPUS, 'zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC', HYBRID_NAME)).toString('base64');
const SHOWN = 'section.doc:not(.hidden)';

// Notes every document handed to pdf.js's worker, and every call of
// pdf_bytes, with the number of sheets in the page at that moment; with
// `holdIdle` the page never gets an idle call.
const WATCH = (holdIdle) => `
  window.__handed = [];
  window.__workers = 0;
  const W = window.Worker;
  window.Worker = class extends W { constructor(...a) { super(...a); window.__workers++; } };
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (msg, ...rest) {
    if (msg && msg.action === 'GetDocRequest') window.__handed.push({ sheets: document.querySelectorAll('.sheet').length });
    return post.call(this, msg, ...rest);
  };
  ${holdIdle ? 'window.__idle = 0; window.requestIdleCallback = () => ++window.__idle;' : ''}
`;

const b = useBrowser();

async function start({ holdIdle = false, setup } = {}) {
  const context = await b.browser.newContext({ viewport: { width: 1480, height: 920 } });
  if (setup) await setup(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const cfg = { terms: true, privacy: true, fixtures: FIX.cases, pdfs: { [HYBRID_NAME]: HYBRID } };
  const asked = `window.__asked = [];
    const invoke = window.__LORVA__.core.invoke;
    window.__LORVA__.core.invoke = (cmd, ...rest) => {
      if (cmd === 'pdf_bytes') window.__asked.push({ sheets: document.querySelectorAll('.sheet').length });
      return invoke(cmd, ...rest);
    };`;
  await page.addInitScript({ content: `window.__FAKE_CFG__ = ${JSON.stringify(cfg)};\n${WATCH(holdIdle)}\n${BRIDGE}\n${asked}` });
  await page.goto(b.site.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === '1');
  const fire = (paths) => page.evaluate((p) => window.__FAKE__.listeners['open-files']({ payload: p }), paths);
  return { page, context, errors, fire };
}

const fetched = (page, file) =>
  page.evaluate((f) => performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/vendor/pdfjs/' + f)).map((e) => e.startTime), file);

test('pdf.js is not fetched before the start page is painted; once the page idles, pdf.js and its worker load without a PDF', async () => {
  const { page, context, errors } = await start();
  await page.waitForFunction(() => window.__workers === 1, null, { timeout: 60000 });
  const [at] = await fetched(page, 'pdf.min.mjs');
  const { load, paint } = await page.evaluate(() => ({
    load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime,
  }));
  assert.ok(paint !== undefined && at >= paint, `pdf.js at ${at} ms, first paint at ${paint} ms`);
  assert.ok(at >= load, `pdf.js at ${at} ms, load ended at ${load} ms`);
  assert.deepEqual(await page.evaluate(() => window.__handed), [], 'no document without a PDF');
  assert.deepEqual(errors, []);
  await context.close();
});

test('before the page idles only a PDF brings pdf.js; its bytes are asked before the sheet is built, and once pdf.js is there they reach its worker first', async () => {
  const { page, context, errors, fire } = await start({ holdIdle: true });
  // The warm-up asked for its idle moment, which does not come.
  await page.waitForFunction(() => window.__idle >= 1);
  assert.deepEqual(await fetched(page, 'pdf.min.mjs'), []);
  assert.equal(await page.evaluate(() => window.__workers), 0);
  await fire(['/fix/hybrid.pdf']);
  await page.waitForSelector(`${SHOWN} .pdf-slot[data-state=view] canvas`);
  assert.equal(await page.isVisible(`${SHOWN} .sheet`), true);
  assert.deepEqual(await page.evaluate(() => window.__asked), [{ sheets: 0 }]);
  assert.equal((await fetched(page, 'pdf.min.mjs')).length, 1);
  assert.equal(await page.evaluate(() => window.__workers), 1);
  // With pdf.js loaded, the next PDF is with its worker before its sheet is built.
  await fire(['/fix/hybrid.pdf']);
  await page.waitForFunction(() => window.__handed.length === 2);
  await page.waitForSelector(`${SHOWN} .pdf-slot[data-state=view] canvas`);
  assert.deepEqual(await page.evaluate(() => window.__asked), [{ sheets: 0 }, { sheets: 1 }]);
  assert.deepEqual((await page.evaluate(() => window.__handed))[1], { sheets: 1 }, 'the new sheet came after');
  assert.deepEqual(errors, []);
  await context.close();
});

test('pdf.js that cannot be loaded: the sheet shows, the PDF area says so in German, and a later try loads it', async () => {
  let refuse = true;
  const setup = (context) => context.route('**/vendor/pdfjs/pdf.min.mjs', (route) => (refuse ? route.abort() : route.continue()));
  const { page, context, fire } = await start({ holdIdle: true, setup });
  await fire(['/fix/hybrid.pdf']);
  await page.waitForSelector(`${SHOWN} .pdf-slot .pdf-msg:has-text("Die PDF-Anzeige ließ sich nicht laden.")`);
  assert.equal(await page.isVisible(`${SHOWN} .sheet`), true);
  refuse = false;
  await fire(['/fix/hybrid.pdf']);
  await page.waitForSelector(`${SHOWN} .pdf-slot[data-state=view] canvas`);
  await context.close();
});
