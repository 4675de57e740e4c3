// The XML view. For now a placeholder: the highlighted XML view is being built.
import { html } from './util.js';

export function renderXml(text) {
  return html`<p class="empty-note">Die XML-Ansicht folgt. (${String(text || '').length} Zeichen)</p>`;
}
