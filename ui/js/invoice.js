// The invoice sheet drawn from the invoice data. For now a placeholder: the
// sheet itself is being built.
import { html, esc } from './util.js';

export function renderInvoice(inv, opts = {}) {
  return html`<div class="sheet placeholder" data-sha256="${opts.sha256 || ''}"><p class="muted">Die Visualisierung der Rechnung folgt.</p><p><b>${inv && inv.number}</b></p></div>`;
}
export { esc };
