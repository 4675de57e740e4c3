#!/usr/bin/env node
// Takes the page texts out of every PDF under a folder the way the window
// does (pdf.js, the window's loading options, ui/js/pagetexts.js) and writes
// them as one JSON object: path relative to the folder -> list of page texts,
// or {"error": text} for a PDF that pdf.js cannot open.
//
//   page-texts.mjs <pdfjs-dist folder> <folder> <out.json>
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { pageTexts } from '../../../ui/js/pagetexts.js';

const [pdfjsDir, root, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: page-texts.mjs <pdfjs-dist folder> <folder> <out.json>');
  process.exit(2);
}
// pdf.js 6 expects Promise.withResolvers, which node has from version 22.
if (!Promise.withResolvers) {
  Promise.withResolvers = function withResolvers() {
    let resolve, reject;
    const promise = new this((res, rej) => { resolve = res; reject = rej; });
    return { promise, resolve, reject };
  };
}
// The browser build needs a browser; under node pdf.js asks for its legacy build.
const pdfjs = await import(pathToFileURL(path.join(pdfjsDir, 'legacy/build/pdf.mjs')).href);
pdfjs.GlobalWorkerOptions.workerSrc = pathToFileURL(path.join(pdfjsDir, 'legacy/build/pdf.worker.mjs')).href;
const dir = (sub) => path.join(pdfjsDir, sub) + path.sep;

function pdfsUnder(d) {
  const found = [];
  for (const e of fs.readdirSync(d, { withFileTypes: true })) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) found.push(...pdfsUnder(p));
    else if (e.isFile() && e.name.toLowerCase().endsWith('.pdf')) found.push(p);
  }
  return found;
}

const result = {};
const files = pdfsUnder(root).sort();
for (const file of files) {
  const rel = path.relative(root, file).split(path.sep).join('/');
  let doc;
  try {
    // As ui/js/pdfview.js loadPdf opens them.
    doc = await pdfjs.getDocument({
      data: new Uint8Array(fs.readFileSync(file)),
      cMapUrl: dir('cmaps'),
      cMapPacked: true,
      standardFontDataUrl: dir('standard_fonts'),
      wasmUrl: dir('wasm'),
      iccUrl: dir('iccs'),
      enableXfa: false,
      disableAutoFetch: true,
      useSystemFonts: false,
      verbosity: 0,
    }).promise;
    result[rel] = await pageTexts(doc);
  } catch (e) {
    result[rel] = { error: String(e && e.message ? e.message : e) };
  } finally {
    if (doc) await doc.loadingTask.destroy();
  }
}
fs.writeFileSync(out, JSON.stringify(result, null, 1));
console.log(`${files.length} PDFs, page texts in ${out}`);
