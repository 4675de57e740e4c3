/*
 * Checks the JSON form of an invoice: member names, their order, which absent values become null,
 * an empty list or no member at all, and how nested sub-lines are written. The main test fills a
 * whole invoice in which nearly every text equals its own key, converts it, and compares the
 * result with a table of expected names and with itself. Values meant to stay out of the JSON
 * carry a common marker that is searched for in the written text. The same name table then serves
 * for an empty invoice, and smaller tests pin single records, enum texts and deep nesting.
 */
#include "core/model/invoice_json.h"

#include <string>

#include <gtest/gtest.h>

namespace lr {
namespace {

using nlohmann::json;

// Every member names itself as its value, so a writer that files a value under
// the wrong key is caught by comparing each text with its key.
Address filled_address() { return {"line1", "line2", "line3", "city", "postcode", "subdivision", "country"}; }

// The second id has no scheme, which is why the name table expects the single member "value" at
// /seller/ids/1, while the other identifiers show both "scheme" and "value".
Party filled_party() {
  Party p;
  p.name = "name";
  p.tradingName = "tradingName";
  p.ids = {{"value", "scheme"}, {"value", std::nullopt}};
  p.legalId = Identifier{"value", "scheme"};
  p.vatId = "vatId";
  p.taxRegId = "taxRegId";
  p.legalInfo = "legalInfo";
  p.endpoint = Identifier{"value", "scheme"};
  p.address = filled_address();
  p.contact = {"name", "phone", "email"};
  return p;
}

// The values are given by position, so their order must follow the order of the struct's members.
// A swapped pair would show up as a text that differs from its key.
AllowanceCharge filled_allowance_charge() {
  return {true, "amount", "baseAmount", "percent", "vatCategory", "vatRate", "reason", "reasonCode"};
}

// Leaves subLines empty, so that the invoice built from it decides how deep the nesting goes.
// parentLineId is the one text here that must not reach the JSON, hence the marker in its value.
InvoiceLine filled_line() {
  InvoiceLine l;
  l.id = "id";
  l.note = "note";
  l.objectId = "objectId";
  l.quantity = "quantity";
  l.unit = "unit";
  l.netAmount = "netAmount";
  l.orderLineRef = "orderLineRef";
  l.accountingRef = "accountingRef";
  l.period = {"start", "end"};
  l.allowancesCharges = {filled_allowance_charge()};
  l.netPrice = "netPrice";
  l.priceDiscount = "priceDiscount";
  l.grossPrice = "grossPrice";
  l.baseQuantity = "baseQuantity";
  l.baseUnit = "baseUnit";
  l.vatCategory = "vatCategory";
  l.vatRate = "vatRate";
  l.name = "name";
  l.description = "description";
  l.sellerItemId = "sellerItemId";
  l.buyerItemId = "buyerItemId";
  l.standardId = Identifier{"value", "scheme"};
  l.classifications = {{"value", "scheme"}};
  l.originCountry = "originCountry";
  l.attributes = {{"name", "value"}};
  l.statusReason = "statusReason";
  l.parentLineId = "SECRET-parentLineId";
  return l;
}

Invoice filled_invoice() {
  Invoice inv;
  // Syntax and standard are enums and cannot name themselves; the test compares their texts
  // separately. The two booleans differ from each other, so exchanging them would be noticed. The
  // last text carries the marker, as it has to stay out of the JSON.
  inv.format = {InvoiceSyntax::Zugferd1,
                "document",
                InvoiceStandard::En16931UnknownId,
                "version",
                "profile",
                "customizationId",
                "businessProcess",
                "rootNamespace",
                "label",
                false,
                true,
                "SECRET-raw"};
  inv.number = "number";
  inv.issueDate = "issueDate";
  inv.typeCode = "typeCode";
  inv.currency = "currency";
  inv.taxCurrency = "taxCurrency";
  inv.taxPointDate = "taxPointDate";
  inv.taxPointCode = "taxPointCode";
  inv.buyerReference = "buyerReference";
  inv.projectRef = "projectRef";
  inv.contractRef = "contractRef";
  inv.orderRef = "orderRef";
  inv.salesOrderRef = "salesOrderRef";
  inv.receivingAdviceRef = "receivingAdviceRef";
  inv.despatchAdviceRef = "despatchAdviceRef";
  inv.tenderRef = "tenderRef";
  inv.invoicedObject = "invoicedObject";
  inv.buyerAccountingRef = "buyerAccountingRef";
  inv.notes = {{"subject", "text"}};
  inv.preceding = {{"id", "date"}};
  inv.seller = filled_party();
  inv.buyer = filled_party();
  inv.payee = filled_party();
  inv.taxRepresentative = filled_party();
  inv.delivery = {"name", Identifier{"value", "scheme"}, "date", filled_address()};
  inv.invoicingPeriod = {"start", "end"};
  inv.payment.means = {
      {"code", "text", {{"iban", "accountName", "bic"}}, "cardNumber", "cardHolder", "mandateId", "debitedAccount"}};
  inv.payment.remittanceInfo = "remittanceInfo";
  inv.payment.creditorId = "creditorId";
  inv.payment.terms = {"first term", "second term"};
  inv.payment.dueDate = "dueDate";
  inv.allowancesCharges = {filled_allowance_charge()};
  inv.totals = {"lineTotal",           "allowanceTotal", "chargeTotal", "taxExclusive", "taxTotal",
                "taxTotalTaxCurrency", "taxInclusive",   "prepaid",     "rounding",     "payable"};
  inv.vat = {{"taxable", "tax", "category", "rate", "exemptionReason", "exemptionCode"}};
  // The size is a real number, not a text, and the content flag is true; both are compared one by
  // one in the test, since the walk over the texts passes them by.
  inv.attachments = {{"id", "description", "uri", "filename", "mime", 1234, "sha256", true}};
  inv.lines = {filled_line()};
  // Adds one level of nesting, so that a sub-line can be compared member by member with its
  // parent.
  inv.lines[0].subLines = {filled_line()};
  inv.fields = {{"bt", "label", "value", "path", "context"}};
  inv.parseWarnings = {"first warning", "second warning"};
  // The bytes live beside the attachment list rather than in its records, and their marker shows
  // up if they are ever written.
  inv.attachmentContents = {"SECRET-bytes"};
  return inv;
}

// Members of each record, in the order they must come out (ascending bytes).
const std::pair<const char*, const char*> kMembers[] = {
    {"",
     "allowancesCharges attachments buyer buyerAccountingRef buyerReference contractRef currency "
     "delivery despatchAdviceRef fields format invoicedObject invoicingPeriod issueDate lines notes "
     "number orderRef parseWarnings payee payment preceding projectRef receivingAdviceRef "
     "salesOrderRef seller taxCurrency taxPointCode taxPointDate taxRepresentative tenderRef totals "
     "typeCode vat"},
    {"/format",
     "businessProcess customizationId document einvoiceCapable extension label profile rootNamespace "
     "standard syntax version"},
    {"/notes/0", "subject text"},
    {"/preceding/0", "date id"},
    {"/seller", "address contact endpoint ids legalId legalInfo name taxRegId tradingName vatId"},
    {"/seller/address", "city country line1 line2 line3 postcode subdivision"},
    {"/seller/contact", "email name phone"},
    {"/seller/legalId", "scheme value"},
    {"/seller/ids/1", "value"},
    {"/payee/endpoint", "scheme value"},
    {"/taxRepresentative/address", "city country line1 line2 line3 postcode subdivision"},
    {"/delivery", "address date locationId name"},
    {"/delivery/address", "city country line1 line2 line3 postcode subdivision"},
    {"/invoicingPeriod", "end start"},
    {"/payment", "creditorId dueDate means remittanceInfo terms"},
    {"/payment/means/0", "cardHolder cardNumber code debitedAccount mandateId text transfers"},
    {"/payment/means/0/transfers/0", "accountName bic iban"},
    {"/allowancesCharges/0", "amount baseAmount isCharge percent reason reasonCode vatCategory vatRate"},
    {"/totals",
     "allowanceTotal chargeTotal lineTotal payable prepaid rounding taxExclusive taxInclusive "
     "taxTotal taxTotalTaxCurrency"},
    {"/vat/0", "category exemptionCode exemptionReason rate tax taxable"},
    {"/attachments/0", "description filename hasContent id mime sha256 size uri"},
    {"/lines/0",
     "accountingRef allowancesCharges attributes baseQuantity baseUnit buyerItemId classifications "
     "description grossPrice id name netAmount netPrice note objectId orderLineRef originCountry "
     "period priceDiscount quantity sellerItemId standardId statusReason subLines unit vatCategory "
     "vatRate"},
    {"/lines/0/period", "end start"},
    {"/lines/0/allowancesCharges/0", "amount baseAmount isCharge percent reason reasonCode vatCategory vatRate"},
    {"/lines/0/classifications/0", "scheme value"},
    {"/lines/0/attributes/0", "name value"},
    {"/lines/0/subLines/0/standardId", "scheme value"},
    {"/fields/0", "bt context label path value"},
};

// Joins the keys with blanks in the order the object yields them. nlohmann::json keeps object keys
// sorted by their bytes, so {"value": …, "scheme": …} gives "scheme value", and one text
// comparison finds missing, extra and renamed members alike. The names in the table have to be
// sorted in the same way: capitals come before small letters, as in "taxTotal
// taxTotalTaxCurrency".
std::string member_names(const json& object) {
  std::string out;
  for (const auto& [key, value] : object.items()) out += (out.empty() ? "" : " ") + key;
  return out;
}

// Every text member of every object holds its own key; nothing is null.
void expect_texts_name_themselves(const json& j, const std::string& where) {
  if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) {
      // Texts directly inside a list have no key to be compared with, as with "first term" under
      // "terms", so they are left to the explicit comparisons in the test.
      if (!j[i].is_string()) expect_texts_name_themselves(j[i], where + "/" + std::to_string(i));
    }
    return;
  }
  // A failed assertion leaves just this call; the callers above it go on with their remaining
  // members.
  ASSERT_TRUE(j.is_object()) << where;
  for (const auto& [key, value] : j.items()) {
    // The filled invoice must therefore set every optional member that would otherwise be written
    // as null. The identifier without a scheme passes because its key is left out altogether.
    EXPECT_FALSE(value.is_null()) << where << "/" << key;
    if (value.is_string()) {
      EXPECT_EQ(value, key) << where << "/" << key;
    }
    // Booleans and numbers match neither branch and are passed over here.
    if (value.is_structured()) expect_texts_name_themselves(value, where + "/" + key);
  }
}

TEST(InvoiceJson, EveryMemberUnderItsOwnName) {
  const json j = to_json(filled_invoice());
  // An empty pointer stands for the whole invoice. at() throws when a path leads nowhere, so a
  // record that is no longer written fails the test instead of being skipped.
  for (const auto& [pointer, names] : kMembers) {
    EXPECT_EQ(member_names(j.at(json::json_pointer(pointer))), names) << pointer;
  }
  // The table lists the names of the outer line; comparing the two levels holds sub-lines to the
  // same set without a second list.
  EXPECT_EQ(member_names(j["lines"][0]["subLines"][0]), member_names(j["lines"][0]));
  // Syntax and standard come out as their texts; every other text names itself.
  EXPECT_EQ(j["format"]["syntax"], "ZUGFeRD 1.0 (CII-Vorgänger)");
  EXPECT_EQ(j["format"]["standard"], "EN 16931 (unbekannte Kennung)");
  // Works on a copy: the two enum texts are replaced by their keys so that the walk accepts them,
  // while j keeps the real values for the checks below.
  json named = j;
  named["format"]["syntax"] = "syntax";
  named["format"]["standard"] = "standard";
  expect_texts_name_themselves(named, "");

  // The only booleans and the only number carry the model's values.
  EXPECT_EQ(j["format"]["einvoiceCapable"], false);
  EXPECT_EQ(j["format"]["extension"], true);
  EXPECT_EQ(j["allowancesCharges"][0]["isCharge"], true);
  EXPECT_EQ(j["attachments"][0]["hasContent"], true);
  // The type is checked on its own because nlohmann::json compares numbers by value, so that
  // 1234.0 would also equal 1234.
  EXPECT_TRUE(j["attachments"][0]["size"].is_number_unsigned());
  EXPECT_EQ(j["attachments"][0]["size"], 1234);
  // Lists of texts keep the model's order.
  EXPECT_EQ(j["payment"]["terms"], json({"first term", "second term"}));
  EXPECT_EQ(j["parseWarnings"], json({"first warning", "second warning"}));

  // The raw customization id, the parent line id and the attachment bytes stay out.
  EXPECT_EQ(j.dump().find("SECRET"), std::string::npos);
}

TEST(InvoiceJson, EmptyInvoiceHasNullsEmptyListsAndAlwaysPresentRecords) {
  const json j = to_json(Invoice{});
  // Uses the table of the filled invoice again: a record that is present must show its full set of
  // names even when its values are null. /totals, for example, still has its ten names, while
  // /notes/0 is skipped because the list is empty, and /payee/endpoint because payee is null.
  for (const auto& [pointer, names] : kMembers) {
    const json::json_pointer p(pointer);
    // List items and optional records are absent in an empty invoice.
    if (!j.contains(p) || j.at(p).is_null()) continue;
    EXPECT_EQ(member_names(j.at(p)), names) << pointer;
  }
  // These two parties are null as a whole when absent, unlike seller and buyer, which are written
  // as objects with null or empty members.
  EXPECT_TRUE(j["payee"].is_null());
  EXPECT_TRUE(j["taxRepresentative"].is_null());
  EXPECT_TRUE(j["number"].is_null());
  for (const char* list :
       {"notes", "preceding", "allowancesCharges", "vat", "attachments", "lines", "fields", "parseWarnings"}) {
    // An empty list is written as [] and not as null, so a consumer can loop over it without a
    // test of its own.
    EXPECT_EQ(j[list], json::array()) << list;
  }
  // A braced list of pairs that each start with a text becomes a JSON object. Both the seller's
  // address and the delivery address are compared with this one.
  const json nulls7 = {{"city", nullptr},  {"country", nullptr},  {"line1", nullptr},      {"line2", nullptr},
                       {"line3", nullptr}, {"postcode", nullptr}, {"subdivision", nullptr}};
  const json contact = {{"email", nullptr}, {"name", nullptr}, {"phone", nullptr}};
  // Comparing whole objects also catches a member too many, which single lookups would not. The
  // location id is null as a whole here, not an object with an empty value.
  EXPECT_EQ(j["delivery"], json({{"address", nulls7}, {"date", nullptr}, {"locationId", nullptr}, {"name", nullptr}}));
  EXPECT_EQ(j["invoicingPeriod"], json({{"end", nullptr}, {"start", nullptr}}));
  EXPECT_EQ(j["payment"], json({{"creditorId", nullptr},
                                {"dueDate", nullptr},
                                {"means", json::array()},
                                {"remittanceInfo", nullptr},
                                {"terms", json::array()}}));
  for (const auto& [key, value] : j["totals"].items()) EXPECT_TRUE(value.is_null()) << key;
  EXPECT_EQ(j["seller"]["address"], nulls7);
  EXPECT_EQ(j["buyer"]["contact"], contact);
  EXPECT_EQ(j["buyer"]["ids"], json::array());
  // An absent identifier is null under its party, whereas an absent scheme inside an existing
  // identifier leaves no key behind.
  EXPECT_TRUE(j["buyer"]["legalId"].is_null());
  EXPECT_TRUE(j["buyer"]["endpoint"].is_null());
}

TEST(InvoiceJson, OptionalMembersLeftOutOrNull) {
  // The written text is compared rather than the parsed value, which fixes the order of the
  // members too. Two rules meet in the cases: an identifier's scheme and a field's context are
  // left out when absent, while absent members of attachments, contacts and notes stay as null. An
  // empty text is a value of its own and is written as "".
  struct Case {
    const char* what;
    json got;
    const char* want;
  };
  // Nothing but the URI is set, so size must come out as null rather than 0, and hasContent as
  // false.
  InvoiceAttachment by_uri;
  by_uri.uri = "https://example.org/a.pdf";
  InvoiceLine leaf;
  leaf.id = "1";
  const Case cases[] = {
      {"identifier with scheme", to_json(Identifier{"DE123", "VA"}), R"({"scheme":"VA","value":"DE123"})"},
      {"identifier without scheme", to_json(Identifier{"DE123", std::nullopt}), R"({"value":"DE123"})"},
      {"identifier with empty value", to_json(Identifier{"", std::nullopt}), R"({"value":""})"},
      {"field inside a line", to_json(BtField{"BT-129", "Position – Menge", "2", "/a/b", "1"}),
       R"({"bt":"BT-129","context":"1","label":"Position – Menge","path":"/a/b","value":"2"})"},
      {"field outside any line", to_json(BtField{"BT-1", "Rechnungsnummer", "R1", "/a", std::nullopt}),
       R"({"bt":"BT-1","label":"Rechnungsnummer","path":"/a","value":"R1"})"},
      {"attachment given by URI", to_json(by_uri),
       R"({"description":null,"filename":null,"hasContent":false,"id":null,"mime":null,)"
       R"("sha256":null,"size":null,"uri":"https://example.org/a.pdf"})"},
      {"contact", to_json(Contact{"Name", "0711", "a@b.de"}), R"({"email":"a@b.de","name":"Name","phone":"0711"})"},
      {"note without subject", to_json(InvoiceNote{std::nullopt, "Hinweis"}), R"({"subject":null,"text":"Hinweis"})"},
      {"line without sub-lines has an empty list", to_json(leaf)["subLines"], "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got.dump(), c.want) << c.what;
}

TEST(InvoiceJson, FormatMembersInAscendingByteOrder) {
  // Mixes the three kinds of emptiness: profile and businessProcess are absent and become null,
  // the root namespace is an empty text and stays "", and the last text, with blanks around it,
  // does not appear at all. The trimmed "urn:x" in the result comes from the customization id
  // given separately.
  InvoiceFormat f{InvoiceSyntax::Ubl,
                  "Invoice",
                  InvoiceStandard::XRechnung,
                  "3.0",
                  std::nullopt,
                  "urn:x",
                  std::nullopt,
                  "",
                  "L",
                  true,
                  false,
                  " urn:x "};
  EXPECT_EQ(to_json(f).dump(), R"({"businessProcess":null,"customizationId":"urn:x","document":"Invoice",)"
                               R"("einvoiceCapable":true,"extension":false,"label":"L","profile":null,)"
                               R"("rootNamespace":"","standard":"XRechnung","syntax":"UBL","version":"3.0"})");
}

TEST(InvoiceJson, SyntaxAndStandardTextsReadBothWays) {
  const std::pair<InvoiceSyntax, std::string_view> syntaxes[] = {
      {InvoiceSyntax::Ubl, "UBL"},
      {InvoiceSyntax::Cii, "CII"},
      {InvoiceSyntax::Zugferd1, "ZUGFeRD 1.0 (CII-Vorgänger)"},
  };
  // Each text is written and read back, so the two directions cannot drift apart. Zugferd1 exists
  // in both enums with different texts: "ZUGFeRD 1.0 (CII-Vorgänger)" as a syntax, "ZUGFeRD" as a
  // standard.
  for (const auto& [syntax, text] : syntaxes) {
    EXPECT_EQ(to_text(syntax), text);
    EXPECT_EQ(invoice_syntax_from_text(text), syntax) << text;
  }
  const std::pair<InvoiceStandard, std::string_view> standards[] = {
      {InvoiceStandard::XRechnung, "XRechnung"}, {InvoiceStandard::ZugferdFacturX, "ZUGFeRD / Factur-X"},
      {InvoiceStandard::Zugferd1, "ZUGFeRD"},    {InvoiceStandard::PeppolBis, "Peppol BIS Billing"},
      {InvoiceStandard::En16931, "EN 16931"},    {InvoiceStandard::En16931UnknownId, "EN 16931 (unbekannte Kennung)"},
      {InvoiceStandard::Unknown, "unbekannt"},
  };
  for (const auto& [standard, text] : standards) {
    EXPECT_EQ(to_text(standard), text);
    EXPECT_EQ(invoice_standard_from_text(text), standard) << text;
  }
  // Near misses must give no value: the match is exact, with no folding of case and no match on
  // the beginning of a text.
  for (std::string_view other : {"", "ubl", "ZUGFeRD 1", "CII (ZUGFeRD 1.0)"})
    EXPECT_FALSE(invoice_syntax_from_text(other)) << other;
  // An unrecognised text gives no value, which differs from the standard Unknown: that one is read
  // from its own text, "unbekannt".
  for (std::string_view other : {"", "xrechnung", "Factur-X", "EN 16931 (COMFORT)"})
    EXPECT_FALSE(invoice_standard_from_text(other)) << other;
}

InvoiceLine line(std::string id, std::vector<InvoiceLine> sub = {}) {
  InvoiceLine l;
  l.id = std::move(id);
  l.subLines = std::move(sub);
  return l;
}

TEST(InvoiceJson, SubLinesNestedInDocumentOrder) {
  Invoice inv;
  inv.lines = {line("A", {line("A1", {line("A1a")}), line("A2")}), line("B")};
  const json j = to_json(inv);
  // Walks down by position, so a sub-line moved to another parent or put in another order is
  // noticed. Leaves such as A1a, A2 and B still carry an empty list.
  const json& a = j["lines"][0];
  ASSERT_EQ(j["lines"].size(), 2u);
  EXPECT_EQ(a["id"], "A");
  ASSERT_EQ(a["subLines"].size(), 2u);
  EXPECT_EQ(a["subLines"][0]["id"], "A1");
  EXPECT_EQ(a["subLines"][1]["id"], "A2");
  EXPECT_EQ(a["subLines"][1]["subLines"], json::array());
  ASSERT_EQ(a["subLines"][0]["subLines"].size(), 1u);
  EXPECT_EQ(a["subLines"][0]["subLines"][0]["id"], "A1a");
  EXPECT_EQ(a["subLines"][0]["subLines"][0]["subLines"], json::array());
  EXPECT_EQ(j["lines"][1]["id"], "B");
  EXPECT_EQ(j["lines"][1]["subLines"], json::array());
}

// Takes a line tree apart without the recursive destructor of nested vectors.
void dismantle(std::vector<InvoiceLine>& lines) {
  std::vector<InvoiceLine> pending = std::move(lines);
  while (!pending.empty()) {
    InvoiceLine l = std::move(pending.back());
    pending.pop_back();
    // Sub-lines leave their parent before it is destroyed, so no line takes a deep chain down with
    // it; the pending list grows on the heap instead of the stack.
    for (InvoiceLine& s : l.subLines) pending.push_back(std::move(s));
  }
}

TEST(InvoiceJson, HostileSubLineDepthIsWrittenFlatBelowTheLimit) {
  constexpr std::size_t kDepth = 10000;
  Invoice inv;
  inv.lines.resize(1);
  InvoiceLine* cur = &inv.lines[0];
  // Builds a single chain in which the id equals the depth, from "0" to "9999"; the last id is set
  // after the loop because no child follows it. Each subLines vector gets one element and does not
  // reallocate, so cur stays valid.
  for (std::size_t i = 0; i < kDepth - 1; ++i) {
    cur->id = std::to_string(i);
    cur = &cur->subLines.emplace_back();
  }
  cur->id = std::to_string(kDepth - 1);

  const json j = to_json(inv);
  // Nested exactly down to the limit ...
  const json* node = &j["lines"][0];
  // Above the limit each line holds exactly its one child. The loop ends with node on the line at
  // depth kMaxJsonSubLineDepth, the last one that is nested.
  for (std::size_t i = 0; i < kMaxJsonSubLineDepth; ++i) {
    ASSERT_EQ(node->at("id"), std::to_string(i));
    ASSERT_EQ(node->at("subLines").size(), 1u);
    node = &node->at("subLines")[0];
  }
  // ... and every deeper line is still there, flat and in order.
  ASSERT_EQ(node->at("id"), std::to_string(kMaxJsonSubLineDepth));
  const json& flat = node->at("subLines");
  // The nested chain takes up the depths 0 to the limit, that is limit + 1 lines, and the rest
  // stand in one list. With a limit of 100, for instance, 10000 - 100 - 1 = 9899 lines would be
  // flat.
  ASSERT_EQ(flat.size(), kDepth - kMaxJsonSubLineDepth - 1);
  for (std::size_t i = 0; i < flat.size(); ++i) {
    ASSERT_EQ(flat[i]["id"], std::to_string(kMaxJsonSubLineDepth + 1 + i));
    // In the model these lines, apart from the last, have a child of their own. It follows as the
    // next item in the flat list, so their own list must be empty or it would be written twice.
    ASSERT_EQ(flat[i]["subLines"], json::array());
  }

  // The serializer recurses per level; it must survive the result.
  const std::string text = j.dump(2);
  // The blank after the colon comes from the indented form. Finding the deepest id shows that the
  // text reaches down to the last line.
  EXPECT_NE(text.find(R"("id": "9999")"), std::string::npos);
  // The chain is still 10000 levels deep in the model, so it is taken apart before inv goes out of
  // scope.
  dismantle(inv.lines);
}

}  // namespace
}  // namespace lr
