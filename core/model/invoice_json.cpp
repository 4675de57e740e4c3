/*
 * Builds the JSON tree for an invoice by calling one to_json overload per record type, from the
 * invoice down to single identifiers. Optional strings, string lists, record lists and optional
 * records each go through a small helper, which keeps the null and empty-array conventions the
 * same throughout. No state is kept between calls and the model is only read. Invoice lines are
 * the exception to plain nested calls: their sub-lines are filled in from a work list, so nesting
 * in the document does not use up the call stack.
 */
#include "core/model/invoice_json.h"

#include <utility>
#include <vector>

#include "core/model/lines.h"

namespace lr {
namespace {

using nlohmann::json;

// Only an absent value becomes null; a string that is present but empty would be written as "".
// Both branches name json because the conditional operator needs one common type.
json text(const Text& value) { return value ? json(*value) : json(nullptr); }

// Starting from json::array() matters for empty input: a default json value is null, while this
// gives [].
json texts(const std::vector<std::string>& values) {
  json out = json::array();
  for (const std::string& v : values) out.push_back(v);
  return out;
}

// Works for any model type with a to_json overload in this namespace. The order of the vector is
// kept, and an empty vector gives [], not null.
template <class T>
json records(const std::vector<T>& values) {
  json out = json::array();
  for (const T& v : values) out.push_back(to_json(v));
  return out;
}

// Null means the record is absent. A record that is present but has no filled fields still becomes
// an object, for example a payee whose members are null or empty arrays.
template <class T>
json optional_record(const std::optional<T>& value) {
  return value ? to_json(*value) : json(nullptr);
}

// Every member of a line except the content of its sub-lines: "subLines" gets
// `slots` null entries, filled by the caller. The array is never resized
// afterwards, so pointers to the entries stay valid while they are filled.
json line_shell(const InvoiceLine& l, std::size_t slots) {
  json o = json::object();
  o["id"] = text(l.id);
  o["note"] = text(l.note);
  o["objectId"] = text(l.objectId);
  o["quantity"] = text(l.quantity);
  o["unit"] = text(l.unit);
  o["netAmount"] = text(l.netAmount);
  o["orderLineRef"] = text(l.orderLineRef);
  o["accountingRef"] = text(l.accountingRef);
  o["period"] = to_json(l.period);
  o["allowancesCharges"] = records(l.allowancesCharges);
  o["netPrice"] = text(l.netPrice);
  o["priceDiscount"] = text(l.priceDiscount);
  o["grossPrice"] = text(l.grossPrice);
  o["baseQuantity"] = text(l.baseQuantity);
  o["baseUnit"] = text(l.baseUnit);
  o["vatCategory"] = text(l.vatCategory);
  o["vatRate"] = text(l.vatRate);
  o["name"] = text(l.name);
  o["description"] = text(l.description);
  o["sellerItemId"] = text(l.sellerItemId);
  o["buyerItemId"] = text(l.buyerItemId);
  o["standardId"] = optional_record(l.standardId);
  o["classifications"] = records(l.classifications);
  o["originCountry"] = text(l.originCountry);
  o["attributes"] = records(l.attributes);
  o["statusReason"] = text(l.statusReason);
  // array_t(slots) is a vector of that many default json values, so 3 slots give [null, null,
  // null] and 0 slots give []. A line without sub-lines therefore needs no further filling.
  o["subLines"] = json(json::array_t(slots));
  return o;
}

}  // namespace

nlohmann::json to_json(const InvoiceFormat& f) {
  json o = json::object();
  // Syntax and standard are written as their table texts, such as "UBL", not as enum numbers.
  // Reordering the enums leaves the JSON unchanged, rewording a table entry does not.
  o["syntax"] = to_text(f.syntax);
  o["document"] = f.document;
  o["standard"] = to_text(f.standard);
  o["version"] = text(f.version);
  o["profile"] = text(f.profile);
  o["customizationId"] = text(f.customizationId);
  o["businessProcess"] = text(f.businessProcess);
  o["rootNamespace"] = f.rootNamespace;
  o["label"] = f.label;
  o["einvoiceCapable"] = f.einvoiceCapable;
  o["extension"] = f.extension;
  return o;
}

nlohmann::json to_json(const InvoiceNote& n) {
  json o = json::object();
  o["subject"] = text(n.subject);
  o["text"] = n.text;
  return o;
}

nlohmann::json to_json(const PrecedingInvoice& p) {
  json o = json::object();
  o["id"] = p.id;
  o["date"] = text(p.date);
  return o;
}

nlohmann::json to_json(const Identifier& id) {
  json o = json::object();
  o["value"] = id.value;
  if (id.scheme) o["scheme"] = *id.scheme;
  return o;
}

nlohmann::json to_json(const Address& a) {
  json o = json::object();
  o["line1"] = text(a.line1);
  o["line2"] = text(a.line2);
  o["line3"] = text(a.line3);
  o["city"] = text(a.city);
  o["postcode"] = text(a.postcode);
  o["subdivision"] = text(a.subdivision);
  o["country"] = text(a.country);
  return o;
}

nlohmann::json to_json(const Contact& c) {
  json o = json::object();
  o["name"] = text(c.name);
  o["phone"] = text(c.phone);
  o["email"] = text(c.email);
  return o;
}

nlohmann::json to_json(const Party& p) {
  json o = json::object();
  o["name"] = text(p.name);
  o["tradingName"] = text(p.tradingName);
  o["ids"] = records(p.ids);
  o["legalId"] = optional_record(p.legalId);
  o["vatId"] = text(p.vatId);
  o["taxRegId"] = text(p.taxRegId);
  o["legalInfo"] = text(p.legalInfo);
  o["endpoint"] = optional_record(p.endpoint);
  // Address and contact are plain members of the party, so they are always written as objects,
  // even when each field inside is null. legalId and endpoint are optional and become null as a
  // whole.
  o["address"] = to_json(p.address);
  o["contact"] = to_json(p.contact);
  return o;
}

nlohmann::json to_json(const Period& p) {
  json o = json::object();
  o["start"] = text(p.start);
  o["end"] = text(p.end);
  return o;
}

nlohmann::json to_json(const Delivery& d) {
  json o = json::object();
  o["name"] = text(d.name);
  o["locationId"] = optional_record(d.locationId);
  o["date"] = text(d.date);
  o["address"] = to_json(d.address);
  return o;
}

nlohmann::json to_json(const CreditTransfer& t) {
  json o = json::object();
  o["iban"] = text(t.iban);
  o["accountName"] = text(t.accountName);
  o["bic"] = text(t.bic);
  return o;
}

nlohmann::json to_json(const PaymentMeans& m) {
  json o = json::object();
  o["code"] = text(m.code);
  o["text"] = text(m.text);
  o["transfers"] = records(m.transfers);
  o["cardNumber"] = text(m.cardNumber);
  o["cardHolder"] = text(m.cardHolder);
  o["mandateId"] = text(m.mandateId);
  o["debitedAccount"] = text(m.debitedAccount);
  return o;
}

nlohmann::json to_json(const Payment& p) {
  json o = json::object();
  o["means"] = records(p.means);
  o["remittanceInfo"] = text(p.remittanceInfo);
  o["creditorId"] = text(p.creditorId);
  o["terms"] = texts(p.terms);
  o["dueDate"] = text(p.dueDate);
  return o;
}

nlohmann::json to_json(const AllowanceCharge& ac) {
  json o = json::object();
  // Allowances and charges share one array, both for the invoice and for a line, so this flag is
  // what tells a consumer which of the two an entry is.
  o["isCharge"] = ac.isCharge;
  o["amount"] = text(ac.amount);
  o["baseAmount"] = text(ac.baseAmount);
  o["percent"] = text(ac.percent);
  o["vatCategory"] = text(ac.vatCategory);
  o["vatRate"] = text(ac.vatRate);
  o["reason"] = text(ac.reason);
  o["reasonCode"] = text(ac.reasonCode);
  return o;
}

// Amounts stay strings exactly as the model holds them: "100.50" is written as "100.50", not as
// the number 100.5. Turning them into JSON numbers would lose trailing zeros and expose them to
// binary rounding.
nlohmann::json to_json(const Totals& t) {
  json o = json::object();
  o["lineTotal"] = text(t.lineTotal);
  o["allowanceTotal"] = text(t.allowanceTotal);
  o["chargeTotal"] = text(t.chargeTotal);
  o["taxExclusive"] = text(t.taxExclusive);
  o["taxTotal"] = text(t.taxTotal);
  o["taxTotalTaxCurrency"] = text(t.taxTotalTaxCurrency);
  o["taxInclusive"] = text(t.taxInclusive);
  o["prepaid"] = text(t.prepaid);
  o["rounding"] = text(t.rounding);
  o["payable"] = text(t.payable);
  return o;
}

nlohmann::json to_json(const VatBreakdown& v) {
  json o = json::object();
  o["taxable"] = text(v.taxable);
  o["tax"] = text(v.tax);
  o["category"] = text(v.category);
  o["rate"] = text(v.rate);
  o["exemptionReason"] = text(v.exemptionReason);
  o["exemptionCode"] = text(v.exemptionCode);
  return o;
}

nlohmann::json to_json(const InvoiceAttachment& a) {
  json o = json::object();
  o["id"] = text(a.id);
  o["description"] = text(a.description);
  o["uri"] = text(a.uri);
  o["filename"] = text(a.filename);
  o["mime"] = text(a.mime);
  // The size is the one optional number in the model, so text() does not fit. A known size of 0 is
  // written as 0, and null means no size was recorded.
  o["size"] = a.size ? json(*a.size) : json(nullptr);
  o["sha256"] = text(a.sha256);
  o["hasContent"] = a.hasContent;
  return o;
}

nlohmann::json to_json(const ItemAttribute& a) {
  json o = json::object();
  o["name"] = a.name;
  o["value"] = a.value;
  return o;
}

nlohmann::json to_json(const BtField& f) {
  json o = json::object();
  o["bt"] = f.bt;
  o["label"] = f.label;
  o["value"] = f.value;
  o["path"] = f.path;
  if (f.context) o["context"] = *f.context;
  return o;
}

// The given line has depth 0 and each nested level adds one. A line below kMaxJsonSubLineDepth
// gets a nested array; a line at that depth gets all its descendants in one flat array. In a chain
// reaching depth 66, the line at depth 64 thus lists those at depths 65 and 66 side by side.
// Entries are taken from the back of the list, but each result goes into its own indexed slot, so
// document order is kept.
nlohmann::json to_json(const InvoiceLine& line) {
  // Explicit work list instead of recursion: each entry is a model line whose
  // shell is in place and whose "subLines" entries still need filling.
  struct Pending {
    const InvoiceLine* source;
    // Points at root or into the parent's "subLines" array. That array must not grow or shrink
    // while such an entry is pending, or the pointer would dangle.
    json* target;
    std::size_t depth;
  };
  json root = line_shell(line, line.subLines.size());
  std::vector<Pending> pending{{&line, &root, 0}};
  while (!pending.empty()) {
    // Copied, not referenced, because pop_back destroys the element and the push_back below may
    // reallocate the list.
    const Pending p = pending.back();
    pending.pop_back();
    auto& slots = (*p.target)["subLines"].get_ref<json::array_t&>();
    if (p.depth >= kMaxJsonSubLineDepth) {
      std::vector<const InvoiceLine*> all = flatten_lines(p.source->subLines);
      // line_shell reserved slots for direct children only, so the array is resized to hold every
      // descendant. This is allowed here because no pending entry points into this array and none
      // is added for it.
      slots.resize(all.size());
      for (std::size_t i = 0; i < all.size(); ++i) slots[i] = line_shell(*all[i], 0);
      continue;
    }
    for (std::size_t i = 0; i < p.source->subLines.size(); ++i) {
      const InvoiceLine& sub = p.source->subLines[i];
      slots[i] = line_shell(sub, sub.subLines.size());
      // The shell is stored in its slot before the slot's address is queued, so the later step
      // finds a "subLines" array of the right size there.
      pending.push_back({&sub, &slots[i], p.depth + 1});
    }
  }
  return root;
}

nlohmann::json to_json(const Invoice& inv) {
  json o = json::object();
  o["format"] = to_json(inv.format);
  o["number"] = text(inv.number);
  o["issueDate"] = text(inv.issueDate);
  o["typeCode"] = text(inv.typeCode);
  o["currency"] = text(inv.currency);
  o["taxCurrency"] = text(inv.taxCurrency);
  o["taxPointDate"] = text(inv.taxPointDate);
  o["taxPointCode"] = text(inv.taxPointCode);
  o["buyerReference"] = text(inv.buyerReference);
  o["projectRef"] = text(inv.projectRef);
  o["contractRef"] = text(inv.contractRef);
  o["orderRef"] = text(inv.orderRef);
  o["salesOrderRef"] = text(inv.salesOrderRef);
  o["receivingAdviceRef"] = text(inv.receivingAdviceRef);
  o["despatchAdviceRef"] = text(inv.despatchAdviceRef);
  o["tenderRef"] = text(inv.tenderRef);
  o["invoicedObject"] = text(inv.invoicedObject);
  o["buyerAccountingRef"] = text(inv.buyerAccountingRef);
  o["notes"] = records(inv.notes);
  o["preceding"] = records(inv.preceding);
  o["seller"] = to_json(inv.seller);
  o["buyer"] = to_json(inv.buyer);
  o["payee"] = optional_record(inv.payee);
  o["taxRepresentative"] = optional_record(inv.taxRepresentative);
  o["delivery"] = to_json(inv.delivery);
  o["invoicingPeriod"] = to_json(inv.invoicingPeriod);
  o["payment"] = to_json(inv.payment);
  o["allowancesCharges"] = records(inv.allowancesCharges);
  o["totals"] = to_json(inv.totals);
  o["vat"] = records(inv.vat);
  o["attachments"] = records(inv.attachments);
  // Each top-level line starts its own walk at depth 0, so the depth limit counts from that line
  // and not from the invoice object.
  o["lines"] = records(inv.lines);
  o["fields"] = records(inv.fields);
  o["parseWarnings"] = texts(inv.parseWarnings);
  return o;
}

}  // namespace lr
