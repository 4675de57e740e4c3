/*
 * Fills the invoice model from the root of a CII document, taking header data first and then the
 * agreement, delivery, settlement and line sections of the trade transaction. Paths name both
 * element spellings where they differ, so one pass serves both syntax variants. Sections that are
 * absent are skipped and their model fields stay as they were; only a missing transaction adds a
 * warning here and ends the reading. Parties, addresses and dates go through the shared block
 * readers, while the functions here mainly decide which element feeds which field.
 */
#include "core/cii/cii_reader.h"

#include <string>

#include "core/cii/cii_blocks.h"
#include "core/model/attachment.h"

namespace lr {
namespace {

// Texts of every element the path reaches, blanks skipped, one per line; the
// first element reached is where the joined text is recorded.
std::pair<std::string, std::optional<NodeId>> joined_texts(const Document& doc, NodeId node, std::string_view path) {
  std::string joined;
  auto found = find_path(doc, node, path);
  for (NodeId n : found) {
    Text t = node_text(doc, n);
    if (!t) continue;
    if (!joined.empty()) joined += '\n';
    joined += *t;
  }
  // The node is empty only if the path reached nothing. The text can be empty although a node is
  // returned, when none of the elements has text.
  if (found.empty()) return {std::move(joined), std::nullopt};
  return {std::move(joined), found.front()};
}

void read_header(const Document& doc, NodeId root, FieldRecorder& rec, Invoice& inv) {
  if (auto ctx = find_first(doc, root, "rsm:ExchangedDocumentContext|rsm:SpecifiedExchangedDocumentContext")) {
    inv.format.businessProcess =
        read_bt_field(rec, doc, *ctx, "ram:BusinessProcessSpecifiedDocumentContextParameter/ram:ID", "BT-23");
    inv.format.customizationId =
        read_bt_field(rec, doc, *ctx, "ram:GuidelineSpecifiedDocumentContextParameter/ram:ID", "BT-24");
    // Reads the same element as the line before but through raw_text_at, so the model keeps both
    // results side by side.
    inv.format.customizationIdRaw = raw_text_at(doc, *ctx, "ram:GuidelineSpecifiedDocumentContextParameter/ram:ID");
  }
  auto hd = find_first(doc, root, "rsm:ExchangedDocument|rsm:HeaderExchangedDocument");
  // Only the header fields are given up here; the caller goes on to the trade transaction.
  if (!hd) return;
  inv.number = read_bt_field(rec, doc, *hd, "ram:ID", "BT-1");
  inv.typeCode = read_bt_field(rec, doc, *hd, "ram:TypeCode", "BT-3");
  inv.issueDate = read_cii_date(rec, doc, *hd, "ram:IssueDateTime/udt:DateTimeString", "BT-2");
  for (NodeId note : find_all(doc, *hd, "ram:IncludedNote")) {
    auto [text, first] = joined_texts(doc, note, "ram:Content");
    // A note without content is dropped together with its subject code. Past this check the node
    // is set, because non-empty text must have come from an element.
    if (text.empty()) continue;
    // Recorded before the text is moved into the note, and ahead of the subject code, so BT-22
    // precedes BT-21 in the recorder.
    push_field(rec, "BT-22", text, doc, *first);
    Text subject = read_bt_field(rec, doc, note, "ram:SubjectCode", "BT-21");
    inv.notes.push_back(InvoiceNote{std::move(subject), std::move(text)});
  }
}

// The type code routes a reference to one of three places: 50 sets the tender reference, 130 the
// invoiced object, and the rest become attachments. The first two are single fields, so a repeated
// reference of the same type overwrites the earlier value.
void read_additional_document(const Document& doc, NodeId ref, FieldRecorder& rec, Invoice& inv) {
  static constexpr std::string_view kId = "ram:IssuerAssignedID|ram:ID";
  Text type;
  if (auto code = find_first(doc, ref, "ram:TypeCode")) type = node_text(doc, *code);
  if (type == "50") {
    inv.tenderRef = read_bt_field(rec, doc, ref, kId, "BT-17");
    return;
  }
  if (type == "130") {
    inv.invoicedObject = read_bt_field(rec, doc, ref, kId, "BT-18");
    return;
  }
  // Also reached when the type code is missing, since an empty Text equals neither "50" nor "130".
  InvoiceAttachment att;
  att.id = read_bt_field(rec, doc, ref, kId, "BT-122");
  att.description = read_bt_field(rec, doc, ref, "ram:Name", "BT-123");
  att.uri = read_bt_field(rec, doc, ref, "ram:URIID", "BT-124");
  // A reference without embedded content still becomes an attachment with its id, description and
  // URI. MIME type and file name are set before read_attachment receives the record.
  if (auto content = find_first(doc, ref, "ram:AttachmentBinaryObject")) {
    att.mime = attribute_value(doc, *content, "mimeCode");
    att.filename = attribute_value(doc, *content, "filename");
    read_attachment(inv, att, doc, *content, rec);
  }
  // Has to come last, as att is moved from and takes no further values.
  inv.attachments.push_back(std::move(att));
}

void read_agreement(const Document& doc, NodeId ag, FieldRecorder& rec, Invoice& inv) {
  inv.buyerReference = read_bt_field(rec, doc, ag, "ram:BuyerReference", "BT-10");
  if (auto p = find_first(doc, ag, "ram:SellerTradeParty"))
    inv.seller = read_cii_party(doc, *p, rec, CiiPartyRole::Seller);
  if (auto p = find_first(doc, ag, "ram:BuyerTradeParty"))
    inv.buyer = read_cii_party(doc, *p, rec, CiiPartyRole::Buyer);
  if (auto p = find_first(doc, ag, "ram:SellerTaxRepresentativeTradeParty"))
    inv.taxRepresentative = read_cii_party(doc, *p, rec, CiiPartyRole::TaxRepresentative);
  inv.salesOrderRef =
      read_bt_field(rec, doc, ag, "ram:SellerOrderReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-14");
  inv.orderRef = read_bt_field(rec, doc, ag, "ram:BuyerOrderReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-13");
  inv.contractRef = read_bt_field(rec, doc, ag, "ram:ContractReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-12");
  inv.projectRef = read_bt_field(rec, doc, ag, "ram:SpecifiedProcuringProject/ram:ID", "BT-11");
  for (NodeId ref : find_all(doc, ag, "ram:AdditionalReferencedDocument")) read_additional_document(doc, ref, rec, inv);
}

void read_delivery(const Document& doc, NodeId dl, FieldRecorder& rec, Invoice& inv) {
  if (auto ship = find_first(doc, dl, "ram:ShipToTradeParty")) {
    inv.delivery.name = read_bt_field(rec, doc, *ship, "ram:Name", "BT-70");
    std::optional<Identifier> location;
    if (auto g = find_first(doc, *ship, "ram:GlobalID")) location = read_identifier(rec, doc, *g, "BT-71");
    // ram:ID is consulted only if there is no GlobalID or it yields no identifier, so a delivery
    // location gets a single id even when both elements are given.
    if (!location)
      if (auto id = find_first(doc, *ship, "ram:ID")) location = read_identifier(rec, doc, *id, "BT-71");
    inv.delivery.locationId = std::move(location);
    if (auto address = find_first(doc, *ship, "ram:PostalTradeAddress"))
      inv.delivery.address = read_cii_address(doc, *address, rec, kDeliveryAddressBts);
  }
  // Read from the delivery section itself, so the date and the two advice references do not depend
  // on a ship-to party being present.
  inv.delivery.date = read_cii_date(
      rec, doc, dl, "ram:ActualDeliverySupplyChainEvent/ram:OccurrenceDateTime/udt:DateTimeString", "BT-72");
  inv.despatchAdviceRef =
      read_bt_field(rec, doc, dl, "ram:DespatchAdviceReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-16");
  inv.receivingAdviceRef =
      read_bt_field(rec, doc, dl, "ram:ReceivingAdviceReferencedDocument/ram:IssuerAssignedID|ram:ID", "BT-15");
}

}  // namespace

void read_cii(const Document& doc, NodeId root, Invoice& inv, FieldRecorder& rec) {
  read_header(doc, root, rec, inv);
  auto tx = find_first(doc, root, "rsm:SupplyChainTradeTransaction|rsm:SpecifiedSupplyChainTradeTransaction");
  // Header data read above stays in the invoice; just the warning is added.
  if (!tx) {
    inv.parseWarnings.push_back("SupplyChainTradeTransaction fehlt – keine Handelsdaten vorhanden.");
    return;
  }
  if (auto ag = find_first(doc, *tx, "ram:ApplicableHeaderTradeAgreement|ram:ApplicableSupplyChainTradeAgreement"))
    read_agreement(doc, *ag, rec, inv);
  if (auto dl = find_first(doc, *tx, "ram:ApplicableHeaderTradeDelivery|ram:ApplicableSupplyChainTradeDelivery"))
    read_delivery(doc, *dl, rec, inv);
  if (auto st = find_first(doc, *tx, "ram:ApplicableHeaderTradeSettlement|ram:ApplicableSupplyChainTradeSettlement"))
    read_cii_settlement(doc, *st, rec, inv);
  // The line items are children of the transaction itself, so they are read even if all three
  // header sections are absent.
  read_cii_lines(doc, *tx, rec, inv);
}

}  // namespace lr
