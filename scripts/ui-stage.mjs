#!/usr/bin/env node
// Build step: lays out the page's files for packing. Copies ui/'s own files,
// takes the third-party files from ui/node_modules (installed by `npm ci`),
// and writes vendor/licenses/THIRD-PARTY-NOTICES.txt from what the program
// really carries: the npm packages' licence files, the embedded rule and
// schema files, and the Debian packages of the linked libraries.
//
//   ui-stage.mjs <ui> <out> <artefacts dir> <linked library>…
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

const [ui, out, artefacts, ...libs] = process.argv.slice(2);
if (!ui || !out || !artefacts) {
  console.error('usage: ui-stage.mjs <ui> <out> <artefacts dir> <library>…');
  process.exit(2);
}
const nm = path.join(ui, 'node_modules');
if (!fs.existsSync(nm)) {
  console.error(`ui-stage: ${nm} fehlt – "npm ci" im Ordner ui/ ausführen`);
  process.exit(1);
}

// ui/'s tooling stays out: npm's files and the linter's configuration.
const OWN_SKIP = new Set(['node_modules', 'test', 'tests', 'package.json', 'package-lock.json', 'eslint.config.js', 'vendor']);
fs.rmSync(out, { recursive: true, force: true });

function copy(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}
function copyOwn(dir, rel = '') {
  for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    if (e.name.startsWith('.') || (rel === '' && OWN_SKIP.has(e.name))) continue;
    const r = path.join(rel, e.name);
    if (e.isDirectory()) copyOwn(dir, r);
    else if (e.isFile()) copy(path.join(dir, r), path.join(out, r));
  }
}
copyOwn(ui);

// pdf.js: library, worker, character maps, standard fonts, decoders, ICC profile.
// The code-evaluation engine of its wasm folder is left out: the page never evaluates code.
const pdfjs = path.join(nm, 'pdfjs-dist');
const vpdf = path.join(out, 'vendor/pdfjs');
copy(path.join(pdfjs, 'build/pdf.min.mjs'), path.join(vpdf, 'pdf.min.mjs'));
copy(path.join(pdfjs, 'build/pdf.worker.min.mjs'), path.join(vpdf, 'pdf.worker.min.mjs'));
for (const sub of ['cmaps', 'standard_fonts', 'wasm', 'iccs']) {
  for (const f of fs.readdirSync(path.join(pdfjs, sub))) {
    if (/quickjs/i.test(f)) continue;
    copy(path.join(pdfjs, sub, f), path.join(vpdf, sub, f));
  }
}

// Fonts: the WOFF2 subsets under short names.
const vfonts = path.join(out, 'vendor/fonts');
for (const w of [400, 500, 600, 700]) {
  for (const sub of ['latin', 'latin-ext']) {
    copy(path.join(nm, `@fontsource/jost/files/jost-${sub}-${w}-normal.woff2`), path.join(vfonts, `jost-${sub}-${w}.woff2`));
  }
}
for (const w of [400, 600]) {
  copy(path.join(nm, `@fontsource/jetbrains-mono/files/jetbrains-mono-latin-${w}-normal.woff2`),
       path.join(vfonts, `jetbrains-mono-${w}.woff2`));
}

// Licences and the notice.
const vlic = path.join(out, 'vendor/licenses');
const pkgVersion = (p) => JSON.parse(fs.readFileSync(path.join(nm, p, 'package.json'), 'utf8')).version;
copy(path.join(nm, '@fontsource/jost/LICENSE'), path.join(vlic, 'Jost-OFL.txt'));
copy(path.join(nm, '@fontsource/jetbrains-mono/LICENSE'), path.join(vlic, 'JetBrainsMono-OFL.txt'));
copy(path.join(pdfjs, 'LICENSE'), path.join(vlic, 'pdfjs-LICENSE.txt'));

const rule = '='.repeat(78);
const parts = [
  'LORVA R-Udizodod – Hinweise zu Komponenten Dritter',
  '',
  'Dieses Programm enthält die folgenden Komponenten Dritter. Die Lizenztexte',
  'stehen jeweils vollständig bei der Komponente.',
  '',
];
function section(title, body) { parts.push(rule, title, rule, '', body.trimEnd(), ''); }

section(`PDF-Darstellung: pdf.js (pdfjs-dist ${pkgVersion('pdfjs-dist')}), Apache-2.0`,
        fs.readFileSync(path.join(pdfjs, 'LICENSE'), 'utf8'));
for (const sub of ['wasm', 'standard_fonts', 'cmaps', 'iccs']) {
  for (const f of fs.readdirSync(path.join(vpdf, sub)).filter((f) => /LICENSE/i.test(f)).sort()) {
    section(`pdf.js ${sub}/${f}`, fs.readFileSync(path.join(vpdf, sub, f), 'utf8'));
  }
}
section(`Schrift Jost (@fontsource/jost ${pkgVersion('@fontsource/jost')}), SIL Open Font License 1.1`,
        fs.readFileSync(path.join(vlic, 'Jost-OFL.txt'), 'utf8'));
section(`Schrift JetBrains Mono (@fontsource/jetbrains-mono ${pkgVersion('@fontsource/jetbrains-mono')}), SIL Open Font License 1.1`,
        fs.readFileSync(path.join(vlic, 'JetBrainsMono-OFL.txt'), 'utf8'));

// Embedded rule and schema files: their own description names the versions.
const artReadme = path.join(artefacts, 'README.md');
section('Eingebettete Regel- und Schemadateien (EN 16931-Validierungsartefakte, XRechnung-Schematron, UBL 2.1, UN/CEFACT CII D16B)',
        fs.existsSync(artReadme) ? fs.readFileSync(artReadme, 'utf8') : '');
const artLic = path.join(artefacts, 'licenses');
if (fs.existsSync(artLic)) {
  for (const f of fs.readdirSync(artLic).sort()) section(f, fs.readFileSync(path.join(artLic, f), 'utf8'));
}

// Linked libraries: the Debian package that ships each file, its version and copyright file.
const seen = new Map();
for (const lib of libs) {
  let real;
  try { real = fs.realpathSync(lib); } catch { continue; }
  // Merged /usr: a file may be registered under /lib or /usr/lib.
  const candidates = [real, lib, real.replace(/^\/usr\/lib\//, '/lib/'), lib.replace(/^\/usr\/lib\//, '/lib/')];
  let pkg = null;
  for (const c of candidates) {
    try {
      pkg = execFileSync('dpkg-query', ['-S', c], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).split(':')[0].trim();
      break;
    } catch { /* try the next form */ }
  }
  if (!pkg) continue;
  if (seen.has(pkg)) continue;
  const version = execFileSync('dpkg-query', ['-W', '-f=${Version}', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  const src = execFileSync('dpkg-query', ['-W', '-f=${source:Package}', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  seen.set(pkg, { version, src, file: path.basename(real) });
}
for (const [pkg, { version, src, file }] of [...seen].sort()) {
  const cr = `/usr/share/doc/${pkg.replace(/:.*/, '')}/copyright`;
  const text = fs.existsSync(cr) ? fs.readFileSync(cr, 'utf8') : '(keine Copyright-Datei gefunden)';
  section(`Bibliothek ${file}: Debian-Paket ${pkg} ${version} (Quelle: Debian-Quellpaket ${src})`, text);
}
fs.mkdirSync(vlic, { recursive: true });
fs.writeFileSync(path.join(vlic, 'THIRD-PARTY-NOTICES.txt'), parts.join('\n'));
