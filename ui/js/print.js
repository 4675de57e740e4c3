// Printing and the PDF export of the invoice sheet. For now stubs: both are being built.
export function printInvoice(d) { return d; }
export function savePdf(d) { return d; }
