// The invoice sheet ("Visualisierung"): the invoice data of one document as a
// readable A4 invoice. The same markup serves the invoice view, the right half
// of the split view and printing. It shows only what the XML holds.
//
// Every document value goes through the `html` template (escaped); the German
// formats of util.js answer markup of their own, escaped already.
import {
  html,
  raw,
  esc,
  fmtAmt,
  fmtDate,
  fmtQty,
  fmtPct,
  fmtIban,
  isNeg,
  countryName,
  unitName,
  vatName,
  pmName,
  typeName,
} from './util.js';

const CREDIT_CODES = new Set(['381', '261', '262', '396', '532']);

const has = (v) => v !== null && v !== undefined && String(v).trim() !== '';
const list = (v) => (Array.isArray(v) ? v : []);
// A zero amount: one or more zeros, optionally a point and one or more zeros.
const isZero = (s) => /^0+(\.0+)?$/.test(String(s ?? '').trim());
const isOne = (s) => /^1(\.0*)?$/.test(String(s ?? '').trim());
const joinSafe = (parts, sep) =>
  parts
    .filter((p) => has(p))
    .map((p) => html`${p}`)
    .reduce((a, p) => html`${a}${sep}${p}`);
const joined = (parts, sep) => (parts.some(has) ? joinSafe(parts, sep) : '');

// An amount taken off (allowance, prepaid): a minus before it, unless the
// document's own figure is negative already (a corrected invoice), which
// then keeps its one sign.
const less = (A, s) => (isNeg(s) ? A(s) : html`−${A(s)}`);

const D = fmtDate;
const Q = fmtQty;
const P = fmtPct;

// Business-term chip: "BT-27" shows 27, "BG-23" shows G23.
export function chip(bt) {
  const short = bt.replace(/^BT-/, '').replace(/^BG-/, 'G');
  return html`<span class="bt" data-bt="${bt}" title="${bt}">${short}</span>`;
}

function addrLines(a) {
  if (!a) return [];
  const out = [a.line1, a.line2, a.line3].filter(has);
  const place = [[a.postcode, a.city].filter(has).join(' '), a.subdivision].filter(has).join(', ');
  if (place) out.push(place);
  if (has(a.country) && a.country !== 'DE') out.push(countryName(a.country));
  return out;
}

function ident(id) {
  if (!id || !has(id.value)) return '';
  return html`${id.value}${has(id.scheme) ? html` <span class="muted">(${id.scheme})</span>` : ''}`;
}

function period(p) {
  if (!p) return '';
  const s = has(p.start),
    e = has(p.end);
  if (s && e) return p.start === p.end ? D(p.start) : html`${D(p.start)} – ${D(p.end)}`;
  if (s) return html`ab ${D(p.start)}`;
  if (e) return html`bis ${D(p.end)}`;
  return '';
}

const lines = (items) => items.filter(has).map((x) => html`<div>${x}</div>`);

// The document's view of the sheet's options: XML file name, its digest and
// whether its profile carries the full invoice (absent counts as true).
export function sheetOptions(view) {
  const x = (view && view.xml) || {};
  const c = (view && view.conformance) || {};
  return { sha256: x.sha256, source: x.name, authoritative: c.xmlAuthoritative !== false };
}

export function renderInvoice(inv, opts = {}) {
  inv = inv || {};
  const cur = has(inv.currency) ? inv.currency : 'EUR';
  const fmt = inv.format || {};
  const A = (s, c = cur) => fmtAmt(s, c);
  const credit = fmt.document === 'CreditNote' || CREDIT_CODES.has(inv.typeCode);
  const title = credit && inv.typeCode === '381' ? 'Gutschrift' : typeName(has(inv.typeCode) ? inv.typeCode : '380');
  const seller = inv.seller || {};
  const buyer = inv.buyer || {};
  const payment = inv.payment || {};
  const totals = inv.totals || {};

  return html`<article class="sheet" lang="de">${[
    head(inv, seller, title, fmt),
    addressRow(inv, seller, buyer, fmt, cur),
    notes(inv),
    lineTable(inv, A),
    bottom(inv, totals, credit, A),
    payBlock(payment, totals, A),
    furtherBlocks(inv, buyer),
    footer(seller, payment),
    closing(fmt, opts),
  ]}</article>`;
}

// Characters of the title's longest piece that cannot wrap (German compounds
// such as "Vorauszahlungsrechnung"; a hyphen may end a line): the style sheet
// sizes the title so that this piece fits the title box.
const longestPiece = (s) =>
  Math.max(
    1,
    ...String(s)
      .split(/\s+|(?<=-)/)
      .map((w) => w.length),
  );

function head(inv, seller, title, fmt) {
  const c = seller.contact || {};
  return html`<div class="inv-top">
<div class="inv-seller" data-bt="BG-4">
<div class="inv-seller-name">${has(seller.name) ? seller.name : html`<i>Verkäufer unbekannt</i>`}${chip('BT-27')}</div>
${has(seller.tradingName) && seller.tradingName !== seller.name ? html`<div class="inv-seller-trade">${seller.tradingName}${chip('BT-28')}</div>` : ''}
${addrLines(seller.address).length ? html`<div class="inv-seller-addr">${joinSafe(addrLines(seller.address), ' · ')}</div>` : ''}
${has(c.phone) || has(c.email) ? html`<div class="inv-seller-addr">${joined([has(c.phone) ? 'Tel. ' + c.phone : '', c.email], ' · ')}</div>` : ''}
</div>
<div class="inv-doctype">
<div class="t" style="--tw: ${longestPiece(title)}">${title}</div>
<div class="s">${has(inv.typeCode) ? 'Dokumentart ' + inv.typeCode : ''}${chip('BT-3')}</div>
${has(fmt.label) ? html`<span class="badge">${fmt.label}</span>` : ''}
</div>
</div>`;
}

function addressRow(inv, seller, buyer, fmt, cur) {
  const sa = seller.address || {};
  const sender = [seller.name, sa.line1, [sa.postcode, sa.city].filter(has).join(' ')];
  const pay = inv.payment || {};
  const meta = [
    ['Rechnungsnummer', html`<b>${inv.number || ''}</b>`, 'BT-1', true],
    ['Rechnungsdatum', D(inv.issueDate), 'BT-2'],
    ['Fälligkeitsdatum', D(pay.dueDate), 'BT-9'],
    ['Leistungsdatum', D(inv.delivery && inv.delivery.date), 'BT-72'],
    ['Leistungszeitraum', period(inv.invoicingPeriod), 'BG-14'],
    ['Steuerzeitpunkt', D(inv.taxPointDate), 'BT-7'],
    [fmt.standard === 'XRechnung' ? 'Leitweg-ID / Käuferref.' : 'Käuferreferenz', inv.buyerReference, 'BT-10'],
    ['Bestellnummer', inv.orderRef, 'BT-13'],
    ['Auftragsnummer', inv.salesOrderRef, 'BT-14'],
    ['Projekt', inv.projectRef, 'BT-11'],
    ['Vertrag', inv.contractRef, 'BT-12'],
    ['Lieferschein', inv.despatchAdviceRef, 'BT-16'],
    ['Wareneingang', inv.receivingAdviceRef, 'BT-15'],
    ['Vergabe / Los', inv.tenderRef, 'BT-17'],
    ['Objektkennung', inv.invoicedObject, 'BT-18'],
    ['Kontierung', inv.buyerAccountingRef, 'BT-19'],
    [
      'Kundennummer',
      list(buyer.ids)
        .map((i) => i && i.value)
        .filter(has)
        .join(', '),
      'BT-46',
    ],
    ['Währung', cur !== 'EUR' ? cur : '', 'BT-5'],
  ];
  return html`<div class="inv-addr-row">
<div class="inv-recipient" data-bt="BG-7">
<div class="sender-line">${joined(sender, ' · ')}</div>
<div class="rname">${has(buyer.name) ? buyer.name : html`<i>Käufer unbekannt</i>`}${chip('BT-44')}</div>
${has(buyer.tradingName) && buyer.tradingName !== buyer.name ? html`<div>${buyer.tradingName}</div>` : ''}
${lines(addrLines(buyer.address))}
</div>
<div class="inv-meta"><table>${meta
    .filter(([, v, , always]) => always || has(v))
    .map(([k, v, bt]) => html`<tr data-bt="${bt}"><td>${k}</td><td>${v}${chip(bt)}</td></tr>`)}</table></div>
</div>`;
}

function notes(inv) {
  const n = list(inv.notes).filter((x) => x && (has(x.text) || has(x.subject)));
  if (!n.length) return '';
  return html`<div class="inv-notes">${n.map(
    (x) =>
      html`<p data-bt="BT-22">${has(x.subject) ? html`<span class="subj">${x.subject}</span> ` : ''}${x.text || ''}${chip('BT-22')}</p>`,
  )}</div>`;
}

function lineTable(inv, A) {
  const rows = [];
  const walk = (ls, depth) => {
    for (const l of list(ls)) {
      if (!l) continue;
      rows.push(lineRow(l, depth, A));
      walk(l.subLines, depth + 1);
    }
  };
  walk(inv.lines, 0);
  return html`<table class="inv-lines"><thead><tr><th class="pos">Pos.</th><th>Bezeichnung</th><th class="r">Menge</th><th class="r">Einzelpreis</th><th class="r">USt.</th><th class="r">Betrag</th></tr></thead>
<tbody>${rows.length ? rows : html`<tr><td colspan="6" class="muted">Keine Positionen enthalten</td></tr>`}</tbody></table>`;
}

function lineRow(l, depth, A) {
  const kind = String(l.statusReason || '').toUpperCase();
  const group = kind === 'GROUP';
  const cls = [
    depth === 1 ? 'sub' : depth >= 2 ? 'sub2' : '',
    group ? 'group' : '',
    kind === 'INFORMATION' ? 'info' : '',
  ]
    .filter(Boolean)
    .join(' ');
  const sid = l.standardId;
  const detail = [
    has(l.sellerItemId) ? 'Art.-Nr. ' + l.sellerItemId : '',
    has(l.buyerItemId) ? 'Ihre Art.-Nr. ' + l.buyerItemId : '',
    sid && has(sid.value) ? (sid.scheme === '0160' ? 'GTIN ' : 'Kennung ') + sid.value : '',
    period(l.period) ? html`Zeitraum ${period(l.period)}` : '',
    has(l.orderLineRef) ? 'Bestellpos. ' + l.orderLineRef : '',
    has(l.accountingRef) ? 'Kontierung ' + l.accountingRef : '',
    has(l.originCountry) ? 'Ursprung ' + countryName(l.originCountry) : '',
    has(l.objectId) ? 'Objekt ' + l.objectId : '',
    ...list(l.classifications)
      .filter((c) => c && has(c.value))
      .map((c) => 'Klass. ' + c.value + (has(c.scheme) ? ' (' + c.scheme + ')' : '')),
  ];
  const attrs = list(l.attributes)
    .filter((a) => a && (has(a.name) || has(a.value)))
    .map((a) => (a.name || '') + ': ' + (a.value || ''));
  const acs = list(l.allowancesCharges)
    .filter(Boolean)
    .map(
      (ac) =>
        html`<div class="lac">${ac.isCharge ? 'Zuschlag' : 'Nachlass'}${has(ac.reason) ? html` „${ac.reason}“` : ''}${has(ac.percent) ? html` ${P(ac.percent)}` : ''}: ${ac.isCharge ? A(ac.amount) : less(A, ac.amount)}</div>`,
    );

  let price = '';
  if (!group && has(l.netPrice)) {
    price = html`${A(l.netPrice)}${
      has(l.baseQuantity) && !isOne(l.baseQuantity)
        ? html`<div class="lmeta">je ${Q(l.baseQuantity)} ${unitName(has(l.baseUnit) ? l.baseUnit : l.unit)}</div>`
        : ''
    }${
      has(l.grossPrice) && has(l.priceDiscount)
        ? html`<div class="lmeta">Brutto ${A(l.grossPrice)} − ${A(l.priceDiscount)}</div>`
        : ''
    }`;
  }
  const qty = has(l.quantity) ? html`${Q(l.quantity)} ${unitName(l.unit)}` : '';
  const vat = html`${has(l.vatCategory) && l.vatCategory !== 'S' ? l.vatCategory + ' ' : ''}${P(l.vatRate)}`;
  return html`<tr${cls ? raw(` class="${cls}"`) : ''} data-bt="BG-25"><td class="pos">${l.id}</td><td>
<div class="lname">${has(l.name) ? l.name : html`<i>ohne Bezeichnung</i>`}${chip('BT-153')}</div>
${has(l.description) ? html`<div class="ldesc">${l.description}</div>` : ''}${has(l.note) ? html`<div class="ldesc">${l.note}</div>` : ''}
${detail.some(has) ? html`<div class="lmeta">${joinSafe(detail, ' · ')}</div>` : ''}${attrs.length ? html`<div class="lmeta">${attrs.join(' · ')}</div>` : ''}${acs}
</td><td class="r">${qty}</td><td class="r">${price}</td><td class="r">${vat}</td><td class="r"><b>${A(l.netAmount)}</b></td></tr>`;
}

function bottom(inv, t, credit, A) {
  const vat = list(inv.vat).filter(Boolean);
  const acs = list(inv.allowancesCharges).filter(Boolean);
  const vatTable = vat.length
    ? html`<table class="inv-small"><thead><tr><th>Umsatzsteuer${chip('BG-23')}</th><th class="r">Bemessung</th><th class="r">Steuer</th></tr></thead><tbody>${vat.map(
        (v) =>
          html`<tr data-bt="BG-23"><td>${v.category === 'S' ? 'USt.' : vatName(v.category)}${has(v.rate) ? html` ${P(v.rate)}` : ''}${
            has(v.exemptionReason) || has(v.exemptionCode)
              ? html`<div class="muted">${joined([v.exemptionReason, has(v.exemptionCode) ? '(' + v.exemptionCode + ')' : ''], ' ')}</div>`
              : ''
          }</td><td class="r">${A(v.taxable)}</td><td class="r">${A(v.tax)}</td></tr>`,
      )}</tbody></table>`
    : '';
  const acTable = acs.length
    ? html`<table class="inv-small"><thead><tr><th>Nachlässe / Zuschläge${chip('BG-20')}</th><th class="r">USt.</th><th class="r">Betrag</th></tr></thead><tbody>${acs.map(
        (ac) =>
          html`<tr data-bt="${ac.isCharge ? 'BG-21' : 'BG-20'}"><td>${ac.isCharge ? 'Zuschlag' : 'Nachlass'}${has(ac.reason) ? ' – ' + ac.reason : ''}${has(ac.reasonCode) ? ' (' + ac.reasonCode + ')' : ''}${
            has(ac.percent) ? html` · ${P(ac.percent)} von ${A(ac.baseAmount)}` : ''
          }</td><td class="r">${joined([has(ac.vatCategory) && ac.vatCategory !== 'S' ? ac.vatCategory : '', P(ac.vatRate)], ' ')}</td><td class="r">${ac.isCharge ? A(ac.amount) : less(A, ac.amount)}</td></tr>`,
      )}</tbody></table>`
    : '';

  const nz = (s) => has(s) && !isZero(s);
  const statedAc = has(t.allowanceTotal) || has(t.chargeTotal);
  const rows = [
    ['Summe Positionen (netto)', A(t.lineTotal), 'BT-106'],
    ['Nachlässe', nz(t.allowanceTotal) ? less(A, t.allowanceTotal) : '', 'BT-107'],
    ['Zuschläge', nz(t.chargeTotal) ? A(t.chargeTotal) : '', 'BT-108'],
    ['Gesamt netto', A(t.taxExclusive), 'BT-109', ['strong', statedAc ? 'sep' : '']],
    ['Umsatzsteuer', A(t.taxTotal), 'BT-110'],
    [
      'Umsatzsteuer in ' + (inv.taxCurrency || ''),
      has(inv.taxCurrency) ? A(t.taxTotalTaxCurrency, inv.taxCurrency) : '',
      'BT-111',
    ],
    ['Gesamt brutto', A(t.taxInclusive), 'BT-112', ['strong', 'sep']],
    ['Bereits gezahlt', nz(t.prepaid) ? less(A, t.prepaid) : '', 'BT-113'],
    ['Rundung', nz(t.rounding) ? A(t.rounding) : '', 'BT-114'],
  ];
  const payLabel = isNeg(t.payable) ? 'Guthaben' : credit ? 'Gutschriftsbetrag' : 'Zahlbetrag';
  return html`<div class="inv-bottom">
<div class="left">${vatTable}${acTable}</div>
<div class="inv-totals"><table>${rows
    .filter(([, v]) => has(v))
    .map(
      ([k, v, bt, cls = []]) =>
        html`<tr${cls.length ? raw(` class="${cls.filter(Boolean).join(' ')}"`) : ''} data-bt="${bt}"><td>${k}${chip(bt)}</td><td class="r">${v}</td></tr>`,
    )}${
    has(t.payable)
      ? html`<tr class="pay" data-bt="BT-115"><td>${payLabel}</td><td class="r">${A(t.payable)}</td></tr>`
      : ''
  }</table></div>
</div>`;
}

function payBlock(pay, t, A) {
  const items = [];
  const item = (k, bt, v, cls = '') => {
    if (has(v))
      items.push(html`<div data-bt="${bt}"><div class="k">${k}${chip(bt)}</div><div class="v${cls}">${v}</div></div>`);
  };
  for (const m of list(pay.means).filter(Boolean)) {
    item('Zahlungsart', 'BT-81', has(m.code) || has(m.text) ? joined([pmName(m.code), m.text], ' – ') : '');
    for (const tr of list(m.transfers).filter(Boolean)) {
      item('Kontoinhaber', 'BT-85', tr.accountName);
      item('IBAN', 'BT-84', fmtIban(tr.iban), ' iban');
      item('BIC', 'BT-86', tr.bic);
    }
    item(
      'Karte',
      'BT-87',
      has(m.cardNumber) ? html`${m.cardNumber}${has(m.cardHolder) ? ' (' + m.cardHolder + ')' : ''}` : '',
    );
    item('Mandatsreferenz', 'BT-89', m.mandateId);
    item('Belastetes Konto', 'BT-91', fmtIban(m.debitedAccount), ' iban');
  }
  item('Verwendungszweck', 'BT-83', pay.remittanceInfo);
  item('Gläubiger-ID', 'BT-90', pay.creditorId);
  item('Fällig am', 'BT-9', D(pay.dueDate));
  const terms = list(pay.terms).filter(has);
  if (terms.length)
    items.push(
      html`<div class="terms" data-bt="BT-20"><div class="k">Zahlungsbedingungen${chip('BT-20')}</div><div class="v">${lines(terms)}</div></div>`,
    );
  if (!items.length) return '';
  return html`<div class="inv-pay"><div class="h"><span>Zahlungsinformationen</span>${has(t.payable) ? html`<span>${A(t.payable)}</span>` : ''}</div>${items}</div>`;
}

function furtherBlocks(inv, buyer) {
  const blocks = [];
  const block = (h, bt, body) =>
    blocks.push(html`<div data-bt="${bt}"><div class="h">${h}${chip(bt)}</div>${body}</div>`);
  const d = inv.delivery;
  if (d && (has(d.name) || addrLines(d.address).length || (d.locationId && has(d.locationId.value)))) {
    block('Lieferanschrift', 'BG-13', [
      has(d.name) ? html`<div><b>${d.name}</b></div>` : '',
      lines(addrLines(d.address)),
      ident(d.locationId) ? html`<div>Lieferort-ID ${ident(d.locationId)}</div>` : '',
    ]);
  }
  const p = inv.payee;
  if (p) {
    block('Zahlungsempfänger', 'BG-10', [
      has(p.name) ? html`<div><b>${p.name}</b></div>` : '',
      list(p.ids)
        .filter((i) => ident(i))
        .map((i) => html`<div>Kennung ${ident(i)}</div>`),
      ident(p.legalId) ? html`<div>Register ${ident(p.legalId)}</div>` : '',
    ]);
  }
  const r = inv.taxRepresentative;
  if (r) {
    block('Steuerbevollmächtigter', 'BG-11', [
      has(r.name) ? html`<div><b>${r.name}</b></div>` : '',
      lines(addrLines(r.address)),
      has(r.vatId) ? html`<div>USt-IdNr. ${r.vatId}</div>` : '',
    ]);
  }
  const pre = list(inv.preceding).filter((x) => x && (has(x.id) || has(x.date)));
  if (pre.length)
    block(
      'Bezug auf Rechnung',
      'BG-3',
      pre.map((x) => html`<div>${x.id || ''}${has(x.date) ? html` vom ${D(x.date)}` : ''}</div>`),
    );
  const c = buyer.contact || {};
  const contact = joined([c.name, c.phone, c.email], ', ');
  if (has(buyer.vatId) || ident(buyer.legalId) || ident(buyer.endpoint) || contact) {
    block('Angaben zum Käufer', 'BG-7', [
      has(buyer.vatId) ? html`<div>USt-IdNr. ${buyer.vatId}</div>` : '',
      ident(buyer.legalId) ? html`<div>Register ${ident(buyer.legalId)}</div>` : '',
      ident(buyer.endpoint) ? html`<div>E-Adresse ${ident(buyer.endpoint)}</div>` : '',
      contact ? html`<div>Kontakt ${contact}</div>` : '',
    ]);
  }
  const atts = list(inv.attachments).filter(Boolean);
  if (atts.length) {
    block(
      'Rechnungsbegründende Unterlagen',
      'BG-24',
      atts.map(
        (a) =>
          html`<div>${has(a.filename) ? a.filename : has(a.id) ? a.id : 'Anlage'}${has(a.description) ? ' – ' + a.description : ''}${has(a.uri) ? html` <span class="muted">(${a.uri})</span>` : ''}</div>`,
      ),
    );
  }
  return blocks.length ? html`<div class="inv-block2">${blocks}</div>` : '';
}

function footer(seller, pay) {
  const c = seller.contact || {};
  const first = [
    c.name,
    has(c.phone) ? 'Tel. ' + c.phone : '',
    c.email,
    ident(seller.endpoint) ? html`E-Adresse ${ident(seller.endpoint)}` : '',
    ...list(seller.ids)
      .filter((i) => ident(i))
      .map((i) => html`Kennung ${ident(i)}`),
  ].filter(has);
  const tax = [
    has(seller.vatId) ? html`USt-IdNr. ${seller.vatId}${chip('BT-31')}` : '',
    has(seller.taxRegId) ? html`Steuernummer ${seller.taxRegId}${chip('BT-32')}` : '',
    ident(seller.legalId) ? html`Register ${ident(seller.legalId)}${chip('BT-30')}` : '',
    has(seller.legalInfo) ? html`${seller.legalInfo}${chip('BT-33')}` : '',
  ].filter(has);
  const tr = list(pay.means)
    .flatMap((m) => list(m && m.transfers))
    .find(Boolean);
  return html`<div class="inv-footer">
<div>${has(seller.name) ? html`<div><b>${seller.name}</b></div>` : ''}${lines(addrLines(seller.address))}</div>
<div>${lines(first)}${first.length && tax.length ? raw('<br>') : ''}${lines(tax)}</div>
<div>${tr ? html`<div><b>Bankverbindung</b></div>${lines([tr.accountName, has(tr.iban) ? html`IBAN ${fmtIban(tr.iban)}` : '', has(tr.bic) ? 'BIC ' + tr.bic : ''])}` : ''}</div>
</div>`;
}

function closing(fmt, opts) {
  const sentence =
    opts.authoritative === false
      ? 'Dieses Profil ist keine vollständige R-Udizodod – die XML enthält nicht alle Rechnungsangaben.'
      : 'Diese Darstellung ersetzt nicht die strukturierte Originaldatei.';
  return html`<div class="inv-disclaimer"><span>Lesbare Darstellung ausschließlich der XML-Daten (${has(fmt.label) ? fmt.label : 'XML'}). ${sentence}${has(opts.source) ? ' Quelle: ' + opts.source : ''}</span>${
    has(opts.sha256) ? html`<span class="hash">SHA-256 ${String(opts.sha256).slice(0, 16)}…</span>` : ''
  }</div>`;
}

export { esc };
