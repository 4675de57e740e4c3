// Defect mail to the invoice's sender: the frame texts in the 24 official EU
// languages and the composer. Only the frame is translated; outside German a
// defect is quoted in the rule sets' official English wording where one exists.
// The dialog lives in maildialog.js; the one handler here, composeMailRequest,
// answers the local interface through mail_composed.
import { newDoc } from './state.js';
import de from './mailtext/de.js';
import en from './mailtext/en.js';
import fr from './mailtext/fr.js';
import nl from './mailtext/nl.js';
import it from './mailtext/it.js';
import es from './mailtext/es.js';
import pt from './mailtext/pt.js';
import pl from './mailtext/pl.js';
import cs from './mailtext/cs.js';
import sk from './mailtext/sk.js';
import sl from './mailtext/sl.js';
import hr from './mailtext/hr.js';
import hu from './mailtext/hu.js';
import ro from './mailtext/ro.js';
import bg from './mailtext/bg.js';
import el from './mailtext/el.js';
import da from './mailtext/da.js';
import sv from './mailtext/sv.js';
import fi from './mailtext/fi.js';
import et from './mailtext/et.js';
import lv from './mailtext/lv.js';
import lt from './mailtext/lt.js';
import mt from './mailtext/mt.js';
import ga from './mailtext/ga.js';

const TEXTS = { de, en, fr, nl, it, es, pt, pl, cs, sk, sl, hr, hu, ro, bg, el, da, sv, fi, et, lv, lt, mt, ga };

// In the order of the dialog's language list.
export const MAIL_LANGS = Object.fromEntries(Object.entries(TEXTS).map(([code, t]) => [code, t.frame]));
export const NOX = Object.fromEntries(Object.entries(TEXTS).map(([code, t]) => [code, t.nox]));
export const NO_COMPARE = Object.fromEntries(Object.entries(TEXTS).map(([code, t]) => [code, t.noCompare]));

export const PROGRAM_NAME = 'LORVA | Z-Adazezav Ezizoz';
export const MAILTO_LIMIT = 1900;
export const CLIPBOARD_NOTE = '(Der Text liegt in der Zwischenablage – bitte hier mit Strg+V einfügen.)';
export const CLIPBOARD_TOAST =
  'Der Text ist lang und liegt in der Zwischenablage – im E-Mail-Programm mit Strg+V einfügen.';

export const COUNTRY_LANG = {
  DE: 'de',
  AT: 'de',
  LI: 'de',
  CH: 'de',
  FR: 'fr',
  MC: 'fr',
  LU: 'fr',
  NL: 'nl',
  IT: 'it',
  SM: 'it',
  VA: 'it',
  ES: 'es',
  AD: 'es',
  PT: 'pt',
  PL: 'pl',
  CZ: 'cs',
  SK: 'sk',
  SI: 'sl',
  HR: 'hr',
  HU: 'hu',
  RO: 'ro',
  MD: 'ro',
  BG: 'bg',
  GR: 'el',
  CY: 'el',
  DK: 'da',
  SE: 'sv',
  FI: 'fi',
  EE: 'et',
  LV: 'lv',
  LT: 'lt',
};

export const XSD_EN = {
  'cvc-complex-type.2.4': 'Element not allowed at this position or a mandatory element is missing (XML schema).',
  'cvc-elt.1': 'Element is not declared in the XML schema.',
  'cvc-complex-type.3.2.2': 'Attribute is not allowed here (XML schema).',
  'cvc-complex-type.4': 'Mandatory attribute is missing (XML schema).',
  'cvc-datatype-valid': 'Invalid value for the data type (XML schema).',
  'cvc-type': 'Invalid value for the data type (XML schema).',
  'cvc-simple-type': 'Invalid value for the data type (XML schema).',
  'cvc-enumeration': 'Value is not in the list of permitted values (XML schema).',
  'cvc-pattern': 'Value does not match the required format (XML schema).',
};

export const CHECK_EN = {
  noxml:
    'The PDF does not contain structured invoice data (XRechnung, ZUGFeRD or Factur-X). It is therefore not an e-invoice under EN 16931. Please send us the invoice as an e-invoice.',
  xml: 'No readable structured invoice data (XML) found.',
  profile: 'The invoice does not use a profile compliant with EN 16931.',
  xsd: 'The XML does not conform to the XML schema of the syntax (UBL 2.1 / UN/CEFACT CII D16B).',
  embed: 'The XML invoice data is not embedded in the PDF as required (PDF/A-3 attachment with AFRelationship).',
  pdfa: 'The PDF does not conform to PDF/A-3 as required for ZUGFeRD / Factur-X.',
  xmp: 'The ZUGFeRD / Factur-X XMP metadata of the PDF are missing or inconsistent.',
};

const REQUEST_RULE = 'Bitte um R-Udizodod';
const COMPARE_RULE = 'Hinweis: Abgleich PDF/XML';
const LOC_MARK = 'Fundstelle: ';
const OFFICIAL_MARK = 'Offizieller Regeltext: ';

// What the composer takes from the rest of the page: program information,
// the setting of the software hint, the product address and the German
// formats and code list. app.js sets them once app_info has answered; the
// command wrapper and the code list otherwise come from util.js on first use.
const env = {
  invoke: null,
  version: '',
  mailSoftwareHint: true,
  productUrl: '',
  btLabel: () => '',
  fmtDate: germanDate,
  fmtAmt: germanAmount,
};

export function configureMail(options) {
  for (const [k, v] of Object.entries(options || {})) if (k in env && v !== undefined) env[k] = v;
}

function germanDate(s) {
  if (!s) return '';
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(s));
  return m ? `${m[3]}.${m[2]}.${m[1]}` : String(s);
}

function germanAmount(s, cur) {
  if (s === undefined || s === null || s === '') return '';
  const n = Number(s);
  const num = Number.isFinite(n)
    ? new Intl.NumberFormat('de-DE', { minimumFractionDigits: 2, maximumFractionDigits: 6 }).format(n)
    : String(s);
  const sym = { EUR: '€', USD: '$', GBP: '£', CHF: 'CHF', JPY: '¥' };
  return cur ? `${num} ${sym[cur] || cur}` : num;
}

const squeeze = (s) =>
  String(s ?? '')
    .replace(/\s+/g, ' ')
    .trim();
const has = (s) => s !== undefined && s !== null && s !== '';

// ---- which defects -------------------------------------------------------

export function defects(d) {
  const v = d.view || {};
  if (v.kind === 'pdf' && !v.invoice) {
    return [
      {
        rule: REQUEST_RULE,
        check: 'noxml',
        request: true,
        text: 'Die PDF enthält keine strukturierten Rechnungsdaten (XRechnung, ZUGFeRD oder Factur-X).',
      },
    ];
  }
  const conf = v.conformance;
  if (!conf) return [];
  const out = [];
  const cmp = d.compare;
  if (cmp && cmp.verdict === 'mismatch') {
    out.push({
      rule: COMPARE_RULE,
      check: 'mismatch',
      text: `Mögliche Abweichung: Beim automatischen Textabgleich wurden nur ${cmp.found} von ${cmp.total} Werten der XML-Rechnungsdaten im Text der PDF gefunden. Bitte prüfen Sie, ob die sichtbare PDF und die XML-Rechnungsdaten übereinstimmen.`,
      en: `Possible discrepancy: an automatic text comparison found only ${cmp.found} of ${cmp.total} values of the XML invoice data in the text of the PDF. Please check whether the visible PDF and the XML invoice data match.`,
    });
  }
  const fromFinding = (f) => ({ rule: f.rule, bt: f.bt, text: f.message, hint: f.hint, layer: f.layer });
  const findings = v.findings || [];
  for (const f of findings)
    if (f.rule === 'LEITWEG-FORMAT' || f.rule === 'LEITWEG-PRÜFZIFFER') out.push(fromFinding(f));
  if (verdictStatus(conf) === 'valid') return out;
  for (const f of findings) if (f.severity === 'error' && f.rule !== 'SCHEMATRON') out.push(fromFinding(f));
  const schemaListed = out.some((x) => /xsd|schema/i.test(x.layer || ''));
  for (const c of conf.checks || []) {
    if (c.status !== 'fail' || c.id === 'rules') continue;
    if (c.id === 'xsd' && schemaListed) continue;
    out.push({ rule: c.label, text: c.detail, check: c.id });
  }
  return out;
}

function verdictStatus(conf) {
  return conf ? (conf.verdict && conf.verdict.status) || conf.status : undefined;
}

// ---- language ------------------------------------------------------------

export function mailLangFor(inv) {
  const seller = (inv && inv.seller) || {};
  const address = seller.address || {};
  const country = String(address.country || '').toUpperCase();
  if (country === 'BE') {
    const digits = String(address.postcode || '').replace(/\D/g, '');
    const n = digits ? Number(digits) : NaN;
    return (n >= 1500 && n <= 3999) || (n >= 8000 && n <= 9999) ? 'nl' : 'fr';
  }
  if (!country) return 'de';
  return COUNTRY_LANG[country] || 'en';
}

// ---- wording of one defect -----------------------------------------------

const locationOf = (hint) => {
  const i = hint.indexOf(LOC_MARK);
  return i < 0 ? '' : hint.slice(i + LOC_MARK.length).trim();
};

const isOfficialLayer = (layer) => /EN 16931 \(CEN\)|XRechnung \(KoSIT\)/.test(layer || '');

function leitwegId(text) {
  const quoted = [...text.matchAll(/„([^“]*)“/g)].map((m) => m[1]);
  return { id: quoted[0] ?? '', digits: quoted.find((q) => /^\d{2}$/.test(q)) };
}

export function defectText(x, lang) {
  const text = squeeze(x.text);
  const hint = squeeze(x.hint);
  const loc = locationOf(hint);
  if (lang !== 'de' && has(x.en)) return { text: x.en, loc: '' };
  if (lang === 'de') {
    if (hint.startsWith(LOC_MARK)) return { text, loc };
    return hint ? { text, loc: '', hint } : { text, loc: '' };
  }
  if (hint.startsWith(OFFICIAL_MARK)) {
    const rest = hint.slice(OFFICIAL_MARK.length);
    const cut = rest.indexOf(' · ' + LOC_MARK);
    return { text: (cut < 0 ? rest : rest.slice(0, cut)).trim(), loc: locationOf(rest) };
  }
  if (isOfficialLayer(x.layer)) return { text, loc };
  if (Object.hasOwn(XSD_EN, x.rule || '')) return { text: XSD_EN[x.rule], loc };
  if (Object.hasOwn(CHECK_EN, x.check || '')) return { text: CHECK_EN[x.check], loc: '' };
  if (x.rule === 'LEITWEG-PRÜFZIFFER') {
    const { id, digits } = leitwegId(text);
    let s = `The check digits of the Leitweg-ID "${id}" are wrong (ISO/IEC 7064 MOD 97-10)`;
    if (digits) s += `; with this structure "${digits}" would be expected`;
    return { text: s + '. The invoice may not be deliverable to or assignable by the public recipient.', loc: '' };
  }
  if (x.rule === 'LEITWEG-FORMAT') {
    const { id } = leitwegId(text);
    return {
      text: `"${id}" is not a correctly structured Leitweg-ID (coarse address 2–12 digits, optional fine address up to 30 letters/digits, 2 check digits, separated by "-").`,
      loc: '',
    };
  }
  return { text, loc };
}

// ---- one document --------------------------------------------------------

function frame(lang) {
  return MAIL_LANGS[lang] || MAIL_LANGS.de;
}

function noxOf(lang) {
  return NOX[lang] || NOX.en;
}

function mailDate(raw, lang) {
  if (!has(raw)) return '';
  if (lang === 'de') return env.fmtDate(raw);
  try {
    const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(raw));
    if (!m) return String(raw);
    const at = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0);
    const s = new Intl.DateTimeFormat(lang, { year: 'numeric', month: '2-digit', day: '2-digit' }).format(at);
    return s === 'Invalid Date' ? String(raw) : s;
  } catch {
    return String(raw);
  }
}

function mailAmount(raw, currency, lang) {
  if (!has(raw)) return '';
  if (lang === 'de') return env.fmtAmt(raw, currency || '');
  try {
    const n = Number(raw);
    if (!Number.isFinite(n)) throw new Error('no number');
    return new Intl.NumberFormat(lang, { style: 'currency', currency: currency || 'EUR' }).format(n);
  } catch {
    return `${raw} ${currency || 'EUR'}`;
  }
}

const nameOf = (part) => (part && part.name) || '';

export function mailSection(d, lang) {
  const v = d.view || {};
  const inv = v.invoice;
  const L = frame(lang);
  const de_ = lang === 'de';
  const pdfName = nameOf(v.pdf);
  const number = (inv && inv.number) || (pdfName ? `(${pdfName})` : '–');
  const date = mailDate(inv && inv.issueDate, lang);
  const datePhrase = !date ? '' : de_ ? ` vom ${date}` : ` (${L.dated} ${date})`;
  const amount = inv ? mailAmount(inv.totals && inv.totals.payable, inv.currency, lang) : '';
  const noXml = v.kind === 'pdf' && !inv;
  const subject = noXml ? `${noxOf(lang).subj} – ${number}` : `${L.subjA} ${number}${datePhrase} – ${L.subjB}`;

  const entries = defects(d);
  const defectLines = [];
  entries.forEach((x, i) => {
    let head = `${i + 1}. [${x.rule}]`;
    if (x.bt) {
      head += ` – ${L.field} ${x.bt}`;
      const label = de_ ? env.btLabel(x.bt) : '';
      if (label) head += ` (${label})`;
    }
    const w = defectText(x, lang);
    defectLines.push(head, `   ${w.text}`);
    if (w.loc) defectLines.push(`   ${L.loc}: ${w.loc}`);
    if (w.hint) defectLines.push(`   Hinweis: ${w.hint}`);
  });

  const conf = v.conformance;
  const resultText = de_ ? (conf && conf.title) || L.failed : verdictStatus(conf) === 'invalid' ? L.failed : L.issues;
  const headLine = `${L.inv}: ${number}${datePhrase}` + (amount ? `, ${L.amount} ${amount}` : '');
  const seller = (inv && inv.seller) || {};
  const buyer = (inv && inv.buyer) || {};
  const factLines = noXml
    ? []
    : [
        `${L.seller}: ${seller.name || '–'}` + (seller.vatId ? `, ${L.vat} ${seller.vatId}` : ''),
        `${L.buyer}: ${buyer.name || '–'}`,
        `${L.format}: ${(inv && inv.format && inv.format.label) || 'R-Udizodod'}`,
      ];
  const findingsBlock = noXml
    ? []
    : [`${L.result}: ${resultText}`, '', `${L.defects} (${entries.length}):`, ...defectLines];
  const rulesCheck = ((conf && conf.checks) || []).find((c) => c.id === 'rules');
  return {
    subject,
    number,
    noXml,
    headLine,
    factLines,
    findingsBlock,
    entries,
    file: pdfName || nameOf(v.xml),
    seller,
    buyer,
    ruleSet: (rulesCheck && rulesCheck.detail) || '',
  };
}

// ---- the mail ------------------------------------------------------------

export function composeDefectMail(docs, lang, opts = {}) {
  const L = frame(lang);
  const N = noxOf(lang);
  const parts = docs.map((d) => mailSection(d, lang));
  const single = parts.length === 1;
  const allNoXml = parts.every((p) => p.noXml);
  const numbers = [...new Set(parts.filter((p) => allNoXml || !p.noXml).map((p) => p.number))].join(', ');
  const subject = single
    ? parts[0].subject
    : allNoXml
      ? `${N.subj} – ${numbers}`
      : `${L.subjA} ${numbers} – ${L.subjB}`;
  const ruleSet = parts.map((p) => p.ruleSet).find((s) => s) || '';
  const signer = parts.map((p) => p.buyer.name).find((s) => s) || '';
  const explanation = [L.english ? `${L.explain} ${L.english}` : L.explain, ''];

  const sections = [];
  if (single) {
    const p = parts[0];
    sections.push(p.headLine, ...p.factLines);
    if (p.noXml) sections.push('');
    else sections.push(...p.findingsBlock, '', ...explanation);
  } else {
    for (const p of parts) {
      sections.push(`--- ${p.file} ---`);
      if (p.noXml) {
        if (!allNoXml) sections.push(N.intro);
      } else {
        sections.push(p.headLine, ...p.factLines, ...p.findingsBlock);
      }
      sections.push('');
    }
    if (!allNoXml) sections.push(...explanation);
  }

  const contact = single && parts[0].seller.contact && parts[0].seller.contact.name;
  const lines = [
    contact ? L.helloName.replace('{}', contact) : L.hello,
    '',
    allNoXml ? N.intro : L.intro,
    '',
    ...sections,
  ];
  if (opts.noCompare && !allNoXml) lines.push(NO_COMPARE[lang] || NO_COMPARE.en, '');
  if (env.mailSoftwareHint !== false) lines.push(`${L.dl} ${env.productUrl}`, '');
  let foot = `${L.foot} ${PROGRAM_NAME} ${env.version}`;
  const open = ruleSet.indexOf('(');
  if (open >= 0) foot += ` (${ruleSet.slice(open + 1).replace(/\)$/, '')})`;
  lines.push(L.bye, '', signer, '', '--', foot + '.');
  return { subject, body: lines.join('\n') };
}

// ---- the local interface's request ---------------------------------------

// The ComposedMail for a ComposeMailRequest {id, views, lang}. Never throws.
export function composeMailResult(p) {
  try {
    const docs = ((p && p.views) || []).map((view) => newDoc(view)).filter((d) => defects(d).length > 0);
    if (!docs.length) return { empty: true };
    let lang = p.lang;
    if (typeof lang !== 'string' || !Object.hasOwn(MAIL_LANGS, lang)) {
      const withInvoice = docs.find((d) => d.view.invoice);
      lang = withInvoice ? mailLangFor(withInvoice.view.invoice) : 'de';
    }
    const mail = composeDefectMail(docs, lang, { noCompare: true });
    return {
      subject: mail.subject,
      body: mail.body,
      lang,
      files: docs.map((d) => nameOf(d.view.pdf) || nameOf(d.view.xml)),
    };
  } catch (e) {
    return { error: String((e && e.message) || e) };
  }
}

// The handler of "compose-mail": composes and hands the result back with
// mail_composed. Nothing in the window changes; a failed hand-back is only
// logged.
export async function composeMailRequest(p) {
  let send = env.invoke;
  if (!send) {
    try {
      const util = await import('./util.js');
      send = util.invoke;
      if (typeof util.btLabel === 'function') env.btLabel = util.btLabel;
    } catch (e) {
      console.error(e);
      return;
    }
  }
  const result = composeMailResult(p);
  try {
    await send('mail_composed', { id: p && p.id, result });
  } catch (e) {
    console.error(e);
  }
}

// ---- handing the mail over -----------------------------------------------

// The recipient suggestion of the dialog: the seller contact's e-mail, the
// seller's electronic address when it is one, else the first address in the
// sender of the mail the document came from; null when none.
export function recipientFor(view) {
  const seller = (view && view.invoice && view.invoice.seller) || {};
  if (seller.contact && seller.contact.email) return { address: seller.contact.email, fromMail: false };
  const endpoint = seller.endpoint && seller.endpoint.value;
  if (endpoint && endpoint.includes('@')) return { address: endpoint, fromMail: false };
  const from = view && view.email && view.email.from;
  const m = from && /[^\s<>"]+@[^\s<>"]+/.exec(from);
  return m ? { address: m[0], fromMail: true } : null;
}

// The "mailto:" link for the mail program. A link over the limit carries a
// note in place of the text; clipboard then holds the text to paste.
export function mailtoLink(to, subject, body) {
  const enc = encodeURIComponent;
  const link = `mailto:${enc(String(to || '').trim())}?subject=${enc(subject)}&body=`;
  const full = link + enc(body);
  if (full.length <= MAILTO_LIMIT) return { url: full, clipboard: null };
  return { url: link + enc(CLIPBOARD_NOTE), clipboard: body };
}
