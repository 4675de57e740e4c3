// Printing and the PDF export of the invoice sheet. Both render the sheet of
// one document into #print-root and label every page through a margin style
// of their own; the program exports whatever the page shows in print media at
// that moment as a PDF, into a file (save) or to the printer chosen in the
// system's print dialog (print), so that paper and file show the same pages.
import { $, invoke, toast, typeName, errText } from './util.js';
import { renderInvoice, sheetOptions } from './invoice.js';
import { S } from './state.js';
import { APP_TITLE, productUrl } from './program.js';

const VISUAL = 'Visualisierung der Rechnungsdaten – kein Ersatz für die Originaldatei';

const xmlName = (d) => (d.view.xml && d.view.xml.name) || '';
const hasInvoice = (d) => !!(d && d.view && d.view.invoice);

export const printNote = () =>
  'Erstellt mit ' +
  APP_TITLE +
  ' ' +
  ((S.info && S.info.version) || '') +
  ' · ' +
  productUrl() +
  ' · Prüfdokument, keine offizielle Rechnung';

export function keepOriginal(d) {
  const name = xmlName(d);
  return (
    VISUAL +
    '. Bewahren Sie die strukturierte Originaldatei' +
    (name ? ' „' + name + '“' : '') +
    ' und die erforderlichen Anlagen auf.'
  );
}

// A CSS string literal. The texts hold file names: a backslash, a line break
// or markup must neither end the string nor the style.
const cssString = (s) => '"' + s.replace(/[\\"<>\r\n\f]/g, (c) => '\\' + c.charCodeAt(0).toString(16) + ' ') + '"';

// The two page texts of a document, double quotes already apostrophes.
export function marginTexts(d) {
  const name = xmlName(d);
  const top = VISUAL + (name ? ' (' + name + ')' : '');
  return { top: top.replace(/"/g, "'"), bottom: printNote().replace(/"/g, "'") };
}

function writeMarginStyle(texts) {
  let style = document.getElementById('print-margins');
  if (!style) {
    style = document.createElement('style');
    style.id = 'print-margins';
    document.head.append(style);
  }
  // After the page's style sheet, so these two boxes win over its own.
  style.textContent = `@page {
  @top-left { content: ${cssString(texts.top)}; font: 600 7pt "Jost", sans-serif; letter-spacing: normal; color: #3a5078; vertical-align: bottom; padding-bottom: 3mm; }
  @bottom-left { content: ${cssString(texts.bottom)}; font: 500 7pt "Jost", sans-serif; color: #3a5078; vertical-align: top; padding-top: 3mm; }
}`;
}

export function preparePrint(d) {
  const v = d.view;
  $('#print-root').innerHTML = String(renderInvoice(v.invoice, sheetOptions(v)));
  writeMarginStyle(marginTexts(d));
}

// The save dialog's proposal: type, number and seller, white space as "_".
export function suggestedName(inv) {
  const seller = inv.seller && inv.seller.name && String(inv.seller.name).trim();
  const name =
    typeName(inv.typeCode || '380') + '_' + (inv.number || 'ohne-Nummer') + (seller ? '_' + seller : '') + '.pdf';
  return name.replace(/\s+/g, '_');
}

// One print at a time: a second Ctrl+P before the dialog shows is dropped.
let printing = false;

export async function printInvoice(d) {
  if (!hasInvoice(d) || printing) return;
  printing = true;
  try {
    preparePrint(d);
    toast(keepOriginal(d));
    // The program takes a copy of the page and lays it out itself, as for the export.
    await document.fonts.ready;
    await invoke('print_invoice', { title: suggestedName(d.view.invoice).replace(/\.pdf$/, '') });
  } catch (e) {
    toast('Drucken fehlgeschlagen: ' + errText(e), 'error');
  } finally {
    printing = false;
  }
}

export async function savePdf(d) {
  if (!hasInvoice(d)) return;
  preparePrint(d);
  await document.fonts.ready;
  let path;
  try {
    path = await invoke('export_pdf', { suggested: suggestedName(d.view.invoice) });
  } catch (e) {
    toast('PDF-Export fehlgeschlagen: ' + errText(e), 'error');
    return;
  }
  if (!path) return;
  const file = String(path).split(/[\\/]/).pop();
  toast('PDF gespeichert: ' + file + ' – ' + keepOriginal(d), 'ok', {
    label: 'Ordner öffnen',
    run: () => invoke('reveal_path', { path }).catch((e) => toast(errText(e), 'error')),
  });
}

// "--export-pdf=": the active document into the file named at start.
export async function startExport() {
  const d = S.active !== null ? S.docs.get(S.active) : null;
  if (!hasInvoice(d)) return;
  preparePrint(d);
  await document.fonts.ready;
  try {
    await invoke('export_pdf_start');
    toast('PDF exportiert', 'ok');
  } catch (e) {
    toast('PDF-Export: ' + errText(e), 'error');
  }
}
