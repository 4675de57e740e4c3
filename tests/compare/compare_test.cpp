// The compared values of an invoice, their items, the verdict and the JSON answer.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/compare/compare.h"
#include "core/compare/match.h"
#include "tests/compare/pages.h"

namespace lr {
namespace {

using test::pages;

// Reduces a result to its BT codes in item order, so one vector comparison checks which values
// were compared, how often and in what sequence.
std::vector<std::string> bts(const CompareResult& r) {
  std::vector<std::string> out;
  for (const auto& it : r.items) out.push_back(it.bt);
  return out;
}

// Returns the nth item of a BT code, counting from zero, or null when there are fewer. The count
// drops only on items whose code matches, because && skips the decrement for the others: nth 4
// passes over four BT-131 items and returns the fifth. The pointer leads into r.items, so r has to
// outlive it.
const CompareItem* item(const CompareResult& r, std::string_view bt, std::size_t nth = 0) {
  for (const auto& it : r.items)
    if (it.bt == bt && nth-- == 0) return &it;
  return nullptr;
}

TEST(CompareWithPdf, AbsentBlankAndTrimmedValues) {
  auto p = pages({"Rechnung R-2025-001 vom 05.03.2025"});
  std::vector<CompareItem> items;
  // An absent value and one made up of blanks, a no-break space and a tab add no item at all, not
  // even a missing one.
  compare_with_pdf(p, items, "BT-1", "Rechnungsnummer", std::nullopt, CompareKind::Code, true, "Kopfdaten");
  compare_with_pdf(p, items, "BT-1", "Rechnungsnummer", std::string(" \u00a0\t"), CompareKind::Code, true, "Kopfdaten");
  EXPECT_TRUE(items.empty());
  // The value is trimmed before it is searched and stored, so xmlValue and matched both come back
  // without the outer blanks.
  compare_with_pdf(p, items, "BT-1", "Rechnungsnummer", std::string("  R-2025-001 "), CompareKind::Code, true,
                   "Kopfdaten");
  // The page holds no form of this date. A value that is present in the XML but not on the page
  // still gets its item, with page and matched left empty.
  compare_with_pdf(p, items, "BT-9", "Fälligkeitsdatum", std::string("2025-04-01"), CompareKind::Date, false,
                   "Zahlung");
  // The ISO date is found in its German printed form, and matched then holds the form on the page,
  // 05.03.2025, not the XML's spelling.
  compare_with_pdf(p, items, "BT-2", "Rechnungsdatum", std::string("2025-03-05"), CompareKind::Date, true, "Kopfdaten");
  // An ASSERT, since the lines below index up to items[2] and must not run on a shorter vector.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].xmlValue, "R-2025-001");
  EXPECT_EQ(items[0].matched, "R-2025-001");
  EXPECT_EQ(items[0].status, MatchStatus::Found);
  EXPECT_EQ(items[0].page, 1u);
  EXPECT_TRUE(items[0].important);
  EXPECT_EQ(items[0].group, "Kopfdaten");
  // The order of the calls, whatever the statuses.
  EXPECT_EQ(items[1].bt, "BT-9");
  EXPECT_EQ(items[1].status, MatchStatus::Missing);
  EXPECT_FALSE(items[1].page);
  EXPECT_FALSE(items[1].matched);
  EXPECT_EQ(items[2].matched, "05.03.2025");

  std::vector<CompareItem> none;
  // Without a single page the value is still listed, as missing, so it counts towards the verdict.
  compare_with_pdf({}, none, "BT-1", "Rechnungsnummer", std::string("4711"), CompareKind::Code, true, "Kopfdaten");
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].status, MatchStatus::Missing);
}

TEST(MatchValueInPages, KindDispatch) {
  // One page serves every kind. It is written in lower case, so "Muster GmbH" below is found only
  // because case is ignored.
  auto p = pages({"summe -50,00 eur, ust 19 %, datum 05.03.2025, muster gmbh, nr 4711"});
  EXPECT_EQ(match_value_in_pages(p, "Muster GmbH", CompareKind::Text).status, MatchStatus::Found);
  EXPECT_EQ(match_value_in_pages(p, "4711", CompareKind::Code).status, MatchStatus::Found);
  // The page prints -50,00. For a plain Amount the right digits with the opposite sign are a
  // conflict, not a missing value; AmountEitherSign accepts the same print as found.
  EXPECT_EQ(match_value_in_pages(p, "50.00", CompareKind::Amount).status, MatchStatus::Conflict);
  EXPECT_EQ(match_value_in_pages(p, "50.00", CompareKind::AmountEitherSign).status, MatchStatus::Found);
  EXPECT_EQ(match_value_in_pages(p, "2025-03-05", CompareKind::Date).status, MatchStatus::Found);
  EXPECT_EQ(match_value_in_pages(p, "19", CompareKind::Percent).status, MatchStatus::Found);
}

// A comparison of nothing used to answer "match"; it now says that nothing was compared.
TEST(CompareInvoice, NothingToCompare) {
  Invoice inv;
  // There is page text but no invoice value: what counts as compared depends on the invoice, not
  // on the pages.
  auto r = compare_invoice_with_pdf(inv, {"Rechnung 4711"});
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.found, 0u);
  EXPECT_EQ(r.total, 0u);
  EXPECT_EQ(r.verdict, CompareVerdict::NotCompared);
  EXPECT_EQ(to_json(r)["verdict"], "not_compared");
  // Blank values count as absent.
  inv.number = " ";
  // A prepaid amount of zero is left out just as the blank number is, so the list stays empty.
  inv.totals.prepaid = "0.00";
  EXPECT_EQ(compare_invoice_with_pdf(inv, {}).verdict, CompareVerdict::NotCompared);
}

TEST(CompareInvoice, TableOrderLabelsAndGroups) {
  Invoice inv;
  inv.number = "R-1";
  inv.issueDate = "2025-03-05";
  inv.delivery.date = "2025-03-01";
  inv.invoicingPeriod = {"2025-02-01", "2025-02-28"};
  inv.buyerReference = "04011000-12345-34";
  inv.orderRef = "PO-9";
  inv.contractRef = "V-1";
  inv.seller.name = "Muster GmbH";
  inv.seller.address.line1 = "Hauptstraße 1";
  inv.seller.address.postcode = "10115";
  inv.seller.address.city = "Berlin";
  inv.seller.vatId = "DE123456789";
  inv.seller.taxRegId = "12/345/67890";
  inv.buyer.name = "Käufer AG";
  // Designated initialisers must follow the order of the struct's members, so city stands before
  // postcode here. The result has its own order: postcode (BT-53) before city (BT-52).
  inv.buyer.address = {.line1 = "Weg 2", .city = "Köln", .postcode = "50667"};
  inv.buyer.vatId = "DE987654321";
  // The payable amount differs from the gross total, otherwise BT-115 would be missing from the
  // expected list. The equal line total and net total do not suppress each other: BT-106 and
  // BT-109 both appear.
  inv.totals = {.lineTotal = "100.00",
                .taxExclusive = "100.00",
                .taxTotal = "19.00",
                .taxInclusive = "119.00",
                .prepaid = "20.00",
                .payable = "99.00"};
  inv.vat = {{.taxable = "100.00", .tax = "19.00", .category = "S", .rate = "19"}};
  inv.allowancesCharges = {{.isCharge = false, .amount = "5.00"},
                           {.isCharge = true, .amount = "5.00", .reason = "Fracht"}};
  inv.payment.dueDate = "2025-04-01";
  // The transfers are walked one by one: the first gives BT-84 and BT-86, the second has no BIC
  // and gives BT-84 alone. The mandate of the second means follows as BT-89, then the creditor as
  // BT-90.
  PaymentMeans m1{.code = "58",
                  .transfers = {{.iban = "DE02120300000000202051", .bic = "BYLADEM1001"}, {.iban = "DE1"}}};
  PaymentMeans m2{.code = "59", .mandateId = "MANDAT-1"};
  inv.payment.means = {m1, m2};
  inv.payment.creditorId = "DE98ZZZ09999999999";
  InvoiceLine line{.id = "1", .quantity = "2", .netAmount = "100.00", .netPrice = "50.00", .name = "Schrauben"};
  inv.lines = {line};

  // No pages are passed, so all statuses are missing and the test sees just the order, labels,
  // groups and importance.
  auto r = compare_invoice_with_pdf(inv, {});
  EXPECT_EQ(bts(r),
            (std::vector<std::string>{"BT-1",   "BT-2",   "BT-72",  "BT-73",  "BT-74",  "BT-10",  "BT-13",  "BT-12",
                                      "BT-27",  "BT-35",  "BT-38",  "BT-37",  "BT-31",  "BT-32",  "BT-44",  "BT-50",
                                      "BT-53",  "BT-52",  "BT-48",  "BT-106", "BT-109", "BT-110", "BT-112", "BT-115",
                                      "BT-113", "BT-119", "BT-117", "BT-116", "BT-92",  "BT-99",  "BT-9",   "BT-84",
                                      "BT-86",  "BT-84",  "BT-89",  "BT-90",  "BT-153", "BT-129", "BT-146", "BT-131"}));
  // A selection of the 40 items. BT-84, the one code that occurs twice, is not among them, since
  // item() would return its first occurrence only.
  struct Want {
    const char* bt;
    const char* label;
    const char* group;
    bool important;
  } wants[] = {
      {"BT-1", "Rechnungsnummer", "Kopfdaten", true},
      {"BT-10", "Käuferreferenz / Leitweg-ID", "Kopfdaten", false},
      {"BT-35", "Verkäufer – Straße", "Parteien", false},
      {"BT-32", "Verkäufer – Steuernummer", "Parteien", true},
      {"BT-115", "Zahlbetrag", "Beträge", true},
      {"BT-113", "Vorauszahlung", "Beträge", false},
      {"BT-119", "USt-Satz S", "Beträge", true},
      {"BT-117", "USt-Betrag S 19%", "Beträge", false},
      {"BT-116", "Bemessungsgrundlage S 19%", "Beträge", false},
      {"BT-92", "Abschlag", "Beträge", false},
      {"BT-99", "Zuschlag Fracht", "Beträge", false},
      {"BT-90", "Gläubiger-ID", "Zahlung", false},
      {"BT-153", "Pos. 1 – Bezeichnung", "Positionen", false},
      {"BT-131", "Pos. 1 – Betrag", "Positionen", true},
  };
  for (const auto& w : wants) {
    const CompareItem* it = item(r, w.bt);
    // The pointer is dereferenced next, so a missing item has to end the test here.
    ASSERT_TRUE(it) << w.bt;
    EXPECT_EQ(it->label, w.label);
    EXPECT_EQ(it->group, w.group);
    EXPECT_EQ(it->important, w.important) << w.bt;
  }
  EXPECT_EQ(r.total, r.items.size());
  // With nothing found, this is the number of important items among the 40. It is far above the
  // two missing ones that still allow Partial, hence the mismatch.
  EXPECT_EQ(r.importantMissing, 12u);
  EXPECT_EQ(r.verdict, CompareVerdict::Mismatch);
}

TEST(CompareInvoice, LeaveOutConditions) {
  Invoice inv;
  // Payable and gross total are written alike, so the amount is compared once, as BT-112; the zero
  // prepayment is dropped.
  inv.totals = {.taxInclusive = "119.00", .prepaid = "0.00", .payable = "119.00"};
  auto r = compare_invoice_with_pdf(inv, {});
  EXPECT_EQ(bts(r), std::vector<std::string>{"BT-112"});

  // 119.0 is the same number as 119.00 but a different text, and it is the text that decides:
  // BT-115 now gets its own item. The prepayment "+0" still counts as zero.
  inv.totals.payable = "119.0";
  inv.totals.prepaid = "+0";
  EXPECT_EQ(bts(compare_invoice_with_pdf(inv, {})), (std::vector<std::string>{"BT-112", "BT-115"}));
  // A text that is no number cannot be zero, so it is kept and compared.
  inv.totals.prepaid = "n/a";
  EXPECT_EQ(bts(compare_invoice_with_pdf(inv, {})), (std::vector<std::string>{"BT-112", "BT-115", "BT-113"}));
  // The assignment replaces the whole struct. With no gross total to equal, the payable amount is
  // listed by itself.
  inv.totals = {.payable = "5"};
  EXPECT_EQ(bts(compare_invoice_with_pdf(inv, {})), std::vector<std::string>{"BT-115"});
}

TEST(CompareInvoice, VatRows) {
  Invoice inv;
  // A single entry with zero tax yields its rate only; tax and taxable amount are left out.
  inv.vat = {{.taxable = "100.00", .tax = "0.00", .category = "S", .rate = "19"}};
  auto r = compare_invoice_with_pdf(inv, {});
  ASSERT_EQ(bts(r), std::vector<std::string>{"BT-119"});
  EXPECT_EQ(r.items[0].label, "USt-Satz S");

  // With a tax other than zero the single entry yields rate, tax and taxable amount, in that
  // order, the last two as unimportant.
  inv.vat[0].tax = "19.00";
  r = compare_invoice_with_pdf(inv, {});
  ASSERT_EQ(bts(r), (std::vector<std::string>{"BT-119", "BT-117", "BT-116"}));
  EXPECT_EQ(r.items[1].label, "USt-Betrag S 19%");
  EXPECT_EQ(r.items[2].label, "Bemessungsgrundlage S 19%");
  EXPECT_FALSE(r.items[1].important);
  EXPECT_FALSE(r.items[2].important);

  // One entry whose tax is absent or no number: rate only.
  for (Text tax : {Text(), Text("keine")}) {
    inv.vat[0].tax = tax;
    EXPECT_EQ(bts(compare_invoice_with_pdf(inv, {})), std::vector<std::string>{"BT-119"});
  }

  // With two entries the zero tax of the second no longer leaves out its amounts. Category AE gets
  // no BT-119, so its part starts at BT-117, and that tax amount is now important.
  inv.vat = {{.taxable = "100.00", .tax = "19.00", .category = "S", .rate = "19"},
             {.taxable = "50.00", .tax = "0.00", .category = "AE", .rate = "0"}};
  r = compare_invoice_with_pdf(inv, {});
  ASSERT_EQ(bts(r), (std::vector<std::string>{"BT-119", "BT-117", "BT-116", "BT-117", "BT-116"}));
  EXPECT_TRUE(r.items[3].important);
  EXPECT_EQ(r.items[3].label, "USt-Betrag AE 0%");
  EXPECT_FALSE(r.items[4].important);

  // Exempt categories and a missing category.
  inv.vat = {{.tax = "1", .category = "E", .rate = "0"},
             {.tax = "1", .rate = "7"},
             {.tax = "1", .category = "s", .rate = "7"}};
  r = compare_invoice_with_pdf(inv, {});
  // E yields no rate, while an absent category and a lower-case "s" do. None of the entries has a
  // taxable amount, so there is no BT-116.
  EXPECT_EQ(bts(r), (std::vector<std::string>{"BT-117", "BT-119", "BT-117", "BT-119", "BT-117"}));
  // An absent category leaves its place in the label empty: a trailing blank here, two blanks in a
  // row in the next label.
  EXPECT_EQ(r.items[1].label, "USt-Satz ");
  EXPECT_EQ(r.items[2].label, "USt-Betrag  7%");
}

TEST(CompareInvoice, AllowanceSignAndCharges) {
  Invoice inv;
  // Allowance and charge have the same amount, and the page prints it once with a minus. That
  // suits the allowance, which may stand with either sign, but conflicts with the charge.
  inv.allowancesCharges = {{.isCharge = false, .amount = "10.00"},
                           {.isCharge = true, .amount = "10.00", .reason = "Fracht"}};
  auto r = compare_invoice_with_pdf(inv, {"Rabatt -10,00 EUR"});
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].label, "Abschlag");
  EXPECT_EQ(r.items[0].status, MatchStatus::Found);  // either sign
  EXPECT_EQ(r.items[1].label, "Zuschlag Fracht");
  EXPECT_EQ(r.items[1].status, MatchStatus::Conflict);
}

// A credit note's positive amounts printed negative are no conflict.
TEST(CompareInvoice, CreditNoteAmountsOfEitherSign) {
  Invoice inv;
  // The XML has positive amounts, the page prints both negative. Type 381 must accept that for the
  // total and for the line; type 380 must report a conflict for each.
  inv.totals = {.taxInclusive = "233.47"};
  inv.lines = {InvoiceLine{.netAmount = "218.48"}};
  const std::vector<std::string> page{"Avoir\nTotal HT -218,48 €\nTotal TTC -233,47 €"};
  for (const char* type : {"380", "381"}) {
    inv.typeCode = type;
    auto r = compare_invoice_with_pdf(inv, page);
    ASSERT_EQ(r.items.size(), 2u);
    const MatchStatus want = std::string_view(type) == "381" ? MatchStatus::Found : MatchStatus::Conflict;
    EXPECT_EQ(r.items[0].status, want) << type;
    EXPECT_EQ(r.items[1].status, want) << type;
  }
  // With no type code, the document name alone has to mark the credit note. Both values are then
  // found, which makes the verdict a match.
  inv.typeCode.reset();
  inv.format.document = "CreditNote";
  EXPECT_EQ(compare_invoice_with_pdf(inv, page).verdict, CompareVerdict::Match);
}

TEST(CompareInvoice, LinesFlattenedCappedAndNumbered) {
  Invoice inv;
  // Each line is followed directly by its sub-line in the flattened list, so 300 lines make 600
  // entries, and the cap of 500 cuts after the sub-line of lines[249].
  for (int i = 0; i < 300; ++i) {
    InvoiceLine line{.id = "L" + std::to_string(i), .netAmount = "1.00"};
    line.subLines.push_back(InvoiceLine{.netAmount = "2.00"});
    inv.lines.push_back(line);
  }
  inv.lines[2].id.reset();
  // The name has 62 characters and is cut to 60, which leaves "äö" of the tail. The cut counts
  // characters: 60 bytes would end after the "ä".
  inv.lines[0].name = std::string(58, 'x') + "äöüß";
  auto r = compare_invoice_with_pdf(inv, {});
  EXPECT_EQ(r.items.size(), 501u);  // 500 amounts and one name
  ASSERT_TRUE(item(r, "BT-131", 4));
  // Fifth entry of the flattened list: the third line, which has no id.
  EXPECT_EQ(item(r, "BT-131", 4)->label, "Pos. 5 – Betrag");
  EXPECT_EQ(item(r, "BT-131", 1)->label, "Pos. 2 – Betrag");  // a sub-line without id
  EXPECT_EQ(item(r, "BT-131", 0)->label, "Pos. L0 – Betrag");
  EXPECT_EQ(item(r, "BT-153")->xmlValue, std::string(58, 'x') + "äö");
  // The last entry within the cap is a sub-line without id, so its label carries its position in
  // the flattened list.
  EXPECT_EQ(r.items.back().label, "Pos. 500 – Betrag");
}

TEST(Verdict, Rules) {
  // Builds a list from counts per status; the last two counts are the important items. Only status
  // and importance are set, as the verdict is tested on these alone.
  auto items = [](int found, int partial, int missing, int conflict, int imp_missing, int imp_conflict) {
    std::vector<CompareItem> v;
    auto add = [&](int n, MatchStatus s, bool important) {
      for (int i = 0; i < n; ++i) v.push_back(CompareItem{.status = s, .important = important});
    };
    add(found, MatchStatus::Found, false);
    add(partial, MatchStatus::Partial, false);
    add(missing, MatchStatus::Missing, false);
    add(conflict, MatchStatus::Conflict, false);
    add(imp_missing, MatchStatus::Missing, true);
    add(imp_conflict, MatchStatus::Conflict, true);
    return v;
  };
  // One important conflict outweighs 20 found values, an unimportant one only lowers the verdict
  // to Partial. Two important missing values give Partial, three give Mismatch. Among ten
  // unimportant items, nine found and one missing still match, but turning one found into a
  // partial gives Partial: a partial counts for less than a found value. Eight found with two
  // partials match again.
  struct Case {
    std::vector<CompareItem> items;
    CompareVerdict want;
  } cases[] = {
      {items(20, 0, 0, 0, 0, 1), CompareVerdict::Mismatch},   {items(20, 0, 0, 1, 0, 0), CompareVerdict::Partial},
      {items(20, 0, 0, 0, 2, 0), CompareVerdict::Partial},    {items(20, 0, 0, 0, 3, 0), CompareVerdict::Mismatch},
      {items(9, 0, 1, 0, 0, 0), CompareVerdict::Match},       {items(8, 1, 1, 0, 0, 0), CompareVerdict::Partial},
      {items(8, 2, 0, 0, 0, 0), CompareVerdict::Match},       {items(0, 0, 1, 0, 0, 0), CompareVerdict::Partial},
      {items(0, 0, 0, 0, 0, 0), CompareVerdict::NotCompared},
  };
  // The cases have no names, so the index in the message tells which one failed.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(decide_verdict(cases[i].items), cases[i].want) << "case " << i;
}

TEST(CompareJson, SortedKeysAndNulls) {
  Invoice inv{.number = "4711", .issueDate = "2025-03-05"};
  // The page has the number but no date. One important value missing is within the limit, so the
  // verdict is partial rather than mismatch.
  auto r = compare_invoice_with_pdf(inv, {"Rechnung Nr. 4711"});
  // The JSON library's default object keeps its keys sorted, so the whole text can be compared.
  // Empty optionals are written as null, not left out.
  const std::string text = to_json(r).dump();
  EXPECT_EQ(
      text,
      R"({"found":1,"importantMissing":1,"items":[)"
      R"({"bt":"BT-1","group":"Kopfdaten","important":true,"label":"Rechnungsnummer","matched":"4711","page":1,"status":"found","xmlValue":"4711"},)"
      R"({"bt":"BT-2","group":"Kopfdaten","important":true,"label":"Rechnungsdatum","matched":null,"page":null,"status":"missing","xmlValue":"2025-03-05"}],)"
      R"("total":2,"verdict":"partial"})");
}

}  // namespace
}  // namespace lr
