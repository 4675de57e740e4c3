// The check, data, attachment, XML and technical views of a document. Each
// builder gets the document, its view's box and whether the box is new.
import { invoke, html, raw, $, $$, h, icon, toast, copyText, btLabel, fmtSize, debounce } from './util.js';
import { renderXml, searchXml, xmlHitMark } from './xmlview.js';
import {
  severityCounts,
  findingGroups,
  ownVerdict,
  filterFields,
  fieldsCsv,
  fileBadge,
  canOpen,
  shortHash,
} from './panedata.js';
import { S } from './state.js';
import { nav } from './nav.js';
import { KIND_LABEL, confBlock } from './verdict.js';

const SEV_ICON = { error: 'error', warning: 'alert', info: 'info' };

function put(box, part) {
  if (part instanceof Element) box.append(part);
  else box.insertAdjacentHTML('beforeend', String(part));
}

function bindGotos(d, el) {
  for (const b of $$('[data-goto]', el)) b.addEventListener('click', () => nav.showTab(d, b.dataset.goto));
}

const btChip = (bt, live) =>
  live
    ? html`<button class="btchip" data-bt="${bt}" title="${btLabel(bt)}">${bt}</button>`
    : html`<span class="btchip" title="${btLabel(bt)}">${bt}</span>`;

function bindBtChips(d, el) {
  for (const b of $$('button.btchip[data-bt]', el)) {
    b.addEventListener('click', () => {
      nav.showTab(d, 'data');
      highlightBt(d, b.dataset.bt);
    });
  }
}

const ring = (p) =>
  html`<div class="ring" style="--p:${p}" data-label="${p + ' %'}" role="img" aria-label="${p + ' %'}"></div>`;

// ---- check view -------------------------------------------------------------

export function paneCheck(d, pane) {
  const v = d.view;
  const s = v.summary || {};
  const F = v.findings || [];
  const filter = d.filter || 'all';
  const box = h('<div class="content check-view"></div>');
  pane.replaceChildren(box);

  const cmp = d.compare;
  if (cmp && cmp.verdict === 'mismatch') {
    put(
      box,
      html`<div class="banner warn">${icon('alert')}<span><b>Mögliche Abweichung zwischen PDF und XML:</b> Nur ${cmp.found} von ${cmp.total} Suchwerten der XML wurden im auslesbaren Text der PDF gefunden. Bitte prüfen und ggf. mit dem Rechnungssteller klären.</span>
      <button class="btn sm" data-goto="compare">Abgleich ansehen</button></div>`,
    );
  }
  if (v.conformance) {
    put(box, confBlock(d, true));
  } else {
    const o = ownVerdict(v);
    put(
      box,
      html`<div class="verdict ${o.cls}"><div class="vi">${icon(o.cls === 'ok' ? 'checkCircle' : SEV_ICON[o.cls], 'lg')}</div>
      <div class="grow"><h2>${o.title}</h2><p>${o.text}</p></div>${o.score !== undefined ? ring(o.score) : ''}</div>`,
    );
  }

  const inv = v.invoice;
  const fmt = (inv && inv.format && inv.format.label) || KIND_LABEL[v.kind] || '–';
  const capable = !(inv && inv.format && inv.format.einvoiceCapable === false);
  put(
    box,
    html`<div class="stat-row">
    <div class="stat error"><div class="si">${icon('error')}</div><div><b>${s.errors || 0}</b><span>Fehler</span></div></div>
    <div class="stat warning"><div class="si">${icon('alert')}</div><div><b>${s.warnings || 0}</b><span>Hinweise</span></div></div>
    <div class="stat info"><div class="si">${icon('info')}</div><div><b>${s.infos || 0}</b><span>Informationen</span></div></div>
    <div class="stat fmt"><div class="si">${icon('layers')}</div><div><b class="fmt-label">${fmt}</b><span>${capable ? 'erkanntes Format' : 'kein vollwertiges R-Udizododsprofil'}</span></div></div>
  </div>`,
  );

  const counts = severityCounts(F);
  const chips = [
    ['all', 'Alle'],
    ['error', 'Fehler'],
    ['warning', 'Hinweise'],
    ['info', 'Informationen'],
  ];
  put(
    box,
    html`<div class="chips" role="group" aria-label="Filter">${chips.map(
      ([k, label]) =>
        html`<button class="${k === filter ? 'on' : ''}" data-filter="${k}" aria-pressed="${k === filter}">${label} (${counts[k]})</button>`,
    )}</div>`,
  );

  const groups = findingGroups(F, filter);
  if (!groups.length) put(box, html`<p class="empty-note">Keine Einträge für diesen Filter.</p>`);
  for (const g of groups) {
    put(
      box,
      html`<section class="fgroup"><h3>${g.layer} <span class="cnt">${g.items.length}</span></h3><div class="flist">${g.items.map(
        (f) => html`
      <div class="fitem ${f.severity}"><span class="sev ${f.severity}">${icon(SEV_ICON[f.severity] || 'info')}</span><span class="rule mono">${f.rule}</span>
        <div><div class="msg">${f.message}</div>${f.hint ? html`<div class="hint">${f.hint}</div>` : ''}</div>
        <span>${f.bt ? btChip(f.bt, !!inv) : ''}</span></div>`,
      )}</div></section>`,
    );
  }
  put(
    box,
    html`<p class="disclaimer"><b>Hinweis zur Prüfung:</b> ${S.info && S.info.ruleSet ? S.info.ruleSet + '. ' : ''}Die Prüfung stellt keine steuerliche Beratung dar und bestätigt weder die tatsächliche Leistung noch die Echtheit der Rechnung oder die Berechtigung zum Vorsteuerabzug. Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im PDF-Bildteil können zusätzliche steuerliche Folgen haben und sollten mit dem Rechnungssteller geklärt werden. Das technische Prüfergebnis ist keine steuerliche Freigabe.</p>`,
  );

  for (const b of $$('[data-filter]', box)) {
    b.addEventListener('click', () => {
      d.filter = b.dataset.filter;
      paneCheck(d, pane);
    });
  }
  bindGotos(d, box);
  bindBtChips(d, box);
}

// ---- data view --------------------------------------------------------------

function fillData(d, pane) {
  const fields = (d.view.invoice && d.view.invoice.fields) || [];
  const shown = filterFields(fields, d.dataQuery);
  $('.count', pane).textContent = shown.length + ' von ' + fields.length + ' Feldern';
  const body = $('tbody', pane);
  body.innerHTML = String(
    shown.length
      ? html`${shown.map((f, i) => html`<tr data-bt="${f.bt}" data-i="${i}"><td>${btChip(f.bt, false)}</td><td>${f.label}</td><td class="val">${f.value}</td><td class="ctx">${f.context ?? ''}</td><td class="path mono">${f.path}</td></tr>`)}`
      : html`<tr class="none"><td colspan="5" class="empty-note">Keine Treffer.</td></tr>`,
  );
  d.dataShown = shown;
}

export function paneData(d, pane, fresh) {
  if (!d.view.invoice) return;
  if (fresh || !$('table.data', pane)) {
    pane.innerHTML = String(html`<div class="content wide data-view">
      <div class="toolbar-row"><input type="search" class="search" placeholder="Suchen nach BT-Nummer, Bezeichnung oder Wert… (Strg+F)" aria-label="Felder durchsuchen">
        <span class="count muted"></span><span class="spacer"></span><button class="btn sm csv">${icon('copy')}Als CSV kopieren</button></div>
      <table class="data"><colgroup><col style="width:90px"><col style="width:260px"><col><col style="width:120px"><col></colgroup>
        <thead><tr><th>BT</th><th>Bezeichnung</th><th>Wert</th><th>Kontext</th><th>Pfad in der XML</th></tr></thead><tbody></tbody></table></div>`);
    const input = $('input.search', pane);
    input.value = d.dataQuery || '';
    const refill = debounce(() => fillData(d, pane), 120);
    input.addEventListener('input', () => {
      d.dataQuery = input.value;
      refill();
    });
    $('button.csv', pane).addEventListener('click', () => copyText(fieldsCsv(d.view.invoice.fields || [])));
    $('tbody', pane).addEventListener('dblclick', (e) => {
      const tr = e.target.closest('tr[data-i]');
      if (tr) copyText(String(d.dataShown[Number(tr.dataset.i)].value ?? ''));
    });
    d.dataPane = pane;
  }
  fillData(d, pane);
}

// Filters the data view to one business term and marks its row.
export function highlightBt(d, bt) {
  const pane = d.dataPane;
  if (!pane || !pane.isConnected) return;
  d.dataQuery = bt;
  $('input.search', pane).value = bt;
  fillData(d, pane);
  const row = $$('tbody tr[data-bt]', pane).find((r) => r.dataset.bt === bt);
  if (!row) return;
  row.scrollIntoView({ block: 'center' });
  row.classList.remove('flash');
  void row.offsetWidth;
  row.classList.add('flash');
}

// ---- attachment view --------------------------------------------------------

const props = (rows) =>
  html`<dl class="kv">${rows
    .filter(([, val]) => val !== undefined && val !== null && val !== '')
    .map(([k, val]) => html`<dt>${k}</dt><dd>${val}</dd>`)}</dl>`;

function attCard({ name, second, rows, source, index, note }) {
  const acts = note
    ? html`<p class="muted note">${note}</p>`
    : html`${canOpen(name) ? html`<button class="btn sm" data-open="${source}" data-index="${index}">${icon('eye')}Öffnen</button>` : ''}<button class="btn sm" data-save="${source}" data-index="${index}">${icon('download')}Speichern…</button>`;
  return html`<div class="att"><div class="att-h"><span class="ficon ${/^pdf$/i.test(fileBadge(name)) ? 'pdf' : 'xml'}">${fileBadge(name)}</span>
    <div class="grow"><div class="name">${name}</div><div class="muted sub2">${second}</div></div></div>${props(rows)}<div class="acts">${acts}</div></div>`;
}

// Saves an attachment, the invoice XML or a mail's PDF ("source") through the program's save dialog.
export function saveAtt(d, source, index) {
  return invoke('save_attachment', { id: d.id, source, index }).then(
    (p) => {
      if (p)
        toast('Gespeichert: ' + p, 'ok', {
          label: 'Ordner öffnen',
          run: () => invoke('reveal_path', { path: p }).catch(() => {}),
        });
    },
    (e) => toast(String(e), 'error'),
  );
}

export function paneAtts(d, pane) {
  const v = d.view;
  const xa = (v.invoice && v.invoice.attachments) || [];
  const info = v.pdf && v.pdf.info;
  const pa = (info && info.attachments) || [];
  const xmlCards = xa.map((a, i) =>
    attCard({
      name: a.filename || a.id || 'Anlage ' + (i + 1),
      second: a.description || a.mime,
      source: 'xml',
      index: i,
      rows: [
        ['Kennung', a.id],
        ['Typ', a.mime],
        ['Größe', a.size != null ? fmtSize(a.size) : ''],
        ['Verweis', a.uri],
        ['SHA-256', shortHash(a.sha256)],
      ],
      note: a.hasContent ? '' : 'Nur Verweis – kein eingebetteter Inhalt',
    }),
  );
  const pdfCards = pa.map((a, i) =>
    attCard({
      name: a.name,
      second: a.isInvoiceXml ? html`<span class="pill brand">Rechnungsdaten</span>` : a.description,
      source: 'pdf',
      index: i,
      rows: [
        ['Typ', a.mime],
        ['Größe', a.size != null ? fmtSize(a.size) : ''],
        ['Beziehung', (a.afRelationship || '–') + (a.inAf ? ' (in /AF)' : '')],
        ['SHA-256', shortHash(a.sha256)],
      ],
      note: a.notExtracted || '',
    }),
  );
  pane.innerHTML = String(html`<div class="content atts-view">
    <p class="msg-inline info">${icon('shield', 'sm')} Anlagen werden niemals automatisch ausgeführt. Direkt öffnen lassen sich nur gängige Dokument- und Bildformate (z. B. PDF, Bilder, Text, Word/Excel ohne Makros); alle anderen Dateien können nur gespeichert werden. Öffnen Sie Anlagen nur aus vertrauenswürdigen Quellen.</p>
    <h3 class="att-group">Rechnungsbegründende Unterlagen in der XML (BG-24) <span class="cnt">${xa.length}</span></h3>
    ${xa.length ? html`<div class="att-grid">${xmlCards}</div>` : html`<p class="empty-note">Keine Anlagen in der XML.</p>`}
    ${
      v.pdf
        ? html`<h3 class="att-group">In der PDF eingebettete Dateien <span class="cnt">${pa.length}</span></h3>
      ${pa.length ? html`<div class="att-grid">${pdfCards}</div>` : html`<p class="empty-note">Die PDF enthält keine eingebetteten Dateien.</p>`}`
        : ''
    }
  </div>`);
  for (const b of $$('[data-open]', pane)) {
    b.addEventListener('click', () =>
      invoke('open_attachment', { id: d.id, source: b.dataset.open, index: Number(b.dataset.index) }).catch((e) =>
        toast(String(e), 'error'),
      ),
    );
  }
  for (const b of $$('[data-save]', pane))
    b.addEventListener('click', () => saveAtt(d, b.dataset.save, Number(b.dataset.index)));
}

// ---- XML view ---------------------------------------------------------------

function showHit(d, pane, k) {
  const host = $('.xml-host', pane);
  for (const m of $$('mark.find.cur', host)) m.classList.remove('cur');
  const m = xmlHitMark(host, k);
  if (!m) return;
  d.xmlHit = k;
  m.classList.add('cur');
  m.scrollIntoView({ block: 'center', inline: 'center' });
}

export function paneXml(d, pane, fresh) {
  const x = d.view.xml;
  if (!x || (!fresh && $('.xml-host', pane))) return;
  pane.innerHTML = String(html`<div class="xml-view">
    <div class="toolbar-row"><input type="search" class="search" placeholder="Im XML suchen… (Strg+F)" aria-label="Im XML suchen">
      <span class="count muted"></span><span class="muted src">${x.name} · ${fmtSize(x.size)} · ${x.source === 'embedded' ? 'aus PDF extrahiert' : 'separate Datei'}</span>
      <span class="spacer"></span><button class="btn sm copy">${icon('copy')}Kopieren</button><button class="btn sm save">${icon('download')}Speichern…</button></div>
    <div class="xml-scroll"><div class="xml-host"></div></div></div>`);
  const host = $('.xml-host', pane);
  renderXml(host, x.text || '');
  const input = $('input.search', pane);
  const count = $('.count', pane);
  let searched = '';
  let hits = 0;
  const run = () => {
    searched = input.value;
    hits = searchXml(host, searched);
    d.xmlHit = 0;
    count.textContent = searched.length >= 2 ? hits + ' Treffer' : '';
    if (hits) showHit(d, pane, 0);
  };
  const later = debounce(() => {
    if (input.value !== searched) run();
  }, 200);
  input.addEventListener('input', later);
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    if (input.value !== searched) {
      run();
      return;
    }
    if (!hits) return;
    showHit(d, pane, ((d.xmlHit || 0) + (e.shiftKey ? hits - 1 : 1)) % hits);
  });
  $('button.copy', pane).addEventListener('click', () => copyText(x.text || ''));
  $('button.save', pane).addEventListener('click', () => saveAtt(d, 'invoice-xml', 0));
}

// ---- technical view ---------------------------------------------------------

const mono = (t) => (t ? html`<span class="mono">${t}</span>` : '');
const lines = (list) => html`${list.filter(Boolean).map((l, i) => html`${i ? raw('<br>') : ''}${l}`)}`;
const card = (title, rows, extra = '') => {
  const kept = rows.filter(([, val]) => val !== undefined && val !== null && val !== '' && String(val) !== '');
  return html`<div class="kv-card"><h3>${title}</h3>${kept.length ? html`<table class="kv-table">${kept.map(([k, val]) => html`<tr><th>${k}</th><td>${val}</td></tr>`)}</table>` : ''}${extra}</div>`;
};

function mailDate(s) {
  const t = new Date(s);
  if (!s || Number.isNaN(t.getTime())) return s || '';
  return t.toLocaleString('de-DE', {
    day: '2-digit',
    month: '2-digit',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

const PDFA_STATUS = { ok: ['ok', 'erfüllt'], warn: ['warning', 'Hinweis'] };

export function paneTech(d, pane) {
  const v = d.view;
  const inv = v.invoice;
  const out = [];
  if (inv && inv.format) {
    const f = inv.format;
    out.push(
      card('Format', [
        ['Standard', f.standard],
        ['Version', f.version],
        ['Profil', f.profile],
        ['Syntax', f.syntax],
        ['Dokument', f.document],
        ['Spezifikationskennung (BT-24)', mono(f.customizationId)],
        ['Prozesskennung (BT-23)', mono(f.businessProcess)],
        ['Wurzel-Namensraum', mono(f.rootNamespace)],
        [
          'Profil',
          f.label
            ? 'Erkannte Profilkennung: ' +
              f.label +
              '. Die Kennung allein bestätigt nicht, dass die Datei die Anforderungen dieses Profils erfüllt.'
            : '',
        ],
        [
          'Prüfumfang',
          f.einvoiceCapable === false
            ? 'Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes Prüfurteil wird nicht erteilt.'
            : '',
        ],
        ['XRechnung-Extension', f.extension === true ? 'ja' : ''],
      ]),
    );
  }
  const m = v.email;
  if (m) {
    out.push(
      card(
        'E-Mail',
        [
          ['Datei', m.fileName],
          ['Betreff', m.subject],
          ['Absender', m.from],
          ['Empfänger', m.to],
          ['Datum', mailDate(m.date)],
          [
            'Anhänge',
            (m.attachments || []).length
              ? lines(
                  (m.attachments || []).map(
                    (a) =>
                      html`${a.name} (${a.mime || '?'}, ${a.size != null ? fmtSize(a.size) : '?'})${a.used ? html` <span class="pill brand">Rechnung</span>` : ''}`,
                  ),
                )
              : '',
          ],
        ],
        html`<p class="muted note">Aus der E-Mail werden nur PDF- und Rechnungs-XML-Anhänge angezeigt. Andere Anhänge werden nicht geöffnet. Hinweis: Bei E-Mails ohne qualifizierte Signatur ist die Herkunft (Absender) nicht gesichert – achten Sie auf gefälschte Rechnungen.</p>`,
      ),
    );
  }
  const p = v.pdf;
  const x = v.xml;
  const fileRows = [];
  if (p)
    fileRows.push([
      'PDF',
      lines([
        html`${p.name} · ${fmtSize(p.size)}`,
        p.sha256 && html`SHA-256 ${mono(p.sha256)}`,
        p.path && mono(p.path),
      ]),
    ]);
  if (x) {
    fileRows.push([
      'XML',
      lines([
        html`${x.name} · ${fmtSize(x.size)} · ${x.source === 'embedded' ? 'in der PDF eingebettet' : 'separate Datei'}`,
        x.sha256 && html`SHA-256 ${mono(x.sha256)}`,
        x.path && mono(x.path),
      ]),
    ]);
  }
  if (fileRows.length) out.push(card('Dateien', fileRows));

  const i = p && p.info;
  if (i) {
    const fx = [i.fxDocumentType, i.fxDocumentFileName, i.fxVersion, i.fxConformanceLevel].some(Boolean)
      ? `${i.fxDocumentType || ''} · ${i.fxDocumentFileName || ''} · Version ${i.fxVersion || ''} · Profil ${i.fxConformanceLevel || ''}`
      : 'keine Angaben';
    out.push(
      card(
        'PDF-Eigenschaften',
        [
          ['PDF-Version', i.pdfVersion],
          ['Seiten', i.pages],
          ['Verschlüsselt', i.encrypted ? 'ja' : 'nein'],
          [
            'PDF/A',
            i.pdfaPart
              ? 'PDF/A-' + i.pdfaPart + String(i.pdfaConformance || '').toLowerCase() + ' (laut XMP-Metadaten)'
              : 'nicht deklariert',
          ],
          ['Factur-X/ZUGFeRD (XMP)', fx],
          ['XMP-Namensraum', mono(i.fxNamespace)],
          ['Titel', i.title],
          ['Erstellt mit', i.creator],
          ['PDF-Erzeuger', i.producer],
          ['JavaScript enthalten', i.hasJavascript ? html`<b class="err">ja – wird nicht ausgeführt</b>` : 'nein'],
          ['Eingebettete Dateien', String((i.attachments || []).length)],
        ],
        p.xmp ? html`<details class="raw"><summary>XMP-Metadaten anzeigen</summary><pre>${p.xmp}</pre></details>` : '',
      ),
    );
  }

  const o = v.official;
  if (o) {
    const nx = Array.isArray(o.xsdErrors) ? o.xsdErrors.length : Number(o.xsdErrors || 0);
    out.push(
      card('Regelprüfung', [
        ['Offizielle Regelwerke', o.applied ? lines(o.ruleSets || []) : o.note || 'nicht angewendet'],
        [
          'Geprüfte Regelstellen',
          o.applied
            ? `${o.evaluated} · ${o.fatal} Fehler · ${o.warnings} Warnungen` +
              (o.unevaluable ? ` · ${o.unevaluable} nicht auswertbar` : '')
            : '',
        ],
        ['Zusätzlich', 'LORVA-Plausibilitätsprüfungen (IBAN-Prüfsumme, Datumsangaben, Profil, ZUGFeRD-Einbettung)'],
        [
          'XML-Schema (XSD)',
          o.xsd
            ? html`${o.xsd} · ${nx ? html`<span class="err">${nx} ${nx === 1 ? 'Verstoß' : 'Verstöße'}</span>` : 'schemakonform'}`
            : 'nicht geprüft (kein UBL/CII-Dokument)',
        ],
      ]),
    );
  }

  const checks = (i && i.pdfaChecks) || [];
  if (v.kind === 'zugferd' && checks.length) {
    out.push(
      card(
        'PDF/A-3-Prüfung (ISO 19005-3)',
        checks.map((c) => {
          const [cls, word] = PDFA_STATUS[c.status] || ['error', 'nicht erfüllt'];
          return [
            c.label + ' (' + c.clause + ')',
            html`<span class="${cls === 'ok' ? 'ok' : cls === 'warning' ? 'warn' : 'err'}">${word}</span> – ${c.detail}`,
          ];
        }),
        html`<p class="muted note">Geprüft werden die wesentlichen PDF/A-3-Anforderungen an Rechnungs-PDFs. Eine vollständige Prüfung aller Klauseln einschließlich Inhaltsströmen und Schriftprogrammen (wie mit veraPDF) ist das nicht.${i.pdfaPart ? '' : ' Die PDF ist nicht als PDF/A gekennzeichnet.'}</p>`,
      ),
    );
  }

  const pw = (inv && inv.parseWarnings) || [];
  if (pw.length) out.push(card('Hinweise beim Einlesen', [], html`<ul>${pw.map((w) => html`<li>${w}</li>`)}</ul>`));

  out.push(
    card('Sicherheit', [
      [
        'XML-Verarbeitung',
        'DTDs, externe Entitäten und XInclude sind deaktiviert (Schutz vor XXE); Größen- und Tiefenbegrenzung aktiv',
      ],
      ['PDF-Darstellung', 'JavaScript, Formularaktionen und externe Links werden nicht ausgeführt'],
      ['Anlagen', 'werden nie automatisch geöffnet; ausführbare Dateitypen sind gesperrt'],
      ['Datenschutz', 'Rechnungsinhalte werden ausschließlich lokal verarbeitet'],
    ]),
  );
  pane.innerHTML = String(html`<div class="content tech-view">${out}</div>`);
}
