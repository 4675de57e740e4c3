// What the browser tests share: the packed front end served on 127.0.0.1
// under its real policy, Debian's chromium, and the fake program interface.
//
//   const b = useBrowser();   // in a test file; b.browser and b.site in the tests
import test from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { serve } from './serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '../../ui/package.json'));
export const { chromium } = require('playwright-core');
// The stand-in with the program's own answers (UI_FIXTURES, from make-fixtures.mjs).
const PROGRAM = process.env.UI_FIXTURES ? JSON.parse(fs.readFileSync(process.env.UI_FIXTURES, 'utf8')).program : null;
if (!PROGRAM) throw new Error('UI_FIXTURES names no fixtures with the program\'s answers');
export const BRIDGE = `window.__PROGRAM__ = ${JSON.stringify(PROGRAM)};\n` + fs.readFileSync(path.join(here, 'fake-bridge.js'), 'utf8');

// Closing a context fails the test when the stand-in gave an answer that
// differs from the program's (the page saw it rejected as well).
export function guarded(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    // Shown at once, for a test that fails by waiting instead.
    context.on('console', (m) => { if (m.text().startsWith('stand-in answer differs')) console.error(m.text()); });
    const close = context.close.bind(context);
    context.close = async (...a) => {
      const found = [];
      for (const p of context.pages())
        found.push(...await p.evaluate(() => (window.__FAKE__ ? window.__FAKE__.mismatches : [])).catch(() => []));
      await close(...a);
      if (found.length) throw new Error(found.join('\n'));
    };
    return context;
  };
  return browser;
}

// Starts the server and the browser before the file's tests, ends both after.
export function useBrowser(assets = process.env.UI_ASSETS) {
  const b = { browser: null, site: null };
  test.before(async () => {
    b.site = await serve(path.resolve(assets));
    b.browser = guarded(await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] }));
  });
  test.after(async () => {
    await b.browser?.close();
    b.site?.server.close();
  });
  return b;
}
