/*
 * Reads the invoice lines of a CII transaction and arranges them as a tree of lines and sub-lines.
 * Each line item is first read into a flat record, section by section, in document order. The
 * nesting step then resolves parent ids over indices into that flat list, and only after all lines
 * are placed are the records moved into their final tree. Parent lookup sees just the lines placed
 * earlier, which rules out cycles, and the depth limit keeps the recursive build bounded. Lines
 * that would lie too deep are kept at the top level and reported in one warning.
 */
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/cii/cii_blocks.h"

namespace lr {
namespace {

void read_line_document(const Document& doc, NodeId el, FieldRecorder& rec, InvoiceLine& line) {
  line.id = read_bt_field(rec, doc, el, "ram:LineID", "BT-126");
  if (auto p = find_first(doc, el, "ram:ParentLineID")) line.parentLineId = node_text(doc, *p);
  if (auto s = find_first(doc, el, "ram:LineStatusReasonCode")) line.statusReason = node_text(doc, *s);
  // All note contents become one BT-127 value, joined by line breaks. Elements without text are
  // skipped and leave no blank line behind.
  std::string note;
  auto contents = find_path(doc, el, "ram:IncludedNote/ram:Content");
  for (NodeId c : contents) {
    Text t = node_text(doc, c);
    if (!t) continue;
    if (!note.empty()) note += '\n';
    note += *t;
  }
  if (!note.empty()) {
    // The joined note is recorded at the first Content element, even if that one had no text
    // itself. A non-empty note implies that contents has a first entry.
    push_field(rec, "BT-127", note, doc, contents.front());
    line.note = std::move(note);
  }
}

void read_product(const Document& doc, NodeId el, FieldRecorder& rec, InvoiceLine& line) {
  if (auto g = find_first(doc, el, "ram:GlobalID")) line.standardId = read_identifier(rec, doc, *g, "BT-157");
  line.sellerItemId = read_bt_field(rec, doc, el, "ram:SellerAssignedID", "BT-155");
  line.buyerItemId = read_bt_field(rec, doc, el, "ram:BuyerAssignedID", "BT-156");
  line.name = read_bt_field(rec, doc, el, "ram:Name", "BT-153");
  line.description = read_bt_field(rec, doc, el, "ram:Description", "BT-154");
  for (NodeId ch : find_all(doc, el, "ram:ApplicableProductCharacteristic")) {
    Text name = read_bt_field(rec, doc, ch, "ram:Description", "BT-160");
    Text value = read_bt_field(rec, doc, ch, "ram:Value", "BT-161");
    // A characteristic with a missing name or value is still kept, with an empty string in the
    // gap, so name and value stay paired.
    line.attributes.push_back(ItemAttribute{name.value_or(""), value.value_or("")});
  }
  for (NodeId code : find_path(doc, el, "ram:DesignatedProductClassification/ram:ClassCode")) {
    Text t = node_text(doc, code);
    if (!t) continue;
    // The text is recorded before the next statement moves it into the classification.
    push_field(rec, "BT-158", *t, doc, code);
    line.classifications.push_back(Identifier{std::move(*t), attribute_value(doc, code, "listID")});
  }
  line.originCountry = read_bt_field(rec, doc, el, "ram:OriginTradeCountry/ram:ID", "BT-159");
}

void read_line_agreement(const Document& doc, NodeId el, FieldRecorder& rec, InvoiceLine& line) {
  line.orderLineRef = read_bt_field(rec, doc, el, "ram:BuyerOrderReferencedDocument/ram:LineID", "BT-132");
  if (auto gross = find_first(doc, el, "ram:GrossPriceProductTradePrice")) {
    line.grossPrice = read_bt_field(rec, doc, *gross, "ram:ChargeAmount", "BT-148");
    for (NodeId ac : find_all(doc, *gross, "ram:AppliedTradeAllowanceCharge")) {
      auto ind = find_path(doc, ac, "ram:ChargeIndicator/udt:Indicator");
      Text indicator = ind.empty() ? std::nullopt : node_text(doc, ind.front());
      // Charges on the gross price are passed over; an entry without an indicator counts as a
      // discount.
      if (indicator && is_charge_indicator(*indicator)) continue;
      // The first discount with a readable amount wins. Later ones are neither read nor recorded,
      // while an entry without an amount lets the next one try.
      if (!line.priceDiscount) line.priceDiscount = read_bt_field(rec, doc, ac, "ram:ActualAmount", "BT-147");
    }
    // The gross price's base quantity is only provisional and is not recorded. With 1 here and 100
    // on the net price, the line ends up with 100; without a net quantity it keeps 1.
    if (auto q = find_first(doc, *gross, "ram:BasisQuantity")) {
      line.baseQuantity = node_text(doc, *q);
      line.baseUnit = attribute_value(doc, *q, "unitCode");
    }
  }
  if (auto net = find_first(doc, el, "ram:NetPriceProductTradePrice")) {
    line.netPrice = read_bt_field(rec, doc, *net, "ram:ChargeAmount", "BT-146");
    if (auto q = find_first(doc, *net, "ram:BasisQuantity")) {
      // Quantity and unit are replaced together, and only if the net element has text, so a blank
      // one leaves the gross pair intact.
      if (Text t = node_text(doc, *q)) {
        push_field(rec, "BT-149", *t, doc, *q);
        line.baseQuantity = std::move(t);
        line.baseUnit = attribute_value(doc, *q, "unitCode");
      }
    }
  }
}

void read_line_settlement(const Document& doc, NodeId el, FieldRecorder& rec, InvoiceLine& line) {
  if (auto tax = find_first(doc, el, "ram:ApplicableTradeTax")) {
    line.vatCategory = read_bt_field(rec, doc, *tax, "ram:CategoryCode", "BT-151");
    line.vatRate = read_bt_field(rec, doc, *tax, "ram:RateApplicablePercent|ram:ApplicablePercent", "BT-152");
  }
  if (auto period = find_first(doc, el, "ram:BillingSpecifiedPeriod")) {
    line.period.start = read_cii_date(rec, doc, *period, "ram:StartDateTime/udt:DateTimeString", "BT-134");
    line.period.end = read_cii_date(rec, doc, *period, "ram:EndDateTime/udt:DateTimeString", "BT-135");
  }
  for (NodeId ac : find_all(doc, el, "ram:SpecifiedTradeAllowanceCharge"))
    line.allowancesCharges.push_back(read_cii_allowance_charge(doc, ac, rec, CiiLevel::Line));
  if (auto sum = find_first(
          doc, el, "ram:SpecifiedTradeSettlementLineMonetarySummation|ram:SpecifiedTradeSettlementMonetarySummation"))
    line.netAmount = read_bt_field(rec, doc, *sum, "ram:LineTotalAmount", "BT-131");
  // Only references of type 130 are considered, and if there are several the last one read sets
  // objectId.
  for (NodeId ref : find_all(doc, el, "ram:AdditionalReferencedDocument")) {
    auto code = find_first(doc, ref, "ram:TypeCode");
    if (code && node_text(doc, *code) == "130")
      line.objectId = read_bt_field(rec, doc, ref, "ram:IssuerAssignedID|ram:ID", "BT-128");
  }
  line.accountingRef = read_bt_field(rec, doc, el, "ram:ReceivableSpecifiedTradeAccountingAccount/ram:ID", "BT-133");
}

InvoiceLine read_line(const Document& doc, NodeId item, FieldRecorder& rec) {
  InvoiceLine line;
  if (auto d = find_first(doc, item, "ram:AssociatedDocumentLineDocument")) read_line_document(doc, *d, rec, line);
  if (auto p = find_first(doc, item, "ram:SpecifiedTradeProduct")) read_product(doc, *p, rec, line);
  if (auto a = find_first(doc, item, "ram:SpecifiedLineTradeAgreement|ram:SpecifiedSupplyChainTradeAgreement"))
    read_line_agreement(doc, *a, rec, line);
  if (auto d = find_first(doc, item, "ram:SpecifiedLineTradeDelivery|ram:SpecifiedSupplyChainTradeDelivery")) {
    if (auto q = find_first(doc, *d, "ram:BilledQuantity")) {
      if (Text t = node_text(doc, *q)) {
        push_field(rec, "BT-129", *t, doc, *q);
        line.quantity = std::move(t);
      }
      // The unit is taken even when the quantity has no text.
      line.unit = attribute_value(doc, *q, "unitCode");
    }
  }
  if (auto s = find_first(doc, item, "ram:SpecifiedLineTradeSettlement|ram:SpecifiedSupplyChainTradeSettlement"))
    read_line_settlement(doc, *s, rec, line);
  return line;
}

// The nesting runs over indices into the document-order list; the nested
// records are only built at the end, so no reference is held into a vector
// that still grows.
struct Node {
  std::uint32_t parent;  // kTop for a top-level line
  std::uint32_t slot;    // position in the parent's list
  std::uint32_t depth;   // 0 at the top level
  std::vector<std::uint32_t> children;
};
// Doubles as the "no parent" mark, so it must stay outside the range of real line indices.
constexpr std::uint32_t kTop = 0xFFFFFFFFu;

// Positions from the top level down to the node.
void path_of(const std::vector<Node>& nodes, std::uint32_t n, std::vector<std::uint32_t>& out) {
  // A node at depth d has d + 1 positions. The third sub-line of the first top-level line yields
  // {0, 2}.
  out.assign(nodes[n].depth + 1, 0);
  // Walks upwards but writes by depth, so the result reads from the top down. The test for kTop
  // comes after the write because the top-level position is needed as well.
  for (std::uint32_t i = n;; i = nodes[i].parent) {
    out[nodes[i].depth] = nodes[i].slot;
    if (nodes[i].parent == kTop) break;
  }
}

// True when a parent search finds a before b: a list's own lines come before
// anything below them, and the sub-lists are searched in the order of their lines.
bool found_first(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // {5} comes before {0, 2} because it ends first, at level 0. {0, 3} comes before {1, 0} because
  // neither ends there and 0 < 1. The paths must belong to different nodes of one tree, which
  // guarantees that a level decides.
  for (std::size_t level = 0;; ++level) {
    bool aEnds = a.size() == level + 1, bEnds = b.size() == level + 1;
    if (aEnds && bEnds) return a[level] < b[level];
    if (aEnds != bEnds) return aEnds;
    if (a[level] != b[level]) return a[level] < b[level];
  }
}

// Moves the record out of lines, so a node may be built only once. That holds because each index
// is put into exactly one list, either top or one parent's children.
InvoiceLine build(std::vector<InvoiceLine>& lines, const std::vector<Node>& nodes, std::uint32_t n) {
  InvoiceLine line = std::move(lines[n]);
  line.subLines.reserve(nodes[n].children.size());
  for (std::uint32_t c : nodes[n].children) line.subLines.push_back(build(lines, nodes, c));  // depth is bounded
  return line;
}

}  // namespace

std::vector<InvoiceLine> nest_cii_lines(std::vector<InvoiceLine> lines, std::vector<std::string>& warnings) {
  bool nested = false;
  for (const auto& l : lines) nested = nested || l.parentLineId.has_value();
  // Without any parent id the list is already final and is returned in document order.
  if (!nested) return lines;

  std::vector<Node> nodes(lines.size());
  std::vector<std::uint32_t> top;
  // Best parent candidate per line id among the lines placed so far. Placed
  // lines never move, so the best one only changes when a better one is placed.
  std::unordered_map<std::string_view, std::uint32_t> best;
  std::vector<std::uint32_t> pa, pb;
  std::size_t tooDeep = 0;
  std::uint32_t firstTooDeep = 0;

  for (std::uint32_t i = 0; i < lines.size(); ++i) {
    std::uint32_t parent = kTop;
    if (const Text& pid = lines[i].parentLineId) {
      auto it = best.find(*pid);
      if (it != best.end()) {
        // A parent at depth 31 can still take a child at depth 32; under a parent at depth 32 the
        // child would reach 33 and goes to the top level instead.
        if (nodes[it->second].depth + 1 <= kMaxCiiSubLineDepth) {
          parent = it->second;
        } else if (tooDeep++ == 0) {
          firstTooDeep = i;
        }
      }
    }
    // Holding references into nodes is possible because the vector got its full size before the
    // loop and does not grow.
    Node& node = nodes[i];
    node.parent = parent;
    std::vector<std::uint32_t>& list = parent == kTop ? top : nodes[parent].children;
    // The slot is the list size before the line is appended, which is the position it is about to
    // take.
    node.slot = static_cast<std::uint32_t>(list.size());
    node.depth = parent == kTop ? 0 : nodes[parent].depth + 1;
    list.push_back(i);
    // Registered only after the line's own parent lookup, so a line that names itself finds at
    // most an earlier line with the same id. The map key views the string inside lines, so lines
    // must not be resized or moved from until the loop is done.
    if (const Text& id = lines[i].id) {
      auto [it, added] = best.try_emplace(*id, i);
      // For a repeated id the line a search would find first wins, not the one read first. If "A"
      // sits at {0, 0} and another "A" arrives at {1}, the new one takes over for the lines that
      // follow. Lines already placed under the old one stay there.
      if (!added) {
        path_of(nodes, i, pa);
        path_of(nodes, it->second, pb);
        if (found_first(pa, pb)) it->second = i;
      }
    }
  }
  if (tooDeep)
    warnings.push_back(std::to_string(tooDeep) + " Unterpositionen wären tiefer als " +
                       std::to_string(kMaxCiiSubLineDepth) +
                       " Ebenen verschachtelt und stehen daher auf oberster Ebene (erste: Position " +
                       std::to_string(firstTooDeep + 1) + ").");

  std::vector<InvoiceLine> out;
  out.reserve(top.size());
  for (std::uint32_t t : top) out.push_back(build(lines, nodes, t));
  return out;
}

void read_cii_lines(const Document& doc, NodeId tx, FieldRecorder& rec, Invoice& inv) {
  std::vector<InvoiceLine> lines;
  std::size_t n = 0;
  for (NodeId item : find_all(doc, tx, "ram:IncludedSupplyChainTradeLineItem")) {
    // Counts from 1 in document order, the same numbering the nesting warning uses.
    rec.context = "Position " + std::to_string(++n);
    lines.push_back(read_line(doc, item, rec));
  }
  // Cleared so that the last line's position does not remain set on the recorder after the loop.
  rec.context.reset();
  inv.lines = nest_cii_lines(std::move(lines), inv.parseWarnings);
}

}  // namespace lr
