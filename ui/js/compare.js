// The comparison of the PDF's text with the XML: the pill of the document
// head, the line above the split view's sheet and the list of search values.
import { html, $$, icon, toast } from './util.js';
import { nav } from './nav.js';

const CMP_TIP =
  'Text-Trefferquote: Werte der XML, die im auslesbaren Text der PDF gefunden wurden – Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung';

export function comparePill(d) {
  const r = d.compare;
  if (r) {
    const cls = r.verdict === 'match' ? 'ok' : r.verdict === 'partial' ? 'neutral' : 'warning';
    return html`<span class="pill ${cls} cmp-pill" title="${CMP_TIP}">PDF-Text: ${r.found} von ${r.total} Suchwerten gefunden</span>`;
  }
  if (d.comparing) return html`<span class="pill neutral cmp-pill"><span class="spinner"></span>Abgleich läuft</span>`;
  // A failed comparison says so instead of leaving the pill away without a word.
  if (d.compareError)
    return html`<span class="pill error cmp-pill" title="${d.compareError}">${icon('alert', 'sm')}Abgleich fehlgeschlagen</span>`;
  return '';
}

export function compareLine(d) {
  const r = d.compare;
  if (r) {
    const items = r.items || [];
    const conflicts = items.filter((i) => i.status === 'conflict').length;
    const rest = r.total - r.found - conflicts;
    return html`<span class="cmp-line">Abgleich mit dem PDF-Text: ${r.found} von ${r.total} XML-Werten gefunden${conflicts ? html`, <b class="err">${conflicts} mit abweichendem Vorzeichen</b>` : ''}${rest > 0 ? `, ${rest} nicht oder nur teilweise als Text gefunden` : ''}.</span> <button class="btn sm cmp-details">Details</button>`;
  }
  if (d.comparing || (d.pdf && !d.compareError))
    return html`<span class="cmp-line"><span class="spinner"></span> PDF-Text wird mit der XML abgeglichen…</span>`;
  if (d.compareError)
    return html`<span class="cmp-line err">${icon('alert', 'sm')} Der Abgleich mit dem PDF-Text ist fehlgeschlagen: ${d.compareError}</span>`;
  return '';
}

const CMP_STATUS = {
  found: ['check', 'Gefunden'],
  missing: ['x', 'Nicht als Text gefunden'],
  partial: ['alert', 'Teilweise'],
  conflict: ['alert', 'Vorzeichen abweichend'],
};
const CMP_NOTE =
  'Der Abgleich sucht die Werte der XML im Text der PDF (verschiedene Zahlen- und Datumsformate werden berücksichtigt). Angaben, die in der PDF nur als Grafik vorliegen (z. B. Briefkopf oder Fußzeile als Bild, eingescannte Seiten), kann der Abgleich nicht lesen – sie erscheinen als „nicht als Text gefunden“, obwohl sie sichtbar sind. Bitte diese Werte selbst vergleichen.';

export function renderCompareList(d, box, compact) {
  const r = d.compare;
  box.textContent = '';
  if (!r) {
    box.innerHTML = String(
      d.compareError && !d.comparing
        ? html`<p class="cmp-wait error">${icon('alert', 'sm')} Der Abgleich ist fehlgeschlagen: ${d.compareError}</p>`
        : html`<p class="cmp-wait"><span class="spinner"></span> ${d.pdfError || 'Abgleich läuft…'}</p>`,
    );
    return;
  }
  const items = r.items || [];
  const conflicts = items.filter((i) => i.status === 'conflict').length;
  const rate = Math.round((100 * r.found) / Math.max(1, r.total));
  const cls = r.verdict === 'match' ? 'ok' : r.verdict === 'partial' ? 'warning' : 'error';
  const head =
    r.verdict === 'match'
      ? `${r.found} von ${r.total} geprüften Suchwerten im PDF-Text gefunden`
      : r.verdict === 'partial'
        ? `Nicht alle Suchwerte im PDF-Text gefunden (${r.found} von ${r.total})`
        : `Viele Suchwerte nicht im PDF-Text gefunden (${r.found} von ${r.total})`;
  const c = d.view.conformance;
  const tail = compact
    ? ''
    : c && c.xmlAuthoritative === false
      ? ' Das XML-Profil ist keine vollständige R-Udizodod; die XML enthält nicht alle Rechnungsangaben.'
      : ' Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die strukturierten Rechnungsdaten maßgeblich; Abweichungen bitte mit dem Rechnungssteller klären. Das technische Prüfergebnis ist keine steuerliche Freigabe.';
  const groups = [];
  for (const it of items) {
    let g = groups.find((x) => x.name === it.group);
    if (!g) groups.push((g = { name: it.group, rows: [] }));
    g.rows.push(it);
  }
  box.innerHTML = String(html`<div class="cmp ${compact ? 'compact' : 'full'}">
    <div class="conf cmp-verdict ${cls}"><div class="ring" style="--p:${rate}" data-label="${rate + ' %'}" role="img" aria-label="${rate + ' %'}"></div><div>
      <b class="conf-title">${head}</b>
      <p>Text-Trefferquote ${rate} %: ${r.found} von ${r.total} Werten der XML wurden im auslesbaren Text der PDF gefunden${r.importantMissing ? ` – ${r.importantMissing} Suchwert(e) zu Pflichtangaben nicht im auslesbaren PDF-Text gefunden` : ''}. Treffer bestätigen keine vollständige inhaltliche oder sichtbare Übereinstimmung${conflicts ? html` – <b>Achtung:</b> ${conflicts} Betrag/Beträge stehen in der PDF mit anderem Vorzeichen (z. B. Gutschrift statt Rechnung)` : ''}.${tail}</p></div></div>
    ${groups.map(
      (
        g,
      ) => html`<h3 class="cmp-group">${g.name}</h3><table class="cmp-table"><colgroup><col style="width:${compact ? 70 : 80}px"><col><col><col style="width:150px">${compact ? '' : html`<col>`}</colgroup>
      <thead><tr><th>BT</th><th>Angabe</th><th>Wert laut XML</th><th>In der PDF</th>${compact ? '' : html`<th>Gefunden als</th>`}</tr></thead>
      <tbody>${g.rows.map((it) => {
        const [ic, label] = CMP_STATUS[it.status] || ['info', it.status];
        return html`<tr class="cmp-row ${it.status}${it.status === 'missing' ? ' inert' : ''}" data-i="${items.indexOf(it)}">
          <td><span class="chip">${it.bt}</span></td>
          <td>${it.label}${it.important ? html`<span class="req" title="Pflichtangabe">*</span>` : ''}</td>
          <td class="mono">${it.xmlValue}</td>
          <td class="st ${it.status}">${icon(ic, 'sm')}${label}${it.page ? ' · S. ' + it.page : ''}</td>
          ${compact ? '' : html`<td class="mono">${it.matched || ''}</td>`}</tr>`;
      })}</tbody></table>`,
    )}
    <p class="cmp-note muted small">${CMP_NOTE} <span class="req">*</span> = Pflichtangabe nach § 14 Abs. 4 UStG.</p></div>`);
  for (const row of $$('.cmp-row:not(.inert)', box))
    row.addEventListener('click', () => revealItem(d, items[Number(row.dataset.i)]));
}

async function revealItem(d, it) {
  if (d.tab !== 'split') nav.showTab(d, 'split');
  let ok = false;
  try {
    ok = !!(d.viewer && (await d.viewer.reveal(it.matched || it.xmlValue, it.page || undefined)));
  } catch (e) {
    console.warn(e);
  }
  if (!ok) toast('Die Stelle konnte in der PDF nicht exakt markiert werden.');
}
