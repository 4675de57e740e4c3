// What the check, data and attachment views compute from a document's view,
// kept apart from the page so that it can be tested on its own.

// Extensions that may be opened directly; the same list as the program's.
export const OPEN_EXT = [
  'pdf',
  'png',
  'jpg',
  'jpeg',
  'gif',
  'bmp',
  'tif',
  'tiff',
  'webp',
  'txt',
  'csv',
  'docx',
  'xlsx',
  'pptx',
  'odt',
  'ods',
  'odp',
];

export const SEVERITIES = ['error', 'warning', 'info'];

// The score of a document without a verdict: errors weigh 1, warnings 1/4,
// measured against at least four findings.
export function checkScore(summary, findingCount) {
  const s = summary || {};
  const bad = (s.errors || 0) + 0.25 * (s.warnings || 0);
  return Math.round(100 * (1 - Math.min(1, bad / Math.max(4, Math.max(1, findingCount || 0)))));
}

export function severityCounts(findings) {
  const c = { all: 0, error: 0, warning: 0, info: 0 };
  for (const f of findings || []) {
    c.all++;
    if (f.severity in c && f.severity !== 'all') c[f.severity]++;
  }
  return c;
}

// One group per layer, in order of first appearance, holding the findings
// that pass the filter ("all" or a severity); empty groups are left out.
export function findingGroups(findings, filter = 'all') {
  const groups = new Map();
  for (const f of findings || []) {
    if (!groups.has(f.layer)) groups.set(f.layer, []);
    if (filter === 'all' || f.severity === filter) groups.get(f.layer).push(f);
  }
  return [...groups].filter(([, items]) => items.length).map(([layer, items]) => ({ layer, items }));
}

// The verdict of a document that has no conformance report.
export function ownVerdict(v) {
  const s = v.summary || {};
  const okText =
    'Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Das bestätigt keine inhaltliche Richtigkeit der Rechnung.';
  if (!v.invoice) {
    return v.xmlError
      ? {
          cls: 'error',
          title: 'Die XML konnte nicht gelesen werden',
          text: 'Die Datei ist keine gültige oder keine unterstützte Rechnungs-XML.',
        }
      : {
          cls: 'error',
          title: 'Keine strukturierten Rechnungsdaten erkannt',
          text: 'In dieser PDF wurden keine strukturierten Rechnungsdaten erkannt.',
        };
  }
  const score = checkScore(s, (v.findings || []).length);
  if (s.errors) {
    return {
      cls: 'error',
      score,
      title: s.errors + ' Fehler gefunden',
      text: 'Die Rechnung verletzt Geschäftsregeln der EN 16931 bzw. XRechnung. Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.',
    };
  }
  if (s.warnings)
    return {
      cls: 'warning',
      score,
      title: 'Keine Regelverstöße im geprüften Umfang; Hinweise vorhanden',
      text: okText,
    };
  return { cls: 'ok', score, title: 'Keine Fehler im geprüften Umfang', text: okText };
}

// ---- data view --------------------------------------------------------------

const fieldText = (f) =>
  [f.bt, f.label, f.value, f.context]
    .map((x) => x ?? '')
    .join(' ')
    .toLowerCase();

// A field is shown for an empty query, when its business term is the query,
// or when the query occurs in its term, label, value or context.
export function filterFields(fields, query) {
  const q = String(query ?? '')
    .trim()
    .toLowerCase();
  if (!q) return fields || [];
  return (fields || []).filter((f) => String(f.bt ?? '').toLowerCase() === q || fieldText(f).includes(q));
}

const csvCell = (x) => '"' + String(x ?? '').replace(/"/g, '""') + '"';
// Every field, quoted cells separated by ";", rows by CR LF, no final break.
export function fieldsCsv(fields) {
  const rows = [['BT', 'Bezeichnung', 'Wert', 'Kontext', 'Pfad']];
  for (const f of fields || []) rows.push([f.bt, f.label, f.value, f.context, f.path]);
  return rows.map((r) => r.map(csvCell).join(';')).join('\r\n');
}

// ---- attachment view --------------------------------------------------------

// The badge of a file: its extension, or the start of a name without one.
export function fileBadge(name) {
  const n = String(name ?? '');
  const dot = n.lastIndexOf('.');
  const t = (dot >= 0 ? n.slice(dot + 1) : n).toUpperCase().slice(0, 4);
  return t || '?';
}

export function canOpen(name) {
  const n = String(name ?? '');
  const dot = n.lastIndexOf('.');
  return dot >= 0 && OPEN_EXT.includes(n.slice(dot + 1).toLowerCase());
}

export const shortHash = (h) => (h ? String(h).slice(0, 24) + '…' : '');
