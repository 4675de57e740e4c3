#!/usr/bin/env node
// Builds the canned answers of the browser tests: the program itself reads
// corpus invoices (and mails and hostile copies made from them here) and
// prints the DocViews the page would get.
//
// The program also answers every other command the page calls once or
// twice on a fresh configuration (command_dump): the stand-in starts from
// these answers and is checked against them.
//
//   make-fixtures.mjs <docview_dump> <corpus> <out.json> <command_dump>
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

const [dump, corpus, out, commandDump] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'lorva-ui-fix-'));
const c = (p) => path.join(corpus, p);
const UBL = c('xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml');
const CII = c('xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_uncefact.xml');
const HYBRID = c('zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC/zugferd_2p1_BASIC_Einfach.pdf');
export const XSS = '<img src=x onerror="window.__xss=1">';

// A PDF without invoice data: one empty page.
function plainPdf() {
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>'];
  let s = '%PDF-1.4\n';
  const offs = [];
  objs.forEach((o, i) => { offs.push(s.length); s += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const x = s.length;
  s += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n` + offs.map((o) => String(o).padStart(10, '0') + ' 00000 n \n').join('');
  s += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${x}\n%%EOF\n`;
  return Buffer.from(s, 'latin1');
}
const PLAIN = path.join(tmp, 'scan.pdf');
fs.writeFileSync(PLAIN, plainPdf());

function eml(name, subject, parts) {
  const b = 'lorva-boundary';
  let s = `From: Rechnungsstelle <rechnung@example.com>\r\nTo: eingang@example.com\r\nSubject: ${subject}\r\n` +
    `Date: Tue, 04 Mar 2025 10:15:00 +0100\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary="${b}"\r\n\r\n` +
    `--${b}\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nAnbei die Rechnung.\r\n`;
  for (const [fname, mime, bytes] of parts) {
    s += `--${b}\r\nContent-Type: ${mime}; name="${fname}"\r\nContent-Disposition: attachment; filename="${fname}"\r\n` +
      `Content-Transfer-Encoding: base64\r\n\r\n${bytes.toString('base64').replace(/.{76}/g, '$&\r\n')}\r\n`;
  }
  s += `--${b}--\r\n`;
  const p = path.join(tmp, name);
  fs.writeFileSync(p, s);
  return p;
}
const png = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000', 'hex');
const hybrid = fs.readFileSync(HYBRID);
const MAIL_WORD = eml('mail-word.eml', 'Rechnung März', [['rechnung.pdf', 'application/pdf', hybrid],
  ['auftrag.docx', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', Buffer.from('PK fake')]]);
const MAIL_TWO = eml('mail-two.eml', 'Zwei Rechnungen', [['erste.pdf', 'application/pdf', hybrid], ['zweite.pdf', 'application/pdf', hybrid]]);
const MAIL_LOGOS = eml('mail-logos.eml', 'Rechnung mit Logos', [['rechnung.pdf', 'application/pdf', hybrid],
  ['logo.png', 'image/png', png], ['signatur.jpg', 'image/jpeg', png]]);
// A PDF and an XML of the same name pair up ("b.pdf + b.xml"); a file name without blanks longer than the side panel.
const LONG_NAME = 'Rechnungsdatei_des_Lieferanten_mit_sehr_langem_Namen_ohne_Leerzeichen_2025-0001.pdf';
const MAIL_PAIR = eml('mail-pair.eml', 'Rechnung mit Paar', [['a.pdf', 'application/pdf', hybrid], ['b.pdf', 'application/pdf', plainPdf()],
  ['b.xml', 'application/xml', fs.readFileSync(UBL)], [LONG_NAME, 'application/pdf', hybrid]]);
const MAIL_XSS = eml('mail-xss.eml', XSS, [['rechnung.pdf', 'application/pdf', hybrid], ['notiz.txt', 'text/plain', Buffer.from('x')]]);

// Hostile values: the seller's name and the file name carry markup.
const ublText = fs.readFileSync(UBL, 'utf8');
const escXml = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
let n = 0;
const xssXml = ublText.replace(/(<cac:AccountingSupplierParty>[\s\S]*?<cbc:RegistrationName>)([^<]*)/, (m, a) => { n++; return a + escXml(XSS); });
if (!n) throw new Error('seller name not found in ' + UBL);
const XSS_FILE = path.join(tmp, `${XSS.replace(/\//g, '_')}.xml`);
fs.writeFileSync(XSS_FILE, xssXml);
const XSS_PDF = path.join(tmp, `${XSS}.pdf`);
fs.writeFileSync(XSS_PDF, plainPdf());

const CORRECTION = c('zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Rechnungskorrektur.pdf');
const cases = {
  '/fix/ubl.xml': [UBL], '/fix/cii.xml': [CII], '/fix/hybrid.pdf': [HYBRID], '/fix/pair': [PLAIN, UBL],
  '/fix/scan.pdf': [PLAIN], '/fix/mail-word.eml': [MAIL_WORD], '/fix/mail-two.eml': [MAIL_TWO],
  '/fix/mail-logos.eml': [MAIL_LOGOS], '/fix/mail-xss.eml': [MAIL_XSS], '/fix/xss.xml': [XSS_FILE], '/fix/xss-name.pdf': [XSS_PDF],
  '/fix/missing.xml': [path.join(tmp, 'fehlt.xml')], '/fix/mail-pair.eml': [MAIL_PAIR], '/fix/correction.pdf': [CORRECTION],
};
const result = { xss: XSS, longName: LONG_NAME, plainPdf: plainPdf().toString('base64'), cases: {} };
for (const [key, files] of Object.entries(cases)) {
  result.cases[key] = JSON.parse(execFileSync(dump, files, { encoding: 'utf8', maxBuffer: 1 << 28 }));
}

// The invoice sheet's cases: only what the sheet reads of each DocView.
const sheetCases = {
  typical: UBL,
  comprehensive: c('xrechnung-testsuite/technical-cases/cius/01.01_comprehensive_test_ubl.xml'),
  credit: c('en16931/ubl/examples/ubl-tc434-creditnote1.xml'),
  usd: c('en16931/test/testfiles/BIS_Billing_30-Valutor_i_faktura.xml'),
  subLines: c('xrechnung-unit/ubl-inv/ubl-inv-br-dex-02-some-invoicelines-with-sub.xml'),
  base100: c('en16931/cii/examples/huf_example_cii.xml'),
  minimum: c('zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/MINIMUM/zugferd_2p1_MINIMUM_Buchungshilfe.pdf'),
  largest: c('en16931/ubl/examples/FT_G2G_TD01_con_Allegato,_Bonifico_e_Split_Payment.xml'),
  correction: CORRECTION,
};
result.codeLists = JSON.parse(execFileSync(dump, ['--code-lists'], { encoding: 'utf8' }));
result.sheet = {};
for (const [key, file] of Object.entries(sheetCases)) {
  const answer = JSON.parse(execFileSync(dump, [file], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  const v = answer.docs[0];
  // The largest invoice also whole, as open_paths answers it, for the time to the painted sheet.
  if (key === 'largest') result.largestOpen = answer;
  if (!v || !v.invoice) throw new Error('no invoice data in ' + file);
  result.sheet[key] = { invoice: v.invoice, xml: v.xml && { name: v.xml.name, sha256: v.xml.sha256, size: v.xml.size },
    conformance: { xmlAuthoritative: v.conformance && v.conformance.xmlAuthoritative } };
}
// The program's answers, on a configuration of its own: command name →
// { ok: [values], bytes: whether it answered raw bytes, errors: [texts] }.
function programAnswers() {
  const home = path.join(tmp, 'program');
  fs.mkdirSync(path.join(home, 'run'), { recursive: true, mode: 0o700 });
  const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
    XDG_RUNTIME_DIR: path.join(home, 'run'), TMPDIR: home };
  delete env.APPDATA;
  const run = (script) => {
    const file = path.join(home, 'script.json');
    fs.writeFileSync(file, JSON.stringify(script));
    return JSON.parse(execFileSync(commandDump, [file], { env, encoding: 'utf8', maxBuffer: 1 << 28 }));
  };
  const prog = 'lorva-rudizodod';
  const calls = [
    ['app_info', {}, { args: [prog] }],
    ['app_info', {}, { args: [prog, '--tab=invoice', '--dialog=settings', '--theme=dark', '--export-pdf=' + path.join(home, 'x.pdf')] }],
    ['app_info', {}, { args: [prog] }],
    ['api_info', {}],
    ['terms_status', {}], ['terms_accept', {}], ['terms_status', {}],
    ['privacy_info', {}],
    ['update_check', { force: false }], ['update_check', { force: true }], ['update_install', {}],
    ['startup_files', {}], ['demo_files', {}],
    ['open_paths', { paths: [HYBRID, path.join(tmp, 'fehlt.xml')] }],
    ['pdf_bytes', { id: 1 }],
    ['compare_pdf', { id: 1, pages: ['Rechnung', 'Gesamtbetrag'] }],
    ['open_paths', { paths: [UBL] }],
    ['attach_file', { id: 2, path: PLAIN }],
    ['recent_list', {}], ['recent_clear', {}],
    ['pick_files', { multiple: true }],
    ['save_text_file', { title: 'Text speichern', name: 'a.html', content: 'x' }],
    ['save_attachment', { id: 1, source: 'doc-pdf', index: 0 }],
    ['open_attachment', { id: 1, source: 'doc-pdf', index: 0 }],
    ['drop_save', { $bytes: '<x/>' }, { headers: { 'x-name': 'a.xml' } }],
    ['reveal_path', { path: home }], ['open_url', { url: 'https://example.org' }], ['api_docs_open', {}],
    ['set_mail_software_hint', { on: false }],
    ['outlook_status', {}], ['outlook_set', { on: false }], ['outlook_set', { on: true }], ['outlook_clear_exception', {}],
    ['mail_composed', { id: 7, result: {} }],
    ['export_pdf', { suggested: 'Rechnung.pdf' }], ['export_pdf_start', {}], ['print_invoice', { title: 'Rechnung' }],
    ['close_doc', { id: 2 }],
    ['mail_ui_ready', {}], ['app_exit', {}],
  ];
  const answers = run({ picked: [HYBRID], saveTo: path.join(home, 'saved.out'), calls });
  const version = answers[calls.findIndex((c) => c[0] === 'privacy_info')].ok.version;
  const later = [['privacy_acknowledge', { version }], ['privacy_info', {}]];
  const all = calls.concat(later);
  answers.push(...run({ calls: later }));
  const byCommand = {};
  all.forEach(([cmd], i) => {
    const e = (byCommand[cmd] ??= { ok: [], bytes: false, errors: [] });
    const a = answers[i];
    if ('ok' in a) e.ok.push(a.ok); else if ('bytes' in a) e.bytes = true; else e.errors.push(a.error);
  });
  const commands = JSON.parse(execFileSync(commandDump, ['--commands'], { encoding: 'utf8' }));
  const unasked = commands.filter((c) => !byCommand[c]);
  if (unasked.length) throw new Error('no answer of the program to ' + unasked.join(', ') + ': add a call above');
  return { commands, answers: byCommand };
}
result.program = programAnswers();
// The DocViews above are the program's answers to open_paths as well.
result.program.answers.open_paths.ok.push(...Object.values(result.cases));
result.program.answers.attach_file.ok.push(...Object.values(result.cases).flatMap((c) => c.docs));

fs.writeFileSync(out, JSON.stringify(result));
fs.rmSync(tmp, { recursive: true, force: true });
