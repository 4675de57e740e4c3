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
export const BRIDGE = fs.readFileSync(path.join(here, 'fake-bridge.js'), 'utf8');

// Starts the server and the browser before the file's tests, ends both after.
export function useBrowser(assets = process.env.UI_ASSETS) {
  const b = { browser: null, site: null };
  test.before(async () => {
    b.site = await serve(path.resolve(assets));
    b.browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  });
  test.after(async () => {
    await b.browser?.close();
    b.site?.server.close();
  });
  return b;
}
