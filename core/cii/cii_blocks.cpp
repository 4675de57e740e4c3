/*
 * Turns the repeated pieces of a CII invoice (dates, postal addresses, trade parties, allowances
 * and charges) into model values and records the source text under a business term as it goes. The
 * caller passes a role, a level or a term table, which selects the BT numbers for an XML structure
 * that is otherwise read the same way. The party reader fetches its row of terms first and passes
 * that row's address table on to the address reader. The order of the read calls is also the order
 * in which fields reach the recorder.
 */
#include "core/cii/cii_blocks.h"

#include <algorithm>

namespace lr {
namespace {

struct RoleBts {
  std::string_view ids, name, legalInfo, legalId, tradingName, contactName, phone, email, endpoint, vat;
  const CiiAddressBts* address;
};

// legalInfo is read for the seller only (empty entry = not read).
const RoleBts& role_bts(CiiPartyRole role) {
  static const RoleBts seller{"BT-29", "BT-27", "BT-33", "BT-30", "BT-28",           "BT-41",
                              "BT-42", "BT-43", "BT-34", "BT-31", &kSellerAddressBts};
  static const RoleBts buyer{"BT-46", "BT-44", "",      "BT-47", "BT-45",          "BT-56",
                             "BT-57", "BT-58", "BT-49", "BT-48", &kBuyerAddressBts};
  static const RoleBts payee{"BT-60", "BT-59", "", "BT-61", "", "", "", "", "", "", &kTaxRepAddressBts};
  static const RoleBts taxRep{"", "BT-62", "", "", "", "", "", "", "", "BT-63", &kTaxRepAddressBts};
  // The tax representative breaks out to the return below, so the function ends in a return for
  // whatever value role holds.
  switch (role) {
    case CiiPartyRole::Seller: return seller;
    case CiiPartyRole::Buyer: return buyer;
    case CiiPartyRole::Payee: return payee;
    case CiiPartyRole::TaxRepresentative: break;
  }
  return taxRep;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Text first_text(const Document& doc, NodeId node, std::string_view path) {
  auto found = find_path(doc, node, path);
  if (found.empty()) return std::nullopt;
  return node_text(doc, found.front());
}

}  // namespace

// Only digits and length are tested, not the calendar. With code 102 "20240315" becomes
// "2024-03-15"; with 616 "202407" becomes "2024-W07"; "202403" with code 102 has the wrong length
// and comes back unchanged.
std::string normalize_cii_date(std::string_view text, const Text& code) {
  std::string_view c = code ? std::string_view(*code) : std::string_view("102");
  // Empty text counts as all digits here, matches none of the lengths below and is returned empty.
  if (!all_digits(text)) return std::string(text);
  std::string t(text);
  if (c == "102" && t.size() == 8) return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
  if (c == "610" && t.size() == 6) return t.substr(0, 4) + "-" + t.substr(4, 2);
  if (c == "616" && t.size() == 6) return t.substr(0, 4) + "-W" + t.substr(4, 2);
  return t;
}

Text read_cii_date(FieldRecorder& rec, const Document& doc, NodeId node, std::string_view path, std::string_view bt) {
  auto found = find_path(doc, node, path);
  if (found.empty()) return std::nullopt;
  NodeId el = found.front();
  Text text = node_text(doc, el);
  if (!text) return std::nullopt;
  // Must run before push_field, which is given the text by move. The recorder gets the written
  // form and the caller the normalised one.
  std::string normalized = normalize_cii_date(*text, attribute_value(doc, el, "format"));
  push_field(rec, bt, std::move(*text), doc, el);
  return normalized;
}

// The indices follow the CiiAddressBts layout, not the call order: the post code is bt[4] though
// read first, and the country is bt[6], read before the subdivision bt[5].
Address read_cii_address(const Document& doc, NodeId el, FieldRecorder& rec, const CiiAddressBts& bt) {
  // Post code first: the recorded order follows the usual CII element order.
  Address a;
  a.postcode = read_bt_field(rec, doc, el, "ram:PostcodeCode", bt[4]);
  a.line1 = read_bt_field(rec, doc, el, "ram:LineOne", bt[0]);
  a.line2 = read_bt_field(rec, doc, el, "ram:LineTwo", bt[1]);
  a.line3 = read_bt_field(rec, doc, el, "ram:LineThree", bt[2]);
  a.city = read_bt_field(rec, doc, el, "ram:CityName", bt[3]);
  a.country = read_bt_field(rec, doc, el, "ram:CountryID", bt[6]);
  a.subdivision = read_bt_field(rec, doc, el, "ram:CountrySubDivisionName", bt[5]);
  return a;
}

Party read_cii_party(const Document& doc, NodeId el, FieldRecorder& rec, CiiPartyRole role) {
  const RoleBts& bt = role_bts(role);
  Party p;
  // Both element kinds share one list and one term. All ram:ID entries come before the
  // ram:GlobalID ones, whatever their order in the XML.
  for (std::string_view step : {"ram:ID", "ram:GlobalID"})
    for (NodeId id : find_all(doc, el, step))
      if (auto ident = read_identifier(rec, doc, id, bt.ids)) p.ids.push_back(std::move(*ident));
  p.name = read_bt_field(rec, doc, el, "ram:Name", bt.name);
  if (role == CiiPartyRole::Seller) p.legalInfo = read_bt_field(rec, doc, el, "ram:Description", bt.legalInfo);
  if (auto legal = find_first(doc, el, "ram:SpecifiedLegalOrganization")) {
    if (auto id = find_first(doc, *legal, "ram:ID")) p.legalId = read_identifier(rec, doc, *id, bt.legalId);
    p.tradingName = read_bt_field(rec, doc, *legal, "ram:TradingBusinessName", bt.tradingName);
  }
  if (auto contact = find_first(doc, el, "ram:DefinedTradeContact")) {
    Text person = read_bt_field(rec, doc, *contact, "ram:PersonName", bt.contactName);
    Text department = first_text(doc, *contact, "ram:DepartmentName");
    // Person "A" and department "B" give "A (B)"; with one missing, the other stands alone. Only
    // the person name is read through the recorder, the department is not.
    if (person && department) p.contact.name = *person + " (" + *department + ")";
    else p.contact.name = person ? person : department;
    p.contact.phone =
        read_bt_field(rec, doc, *contact, "ram:TelephoneUniversalCommunication/ram:CompleteNumber", bt.phone);
    p.contact.email = read_bt_field(rec, doc, *contact, "ram:EmailURIUniversalCommunication/ram:URIID", bt.email);
  }
  if (auto address = find_first(doc, el, "ram:PostalTradeAddress"))
    p.address = read_cii_address(doc, *address, rec, *bt.address);
  auto uri = find_path(doc, el, "ram:URIUniversalCommunication/ram:URIID");
  if (!uri.empty()) p.endpoint = read_identifier(rec, doc, uri.front(), bt.endpoint);
  // Scheme "FC" selects the tax number under BT-32; any other scheme, or none, counts as the VAT
  // id. When two registrations of the same kind have text, the later one replaces the earlier in
  // the party, but both are recorded.
  for (NodeId reg : find_all(doc, el, "ram:SpecifiedTaxRegistration")) {
    auto id = find_first(doc, reg, "ram:ID");
    if (!id) continue;
    Text text = node_text(doc, *id);
    if (!text) continue;
    bool fiscal = attribute_value(doc, *id, "schemeID") == "FC";
    push_field(rec, fiscal ? "BT-32" : bt.vat, *text, doc, *id);
    (fiscal ? p.taxRegId : p.vatId) = std::move(text);
  }
  return p;
}

AllowanceCharge read_cii_allowance_charge(const Document& doc, NodeId el, FieldRecorder& rec, CiiLevel level) {
  Text indicator = first_text(doc, el, "ram:ChargeIndicator/udt:Indicator");
  // Falls back to text placed directly in ChargeIndicator when the nested udt:Indicator is absent
  // or yields no text.
  if (!indicator) indicator = first_text(doc, el, "ram:ChargeIndicator");
  AllowanceCharge ac;
  // An element without an indicator is treated as an allowance, which also selects the allowance
  // row of terms below.
  ac.isCharge = indicator && is_charge_indicator(*indicator);
  // percent, base, amount, reason code, reason, category, rate
  static constexpr std::string_view kBts[4][7] = {
      {"BT-94", "BT-93", "BT-92", "BT-98", "BT-97", "BT-95", "BT-96"},
      {"BT-101", "BT-100", "BT-99", "BT-105", "BT-104", "BT-102", "BT-103"},
      {"BT-138", "BT-137", "BT-136", "BT-140", "BT-139", "", ""},
      {"BT-143", "BT-142", "BT-141", "BT-145", "BT-144", "", ""},
  };
  // Rows run document allowance, document charge, line allowance, line charge. A charge on a line
  // gives 2 + 1 = 3, so its amount is recorded as BT-141.
  const auto& bt = kBts[(level == CiiLevel::Line ? 2 : 0) + (ac.isCharge ? 1 : 0)];
  ac.percent = read_bt_field(rec, doc, el, "ram:CalculationPercent", bt[0]);
  ac.baseAmount = read_bt_field(rec, doc, el, "ram:BasisAmount", bt[1]);
  ac.amount = read_bt_field(rec, doc, el, "ram:ActualAmount", bt[2]);
  ac.reasonCode = read_bt_field(rec, doc, el, "ram:ReasonCode", bt[3]);
  ac.reason = read_bt_field(rec, doc, el, "ram:Reason", bt[4]);
  // The line rows have empty terms in the last two slots, so VAT category and rate are read at
  // document level only.
  if (level == CiiLevel::Document) {
    ac.vatCategory = read_bt_field(rec, doc, el, "ram:CategoryTradeTax/ram:CategoryCode", bt[5]);
    ac.vatRate =
        read_bt_field(rec, doc, el, "ram:CategoryTradeTax/ram:RateApplicablePercent|ram:ApplicablePercent", bt[6]);
  }
  return ac;
}

}  // namespace lr
