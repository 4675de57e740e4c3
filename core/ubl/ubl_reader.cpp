/*
 * Walks a UBL invoice or credit note and fills the Invoice model, while the recorder takes the
 * values under their BT ids. read_ubl picks the element names for the document kind, builds one
 * Reader over borrowed references and calls its methods in a fixed order. Two dependencies fix
 * that order: header() stores the currencies that tax_totals() compares with, and payee() may
 * store the creditor id for which payment() otherwise looks at the seller. Lines come last; line()
 * calls itself for sub-lines and keeps the recorder's context on the line being read.
 */
#include "core/lib/text.h"
#include "core/ubl/ubl_reader.h"

#include <array>
#include <string>
#include <string_view>

#include "core/model/attachment.h"

namespace lr {
namespace {

// Sub-lines nest in the XML, and every later consumer of the model (destructor,
// JSON writer, line walks) recurses over them; deeper levels are cut with a warning.
constexpr int kMaxSubLineDepth = 32;

// The element names that differ between the two document kinds. All other paths are shared, so
// supporting a difference means adding a member here and a value in both constants below.
struct Names {
  std::string_view typeCode, line, quantity, subLine;
};

constexpr Names kInvoiceNames{"cbc:InvoiceTypeCode", "cac:InvoiceLine", "cbc:InvoicedQuantity", "cac:SubInvoiceLine"};
constexpr Names kCreditNoteNames{"cbc:CreditNoteTypeCode", "cac:CreditNoteLine", "cbc:CreditedQuantity",
                                 "cac:SubCreditNoteLine"};

using AddressIds = std::array<std::string_view, 7>;

// Holds references only, so the document, recorder, invoice and names must outlive it. The methods
// write into inv directly or return a part for the caller to store.
struct Reader {
  const Document& doc;
  FieldRecorder& rec;
  Invoice& inv;
  const Names& names;

  Text field(NodeId node, std::string_view path, std::string_view bt) {
    return read_bt_field(rec, doc, node, path, bt);
  }

  // Only the first match is read; further elements at the same path are ignored. No match gives an
  // absent identifier.
  std::optional<Identifier> identifier_at(NodeId node, std::string_view path, std::string_view bt) {
    auto found = find_path(doc, node, path);
    if (found.empty()) return std::nullopt;
    return read_identifier(rec, doc, found.front(), bt);
  }

  // The ids in bt follow the order of the assignments below, not their numbers: for the seller the
  // third is BT-162 for line3, and BT-37 for the city comes after it. A list in another order
  // would record values under the wrong ids.
  Address address(NodeId el, const AddressIds& bt) {
    Address a;
    a.line1 = field(el, "cbc:StreetName", bt[0]);
    a.line2 = field(el, "cbc:AdditionalStreetName", bt[1]);
    a.line3 = field(el, "cac:AddressLine/cbc:Line", bt[2]);
    a.city = field(el, "cbc:CityName", bt[3]);
    a.postcode = field(el, "cbc:PostalZone", bt[4]);
    a.subdivision = field(el, "cbc:CountrySubentity", bt[5]);
    a.country = field(el, "cac:Country/cbc:IdentificationCode", bt[6]);
    return a;
  }

  void header(NodeId root);
  void notes(NodeId root);
  void preceding(NodeId root);
  void document_references(NodeId root);
  Party party(NodeId el, bool seller);
  void payee(NodeId root);
  void tax_representative(NodeId root);
  void delivery(NodeId root);
  void payment(NodeId root);
  AllowanceCharge allowance_charge(NodeId el, bool line_level);
  void tax_totals(NodeId root);
  void monetary_totals(NodeId root);
  InvoiceLine line(NodeId el, const std::string& context, int depth);
};

// Written out as ranges so that the answer does not depend on the locale and bytes of non-ASCII
// characters are refused.
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Has to run before tax_totals(), which reads inv.currency and inv.taxCurrency. The type code is
// the one header field whose element name depends on the document kind.
void Reader::header(NodeId root) {
  inv.format.customizationId = field(root, "cbc:CustomizationID", "BT-24");
  inv.format.customizationIdRaw = raw_text_at(doc, root, "cbc:CustomizationID");
  inv.format.businessProcess = field(root, "cbc:ProfileID", "BT-23");
  inv.number = field(root, "cbc:ID", "BT-1");
  inv.issueDate = field(root, "cbc:IssueDate", "BT-2");
  inv.typeCode = field(root, names.typeCode, "BT-3");

  notes(root);

  inv.taxPointDate = field(root, "cbc:TaxPointDate", "BT-7");
  inv.currency = field(root, "cbc:DocumentCurrencyCode", "BT-5");
  inv.taxCurrency = field(root, "cbc:TaxCurrencyCode", "BT-6");
  inv.buyerAccountingRef = field(root, "cbc:AccountingCost", "BT-19");
  inv.buyerReference = field(root, "cbc:BuyerReference", "BT-10");
  inv.payment.dueDate = field(root, "cbc:DueDate", "BT-9");
  // One period element feeds two places: the invoicing period and the code for the tax point date.
  if (auto period = find_first(doc, root, "cac:InvoicePeriod")) {
    inv.invoicingPeriod.start = field(*period, "cbc:StartDate", "BT-73");
    inv.invoicingPeriod.end = field(*period, "cbc:EndDate", "BT-74");
    inv.taxPointCode = field(*period, "cbc:DescriptionCode", "BT-8");
  }
  if (auto order = find_first(doc, root, "cac:OrderReference")) {
    inv.orderRef = field(*order, "cbc:ID", "BT-13");
    inv.salesOrderRef = field(*order, "cbc:SalesOrderID", "BT-14");
  }

  preceding(root);

  inv.despatchAdviceRef = field(root, "cac:DespatchDocumentReference/cbc:ID", "BT-16");
  inv.receivingAdviceRef = field(root, "cac:ReceiptDocumentReference/cbc:ID", "BT-15");
  inv.tenderRef = field(root, "cac:OriginatorDocumentReference/cbc:ID", "BT-17");
  inv.contractRef = field(root, "cac:ContractDocumentReference/cbc:ID", "BT-12");
  inv.projectRef = field(root, "cac:ProjectReference/cbc:ID", "BT-11");
}

void Reader::notes(NodeId root) {
  for (NodeId el : find_all(doc, root, "cbc:Note")) {
    Text text = node_text(doc, el);
    if (!text) continue;
    // The recorder gets the whole text, subject code included; only the model holds the two parts
    // separately.
    push_field(rec, "BT-22", *text, doc, el);
    InvoiceNote note;
    const std::string& s = *text;
    // A subject code of one to three letters or digits between two "#" leads the text.
    std::size_t close = s.size() > 1 && s[0] == '#' ? s.find('#', 1) : std::string::npos;
    // close is the position of the second "#", so 2 to 4 means one to three characters between the
    // marks. "##" has close 1 and stays plain text.
    bool coded = close != std::string::npos && close >= 2 && close <= 4;
    for (std::size_t i = 1; coded && i < close; ++i) coded = is_ascii_alnum(s[i]);
    if (coded) {
      // For "#AAI#Some text", close is 4: the subject is the three characters from position 1,
      // "AAI", and the text starts at position 5. A note that fails the test is kept whole, with
      // its "#" marks.
      note.subject = s.substr(1, close - 1);
      note.text = std::string(trim_ws(std::string_view(s).substr(close + 1)));
    } else {
      note.text = s;
    }
    inv.notes.push_back(std::move(note));
  }
}

void Reader::preceding(NodeId root) {
  for (NodeId ref : find_path(doc, root, "cac:BillingReference/cac:InvoiceDocumentReference")) {
    Text id = field(ref, "cbc:ID", "BT-25");
    // A reference without a number is dropped, and its date is then neither read nor recorded.
    if (!id) continue;
    PrecedingInvoice p;
    p.id = std::move(*id);
    p.date = field(ref, "cbc:IssueDate", "BT-26");
    inv.preceding.push_back(std::move(p));
  }
}

void Reader::document_references(NodeId root) {
  for (NodeId ref : find_all(doc, root, "cac:AdditionalDocumentReference")) {
    Text type;
    if (auto code = find_first(doc, ref, "cbc:DocumentTypeCode")) type = node_text(doc, *code);
    // Type code 130 marks the invoiced object's identifier, not a supporting document, so it goes
    // to its own field and makes no attachment. If several carry the code, the last one read stays
    // in the model.
    if (type && *type == "130") {
      inv.invoicedObject = field(ref, "cbc:ID", "BT-18");
      continue;
    }
    InvoiceAttachment att;
    att.id = field(ref, "cbc:ID", "BT-122");
    att.description = field(ref, "cbc:DocumentDescription", "BT-123");
    att.uri = field(ref, "cac:Attachment/cac:ExternalReference/cbc:URI", "BT-124");
    auto content = find_path(doc, ref, "cac:Attachment/cbc:EmbeddedDocumentBinaryObject");
    // Without an embedded object the attachment is still added below, with its id, description and
    // link only. The MIME type and file name are attributes of the object, so they are read from
    // the same node as the content.
    if (!content.empty()) {
      att.mime = attribute_value(doc, content.front(), "mimeCode");
      att.filename = attribute_value(doc, content.front(), "filename");
      read_attachment(inv, att, doc, content.front(), rec);
    }
    inv.attachments.push_back(std::move(att));
  }
}

// Serves both parties, since their XML has the same shape; seller picks the BT ids and turns on
// the parts kept for the seller alone: the SEPA filter, the tax registration and the legal form.
Party Reader::party(NodeId el, bool seller) {
  Party p;
  if (auto endpoint = find_first(doc, el, "cbc:EndpointID"))
    p.endpoint = read_identifier(rec, doc, *endpoint, seller ? "BT-34" : "BT-49");
  for (NodeId id : find_path(doc, el, "cac:PartyIdentification/cbc:ID")) {
    // The seller's SEPA creditor identifier is payment data, taken up as BT-90.
    if (seller && attribute_value(doc, id, "schemeID") == "SEPA") continue;
    if (auto ident = read_identifier(rec, doc, id, seller ? "BT-29" : "BT-46")) p.ids.push_back(std::move(*ident));
  }
  p.tradingName = field(el, "cac:PartyName/cbc:Name", seller ? "BT-28" : "BT-45");
  if (auto addr = find_first(doc, el, "cac:PostalAddress")) {
    p.address = seller ? address(*addr, {"BT-35", "BT-36", "BT-162", "BT-37", "BT-38", "BT-39", "BT-40"})
                       : address(*addr, {"BT-50", "BT-51", "BT-163", "BT-52", "BT-53", "BT-54", "BT-55"});
  }
  // A party may have several tax schemes. The one named VAT, in upper or lower case, gives the VAT
  // id; for the seller any other, also one without a scheme id, gives the tax registration. For
  // the buyer the others are ignored.
  for (NodeId scheme : find_all(doc, el, "cac:PartyTaxScheme")) {
    Text id;
    auto ids = find_path(doc, scheme, "cac:TaxScheme/cbc:ID");
    if (!ids.empty()) id = node_text(doc, ids.front());
    if (id && ascii_eq_ignore_case(*id, "VAT")) p.vatId = field(scheme, "cbc:CompanyID", seller ? "BT-31" : "BT-48");
    else if (seller) p.taxRegId = field(scheme, "cbc:CompanyID", "BT-32");
  }
  if (auto legal = find_first(doc, el, "cac:PartyLegalEntity")) {
    p.name = field(*legal, "cbc:RegistrationName", seller ? "BT-27" : "BT-44");
    if (auto company = find_first(doc, *legal, "cbc:CompanyID"))
      p.legalId = read_identifier(rec, doc, *company, seller ? "BT-30" : "BT-47");
    if (seller) p.legalInfo = field(*legal, "cbc:CompanyLegalForm", "BT-33");
  }
  // Needs tradingName from above. A party without a legal entity or registration name still gets a
  // name this way, and this copy adds no record of its own.
  if (!p.name) p.name = p.tradingName;
  if (auto contact = find_first(doc, el, "cac:Contact")) {
    p.contact.name = field(*contact, "cbc:Name", seller ? "BT-41" : "BT-56");
    p.contact.phone = field(*contact, "cbc:Telephone", seller ? "BT-42" : "BT-57");
    p.contact.email = field(*contact, "cbc:ElectronicMail", seller ? "BT-43" : "BT-58");
  }
  return p;
}

void Reader::payee(NodeId root) {
  auto el = find_first(doc, root, "cac:PayeeParty");
  if (!el) return;
  Party p;
  p.name = field(*el, "cac:PartyName/cbc:Name", "BT-59");
  for (NodeId id : find_path(doc, *el, "cac:PartyIdentification/cbc:ID")) {
    // A SEPA id in the payee's list is payment data, so it goes to inv.payment and not to the
    // payee's ids. Because it is stored here, payee() has to run before payment(), whose fallback
    // looks only when creditorId is still absent.
    if (attribute_value(doc, id, "schemeID") == "SEPA") {
      if (Text text = node_text(doc, id)) {
        push_field(rec, "BT-90", *text, doc, id);
        inv.payment.creditorId = std::move(text);
      }
    } else if (auto ident = read_identifier(rec, doc, id, "BT-60")) {
      p.ids.push_back(std::move(*ident));
    }
  }
  // Stored even when all fields are absent: the presence of the element alone makes inv.payee
  // present.
  p.legalId = identifier_at(*el, "cac:PartyLegalEntity/cbc:CompanyID", "BT-61");
  inv.payee = std::move(p);
}

void Reader::tax_representative(NodeId root) {
  auto el = find_first(doc, root, "cac:TaxRepresentativeParty");
  if (!el) return;
  Party p;
  p.name = field(*el, "cac:PartyName/cbc:Name", "BT-62");
  p.vatId = field(*el, "cac:PartyTaxScheme/cbc:CompanyID", "BT-63");
  if (auto addr = find_first(doc, *el, "cac:PostalAddress"))
    p.address = address(*addr, {"BT-64", "BT-65", "BT-164", "BT-66", "BT-67", "BT-68", "BT-69"});
  inv.taxRepresentative = std::move(p);
}

void Reader::delivery(NodeId root) {
  // Only the first delivery element is read. Without one, inv.delivery keeps the values it had.
  auto el = find_first(doc, root, "cac:Delivery");
  if (!el) return;
  Delivery& d = inv.delivery;
  d.date = field(*el, "cbc:ActualDeliveryDate", "BT-72");
  d.locationId = identifier_at(*el, "cac:DeliveryLocation/cbc:ID", "BT-71");
  auto addr = find_path(doc, *el, "cac:DeliveryLocation/cac:Address");
  if (!addr.empty())
    d.address = address(addr.front(), {"BT-75", "BT-76", "BT-165", "BT-77", "BT-78", "BT-79", "BT-80"});
  d.name = field(*el, "cac:DeliveryParty/cac:PartyName/cbc:Name", "BT-70");
}

// Each PaymentMeans element becomes one entry of its own, which may hold several credit transfers.
// The remittance text, the terms and the creditor id belong to the invoice as a whole and are
// stored beside the entries.
void Reader::payment(NodeId root) {
  Payment& pay = inv.payment;
  for (NodeId el : find_all(doc, root, "cac:PaymentMeans")) {
    PaymentMeans pm;
    // The code's node is looked up once because it gives two values: its text is the code, its
    // name attribute the description.
    if (auto code = find_first(doc, el, "cbc:PaymentMeansCode")) {
      pm.code = node_text(doc, *code);
      if (pm.code) push_field(rec, "BT-81", *pm.code, doc, *code);
      pm.text = attribute_value(doc, *code, "name");
    }
    // The first payment id found wins; once it is set, those of later payment means are not read.
    if (!pay.remittanceInfo) pay.remittanceInfo = field(el, "cbc:PaymentID", "BT-83");
    for (NodeId acc : find_all(doc, el, "cac:PayeeFinancialAccount")) {
      CreditTransfer t;
      t.iban = field(acc, "cbc:ID", "BT-84");
      t.accountName = field(acc, "cbc:Name", "BT-85");
      t.bic = field(acc, "cac:FinancialInstitutionBranch/cbc:ID", "BT-86");
      pm.transfers.push_back(std::move(t));
    }
    if (auto card = find_first(doc, el, "cac:CardAccount")) {
      pm.cardNumber = field(*card, "cbc:PrimaryAccountNumberID", "BT-87");
      pm.cardHolder = field(*card, "cbc:HolderName", "BT-88");
    }
    if (auto mandate = find_first(doc, el, "cac:PaymentMandate")) {
      pm.mandateId = field(*mandate, "cbc:ID", "BT-89");
      pm.debitedAccount = field(*mandate, "cac:PayerFinancialAccount/cbc:ID", "BT-91");
    }
    pay.means.push_back(std::move(pm));
  }

  for (NodeId note : find_path(doc, root, "cac:PaymentTerms/cbc:Note")) {
    if (Text text = node_text(doc, note)) {
      push_field(rec, "BT-20", *text, doc, note);
      pay.terms.push_back(std::move(*text));
    }
  }

  // An id taken from the payee has priority. Otherwise the seller's ids are searched for the SEPA
  // one that party() left out of the seller's list.
  if (!pay.creditorId) {
    for (NodeId id : find_path(doc, root, "cac:AccountingSupplierParty/cac:Party/cac:PartyIdentification/cbc:ID"))
      if (attribute_value(doc, id, "schemeID") == "SEPA") pay.creditorId = node_text(doc, id);
  }
}

AllowanceCharge Reader::allowance_charge(NodeId el, bool line_level) {
  AllowanceCharge ac;
  // Read before the table is used, because it decides the column of BT ids. Without an indicator
  // the element counts as an allowance.
  if (auto ind = find_first(doc, el, "cbc:ChargeIndicator")) {
    const Text t = node_text(doc, *ind);
    ac.isCharge = t && is_charge_indicator(*t);
  }
  // BT ids by row: document allowance, document charge, line allowance, line charge.
  struct Row {
    // Points to the member of AllowanceCharge the row fills, so one loop can assign all of them.
    Text AllowanceCharge::*member;
    std::string_view path;
    std::array<std::string_view, 4> bt;
    bool document_only;
  };
  static constexpr Row kRows[] = {
      {&AllowanceCharge::amount, "cbc:Amount", {"BT-92", "BT-99", "BT-136", "BT-141"}, false},
      {&AllowanceCharge::baseAmount, "cbc:BaseAmount", {"BT-93", "BT-100", "BT-137", "BT-142"}, false},
      {&AllowanceCharge::percent, "cbc:MultiplierFactorNumeric", {"BT-94", "BT-101", "BT-138", "BT-143"}, false},
      {&AllowanceCharge::vatCategory, "cac:TaxCategory/cbc:ID", {"BT-95", "BT-102", "", ""}, true},
      {&AllowanceCharge::vatRate, "cac:TaxCategory/cbc:Percent", {"BT-96", "BT-103", "", ""}, true},
      {&AllowanceCharge::reason, "cbc:AllowanceChargeReason", {"BT-97", "BT-104", "BT-139", "BT-144"}, false},
      {&AllowanceCharge::reasonCode, "cbc:AllowanceChargeReasonCode", {"BT-98", "BT-105", "BT-140", "BT-145"}, false},
  };
  // A charge on a line gives 2 + 1 = 3, so its amount is recorded as BT-141; an allowance on the
  // document gives 0 and BT-92.
  const std::size_t column = (line_level ? 2 : 0) + (ac.isCharge ? 1 : 0);
  for (const Row& row : kRows) {
    // The VAT rows have empty ids in the two line columns; skipping them here keeps an empty id
    // from reaching field().
    if (row.document_only && line_level) continue;
    ac.*row.member = field(el, row.path, row.bt[column]);
  }
  return ac;
}

void Reader::tax_totals(NodeId root) {
  const Text currency = inv.currency;
  for (NodeId total : find_all(doc, root, "cac:TaxTotal")) {
    if (auto amount = find_first(doc, total, "cbc:TaxAmount")) {
      Text t = node_text(doc, *amount);
      Text c = attribute_value(doc, *amount, "currencyID");
      // With document currency EUR and tax currency SEK, an amount in SEK is BT-111 and one in EUR
      // is BT-110. An amount without a currency, or with both currencies the same, counts as
      // BT-110.
      const bool in_tax_currency = inv.taxCurrency && c && (!currency || *c != *currency) && *c == *inv.taxCurrency;
      if (t) {
        push_field(rec, in_tax_currency ? "BT-111" : "BT-110", *t, doc, *amount);
        (in_tax_currency ? inv.totals.taxTotalTaxCurrency : inv.totals.taxTotal) = std::move(t);
      }
    }
    // The breakdown rows of every TaxTotal element are added to the same list, in the order they
    // are found.
    for (NodeId sub : find_all(doc, total, "cac:TaxSubtotal")) {
      VatBreakdown v;
      v.taxable = field(sub, "cbc:TaxableAmount", "BT-116");
      v.tax = field(sub, "cbc:TaxAmount", "BT-117");
      v.category = field(sub, "cac:TaxCategory/cbc:ID", "BT-118");
      v.rate = field(sub, "cac:TaxCategory/cbc:Percent", "BT-119");
      v.exemptionCode = field(sub, "cac:TaxCategory/cbc:TaxExemptionReasonCode", "BT-121");
      v.exemptionReason = field(sub, "cac:TaxCategory/cbc:TaxExemptionReason", "BT-120");
      inv.vat.push_back(std::move(v));
    }
  }
}

void Reader::monetary_totals(NodeId root) {
  auto el = find_first(doc, root, "cac:LegalMonetaryTotal");
  if (!el) return;
  // Filled member by member through a reference: the same struct already holds the tax totals from
  // tax_totals(), and assigning a fresh Totals would lose them.
  Totals& t = inv.totals;
  t.lineTotal = field(*el, "cbc:LineExtensionAmount", "BT-106");
  t.taxExclusive = field(*el, "cbc:TaxExclusiveAmount", "BT-109");
  t.taxInclusive = field(*el, "cbc:TaxInclusiveAmount", "BT-112");
  t.allowanceTotal = field(*el, "cbc:AllowanceTotalAmount", "BT-107");
  t.chargeTotal = field(*el, "cbc:ChargeTotalAmount", "BT-108");
  t.prepaid = field(*el, "cbc:PrepaidAmount", "BT-113");
  t.rounding = field(*el, "cbc:PayableRoundingAmount", "BT-114");
  t.payable = field(*el, "cbc:PayableAmount", "BT-115");
}

InvoiceLine Reader::line(NodeId el, const std::string& context, int depth) {
  InvoiceLine l;
  // Set before the first field is read, so that every record of this line names it, for example
  // "Position 2".
  rec.context = context;
  l.id = field(el, "cbc:ID", "BT-126");
  l.note = field(el, "cbc:Note", "BT-127");
  if (auto qty = find_first(doc, el, names.quantity)) {
    l.quantity = node_text(doc, *qty);
    if (l.quantity) push_field(rec, "BT-129", *l.quantity, doc, *qty);
    l.unit = attribute_value(doc, *qty, "unitCode");
  }
  l.netAmount = field(el, "cbc:LineExtensionAmount", "BT-131");
  l.accountingRef = field(el, "cbc:AccountingCost", "BT-133");
  if (auto period = find_first(doc, el, "cac:InvoicePeriod")) {
    l.period.start = field(*period, "cbc:StartDate", "BT-134");
    l.period.end = field(*period, "cbc:EndDate", "BT-135");
  }
  l.orderLineRef = field(el, "cac:OrderLineReference/cbc:LineID", "BT-132");
  l.objectId = field(el, "cac:DocumentReference/cbc:ID", "BT-128");
  // The true selects the line columns of BT ids and leaves out the VAT category and rate, which a
  // line takes from its item below.
  for (NodeId ac : find_all(doc, el, "cac:AllowanceCharge")) l.allowancesCharges.push_back(allowance_charge(ac, true));

  if (auto item = find_first(doc, el, "cac:Item")) {
    l.description = field(*item, "cbc:Description", "BT-154");
    l.name = field(*item, "cbc:Name", "BT-153");
    l.buyerItemId = field(*item, "cac:BuyersItemIdentification/cbc:ID", "BT-156");
    l.sellerItemId = field(*item, "cac:SellersItemIdentification/cbc:ID", "BT-155");
    l.standardId = identifier_at(*item, "cac:StandardItemIdentification/cbc:ID", "BT-157");
    l.originCountry = field(*item, "cac:OriginCountry/cbc:IdentificationCode", "BT-159");
    for (NodeId code : find_path(doc, *item, "cac:CommodityClassification/cbc:ItemClassificationCode")) {
      Text text = node_text(doc, code);
      if (!text) continue;
      push_field(rec, "BT-158", *text, doc, code);
      // The code's text and its listID attribute are kept together, so that the same code from two
      // lists stays distinguishable.
      l.classifications.push_back(Identifier{std::move(*text), attribute_value(doc, code, "listID")});
    }
    l.vatCategory = field(*item, "cac:ClassifiedTaxCategory/cbc:ID", "BT-151");
    l.vatRate = field(*item, "cac:ClassifiedTaxCategory/cbc:Percent", "BT-152");
    for (NodeId prop : find_all(doc, *item, "cac:AdditionalItemProperty")) {
      Text name = field(prop, "cbc:Name", "BT-160");
      Text value = field(prop, "cbc:Value", "BT-161");
      // A property with only a name or only a value is kept, with the missing half as an empty
      // string.
      l.attributes.push_back(ItemAttribute{name.value_or(""), value.value_or("")});
    }
  }

  if (auto price = find_first(doc, el, "cac:Price")) {
    l.netPrice = field(*price, "cbc:PriceAmount", "BT-146");
    if (auto base = find_first(doc, *price, "cbc:BaseQuantity")) {
      l.baseQuantity = node_text(doc, *base);
      if (l.baseQuantity) push_field(rec, "BT-149", *l.baseQuantity, doc, *base);
      l.baseUnit = attribute_value(doc, *base, "unitCode");
    }
    // Inside a price this element means the discount from the gross price, so it is read here with
    // BT-147 and BT-148 and not through allowance_charge(). Its base amount is the gross price.
    if (auto discount = find_first(doc, *price, "cac:AllowanceCharge")) {
      l.priceDiscount = field(*discount, "cbc:Amount", "BT-147");
      l.grossPrice = field(*discount, "cbc:BaseAmount", "BT-148");
    }
  }

  auto subs = find_all(doc, el, names.subLine);
  // Invoice lines start at depth 0, so sub-lines are read down to depth 32, and a line there loses
  // its own. The warning names that line, and it keeps all its other fields.
  if (!subs.empty() && depth >= kMaxSubLineDepth) {
    inv.parseWarnings.push_back(context + ": Unterpositionen tiefer als " + std::to_string(kMaxSubLineDepth) +
                                " Ebenen wurden nicht gelesen.");
    subs.clear();
  }
  std::size_t k = 0;
  // Numbers count from 1 under each parent: the first sub-line of "Position 2" is "Position 2.1",
  // and its second sub-line "Position 2.1.2".
  for (NodeId sub : subs) l.subLines.push_back(line(sub, context + "." + std::to_string(++k), depth + 1));
  // The sub-lines have set the context to their own; this returns it to the line just finished.
  rec.context = context;
  return l;
}

}  // namespace

void read_ubl(const Document& doc, NodeId root, Invoice& inv, FieldRecorder& rec) {
  // The name is compared without its namespace prefix. Any other root is read with the invoice
  // names.
  const bool credit_note = doc.local_name(root) == "CreditNote";
  Reader r{doc, rec, inv, credit_note ? kCreditNoteNames : kInvoiceNames};

  r.header(root);
  r.document_references(root);

  rec.context.reset();
  if (auto seller = find_path(doc, root, "cac:AccountingSupplierParty/cac:Party"); !seller.empty())
    inv.seller = r.party(seller.front(), true);
  if (auto buyer = find_path(doc, root, "cac:AccountingCustomerParty/cac:Party"); !buyer.empty())
    inv.buyer = r.party(buyer.front(), false);
  r.payee(root);
  r.tax_representative(root);
  r.delivery(root);

  // After payee(), whose creditor id must already be in place if there is one.
  r.payment(root);
  for (NodeId ac : find_all(doc, root, "cac:AllowanceCharge"))
    inv.allowancesCharges.push_back(r.allowance_charge(ac, false));
  r.tax_totals(root);
  r.monetary_totals(root);

  // The position in the document numbers the lines, not their cbc:ID, which may be absent or
  // repeated.
  std::size_t n = 0;
  for (NodeId el : find_all(doc, root, r.names.line))
    inv.lines.push_back(r.line(el, "Position " + std::to_string(++n), 0));
  // Otherwise whatever is recorded next would be attributed to the last line.
  rec.context.reset();
}

}  // namespace lr
