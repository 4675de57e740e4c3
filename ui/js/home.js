// The start page: what the program reads, the files opened lately, the demo
// files and the drop zone.
import { invoke, html, raw, $, $$, icon, fmtSize, fileName } from './util.js';
import { S } from './state.js';
import { nav } from './nav.js';

const badge = (name) => (/\.pdf$/i.test(name) ? 'pdf' : /\.eml$/i.test(name) ? 'eml' : 'xml');

export async function renderHome() {
  let recent;
  try {
    recent = (await invoke('recent_list')) || [];
  } catch {
    recent = [];
  }
  const home = $('#home');
  const chips = [
    'E-Mail (.eml, .msg)',
    'XRechnung 2.x / 3.x',
    'ZUGFeRD 1.0 / 2.x',
    'Factur-X',
    'UBL 2.1',
    'UN/CEFACT CII',
    'Peppol BIS',
  ];
  const feats = [
    ['split', 'Nebeneinander', 'PDF-Bild und XML-Daten im direkten Vergleich'],
    ['compare', 'Abgleich', 'Sucht Beträge, Nummern und IBAN aus der XML im PDF-Text'],
    ['shield', 'Technische Prüfung', 'Veröffentlichte Regeln der EN 16931 und XRechnung'],
    ['print', 'Drucken & PDF', 'XRechnung als ansprechendes A4-Dokument'],
    ['table', 'Daten (BT)', 'Alle Felder mit Business-Term-Nummer'],
    [
      'lock',
      'Lokale Rechnungsverarbeitung',
      'Der Viewer übermittelt Rechnungsinhalte nicht an LORVA EDV oder Online-Prüfdienste. Anlagen werden nicht automatisch ausgeführt.',
    ],
  ];
  const i = S.info || {};
  home.innerHTML = String(html`<div class="home-inner">
    <div class="hero">
      <div><h1>R-Udizododen anzeigen &amp; technisch prüfen</h1>
      <p class="lead">XRechnung und ZUGFeRD auf einen Blick: lesbare Darstellung, PDF und XML nebeneinander, Textabgleich und technische Prüfung nach den veröffentlichten Regeln der EN 16931.</p>
      <div class="formats">${chips.map((c) => html`<span>${c}</span>`)}</div></div>
      <div class="hero-art" aria-hidden="true">${raw(HERO_ART)}</div>
      <div class="dropzone" id="dropzone"><div class="dz-icon">${icon('upload', 'lg')}</div><div class="dz-text"><strong>Rechnung hierher ziehen</strong>
        <span>PDF mit eingebetteter XML, reine XML-Datei, E-Mail (.eml, .msg) mit Anhängen, auch direkt aus Outlook – oder PDF und XML gemeinsam für den Abgleich.</span></div>
        <button class="btn white lg" id="btn-home-open">${icon('open')}<span>Öffnen…</span></button></div>
    </div>
    <div class="home-grid">
      <div>
        <div class="card demo-card hidden" id="demo-card"><div class="card-h"><h3>${icon('sparkle')} Demo-Dateien</h3><button class="btn primary sm" id="btn-demo-all">Alle öffnen</button></div>
          <p class="muted">Beispielrechnungen von LORVA EDV zum Ausprobieren des Programms.</p><div class="recent-list" id="demo-list"></div></div>
        <div class="card"><div class="card-h"><h3>Zuletzt geöffnet</h3>${recent.length ? html`<button class="btn sm ghost" id="btn-recent-clear">Liste leeren</button>` : ''}</div>
          <div class="recent-list">${
            recent.length
              ? recent.map(
                  (
                    r,
                  ) => html`<button class="recent-item${r.exists === false ? ' missing' : ''}" data-path="${r.path}" title="${r.path}">
            <span class="ficon ${badge(r.name)}">${badge(r.name).toUpperCase()}</span>
            <span class="rtext"><span class="rname">${r.name}</span><span class="rpath">${r.folder}${r.exists === false ? ' · nicht gefunden' : ''}</span></span>
            <span class="muted">${r.size !== undefined && r.size !== null ? fmtSize(r.size) : ''}</span></button>`,
                )
              : html`<p class="empty-note">Noch keine Dateien geöffnet.</p>`
          }</div></div>
      </div>
      <div class="card"><div class="card-h"><h3>Funktionen</h3></div><div class="features">${feats.map(([ic, t, d]) => html`<div class="feature"><span class="fi">${icon(ic)}</span><div><b>${t}</b><p>${d}</p></div></div>`)}</div></div>
    </div>
    <p class="privacy-note">${icon('lock', 'sm')} Rechnungen werden nur auf diesem Rechner geöffnet und geprüft. Eine Verbindung zu LORVA EDV besteht nur für die Suche nach Updates, und erst nachdem Sie die Datenschutzinformation zur Kenntnis genommen haben.
      <br><span class="muted">${i.name || 'LORVA R-Udizodod'} ${i.version ? 'Version ' + i.version : ''} · LORVA EDV GmbH</span></p>
  </div>`);
  $('#btn-home-open', home).addEventListener('click', () => nav.pickAndOpen());
  $('#dropzone', home).addEventListener('dblclick', () => nav.pickAndOpen());
  const clear = $('#btn-recent-clear', home);
  if (clear)
    clear.addEventListener('click', async () => {
      await invoke('recent_clear').catch(() => {});
      renderHome();
    });
  for (const b of $$('.recent-item', home)) b.addEventListener('click', () => nav.openPaths([b.dataset.path]));
  invoke('demo_files').then(
    (list) => {
      if (!list || !list.length) return;
      const box = $('#demo-list', home);
      const kinds = {
        pdf: 'PDF mit eingebetteter R-Udizodod (ZUGFeRD/Factur-X)',
        eml: 'E-Mail mit Rechnungsanhang',
        xml: 'reine XML-Rechnung (XRechnung)',
      };
      box.innerHTML = String(
        html`${list.map((p) => {
          const n = fileName(p);
          const k = badge(n);
          return html`<button class="recent-item" data-path="${p}" title="${p}"><span class="ficon ${k}">${k.toUpperCase()}</span><span class="rtext"><span class="rname">${n.replace(/\.[^.]*$/, '')}</span><span class="rpath">${kinds[k]}</span></span><span class="muted">Öffnen</span></button>`;
        })}`,
      );
      for (const b of $$('.recent-item', box)) b.addEventListener('click', () => nav.openPaths([b.dataset.path]));
      $('#btn-demo-all', home).onclick = () => nav.openPaths(list);
      $('#demo-card', home).classList.remove('hidden');
    },
    () => {},
  );
}

const HERO_ART = `<svg viewBox="0 0 220 170" width="220" height="170"><rect x="20" y="22" width="110" height="140" rx="8" fill="#fff" opacity=".55"/><rect x="62" y="8" width="110" height="140" rx="8" fill="#fff"/><g fill="#c3d0e5"><rect x="76" y="24" width="50" height="8" rx="3"/><rect x="76" y="44" width="80" height="5" rx="2"/><rect x="76" y="56" width="70" height="5" rx="2"/><rect x="76" y="68" width="76" height="5" rx="2"/><rect x="120" y="112" width="38" height="10" rx="3" fill="#3a5078"/></g><circle cx="172" cy="132" r="24" fill="#1f9d63"/><path d="m161 132 8 8 14-16" stroke="#fff" stroke-width="5" fill="none" stroke-linecap="round" stroke-linejoin="round"/></svg>`;
