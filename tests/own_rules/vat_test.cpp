/*
 * Checks the VAT breakdown against its own arithmetic, against the lines and allowances it
 * summarises, and against the identifiers of seller and buyer. The table changes the consistent
 * invoice of base() and compares complete findings from run_vat; the identifier test starts from a
 * nearly empty invoice and compares rule id and business term. Lines and entries meet through a
 * key of category and rate, so many cases replace lines, allowances and breakdown together to keep
 * unrelated rules silent. The remaining tests cover hints, quoted identifiers and amounts beyond
 * the decimal range.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validate/rule_groups.h"

namespace lr {
namespace {

// An argument of nullopt leaves the field absent, which the rules treat differently from a value
// of 0: an absent rate is reported as missing.
VatBreakdown entry(Text cat, Text rate, Text taxable, Text tax) {
  VatBreakdown v;
  v.category = std::move(cat);
  v.rate = std::move(rate);
  v.taxable = std::move(taxable);
  v.tax = std::move(tax);
  return v;
}

// Category and rate together select the breakdown entry the line is counted under; without a
// category no entry is demanded for it.
InvoiceLine line(Text net, Text cat, Text rate, Text status = std::nullopt) {
  InvoiceLine l;
  l.netAmount = std::move(net);
  l.vatCategory = std::move(cat);
  l.vatRate = std::move(rate);
  l.statusReason = std::move(status);
  return l;
}

// Lines S/19 of 100.00 and 50.00, an allowance S/19 of 10.00, a matching breakdown,
// a seller VAT identifier.
Invoice base() {
  // The entry fits because 100.00 + 50.00 - 10.00 = 140.00 and 19 % of that is 26.60. The rates
  // are deliberately written both as 19 and 19.00, which must lead to the same key.
  Invoice inv;
  inv.lines = {line("100.00", "S", "19"), line("50.00", "S", "19.00")};
  AllowanceCharge a;
  a.amount = "10.00";
  a.vatCategory = "S";
  a.vatRate = "19";
  inv.allowancesCharges = {a};
  inv.vat = {entry("S", "19.00", "140.00", "26.60")};
  // Satisfies BR-S-02 and BR-CO-26; cases about seller identification reset it.
  inv.seller.vatId = "DE123456789";
  return inv;
}

// The flags come last and have defaults, so a case names them just when it needs them. To set
// xrechnung, reduced has to be written out too.
struct Case {
  const char* name;
  std::function<void(Invoice&)> change;
  std::vector<std::string> expected;  // "rule|severity|bt|message"
  bool reduced = false;
  bool xrechnung = false;
};

std::vector<std::string> run_vat(const Invoice& inv, bool reduced, bool xrechnung) {
  Findings out;
  RuleRun run{inv, out, reduced, xrechnung, {}};
  rules_vat(run);
  std::vector<std::string> got;
  // A finding without business term shows an empty third field instead of failing.
  for (const auto& f : out)
    got.push_back(f.rule + "|" + std::string(to_text(f.severity)) + "|" + f.bt.value_or("") + "|" + f.message);
  return got;
}

TEST(VatRules, Table) {
  const std::vector<Case> cases = {
      {"consistent", [](Invoice&) {}, {}},
      {"tax off by 0.02",
       [](Invoice& i) {
         // Expected tax is 100.00 × 19 % = 19.00, and the stated amount is 0.02 away. The line is
         // replaced and the allowance removed so that the taxable amount still matches its
         // category.
         i.vat = {entry("S", "19.00", "100.00", "19.02")};
         i.lines = {line("100.00", "S", "19")};
         i.allowancesCharges.clear();
       },
       {"BR-CO-17|error|BT-117|USt-Kategorie S 19%: Steuerbetrag 19.02 ≠ Bemessungsgrundlage × Satz = 19.00."}},
      {"tax off by exactly 0.01",
       [](Invoice& i) {
         // A difference of exactly 0.01 is tolerated, so the comparison must be strictly greater
         // than one cent.
         i.vat = {entry("S", "19.00", "100.00", "19.01")};
         i.lines = {line("100.00", "S", "19")};
         i.allowancesCharges.clear();
       },
       {}},
      {"expected tax rounded half away from zero",
       [](Invoice& i) {
         // 0.10 × 7.5 % = 0.0075 is rounded to 0.01 first; the stated 0.03 is then 0.02 away. The
         // message prints the rate without its trailing zero.
         i.vat = {entry("S", "7.50", "0.10", "0.03")};
         i.lines = {line("0.10", "S", "7.5")};
         i.allowancesCharges.clear();
       },
       {"BR-CO-17|error|BT-117|USt-Kategorie S 7.5%: Steuerbetrag 0.03 ≠ Bemessungsgrundlage × Satz = 0.01."}},
      {"rate missing on Z; O needs none",
       [](Invoice& i) {
         // With neither lines nor allowances there is nothing to match, so the entries do not draw
         // the warning about missing lines.
         i.lines.clear();
         i.allowancesCharges.clear();
         i.vat = {entry("Z", std::nullopt, "0", "0"), entry("O", std::nullopt, "0", "0")};
         // O needs an exemption reason, unlike Z, and would otherwise add a finding of its own.
         i.vat[1].exemptionCode = "VATEX-EU-O";
       },
       {"BR-48|error|BT-119|USt-Aufschlüsselung Z: Steuersatz fehlt."}},
      {"rate missing on Z in an XRechnung",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // The same gap as in the case before, reported under the XRechnung rule id instead of
         // BR-48.
         i.vat = {entry("Z", std::nullopt, "0", "0")};
       },
       {"BR-DE-14|error|BT-119|USt-Aufschlüsselung Z: Steuersatz fehlt."},
       false,
       true},
      {"entry without anything",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // Missing fields are reported one by one, and the absent category leaves a blank before
         // the colon in the message.
         i.vat = {VatBreakdown{}};
       },
       {"BR-45|error|BT-116|USt-Aufschlüsselung : Bemessungsgrundlage fehlt.",
        "BR-46|error|BT-117|USt-Aufschlüsselung : Steuerbetrag fehlt.",
        "BR-47|error|BT-118|USt-Aufschlüsselung ohne Kategorie.",
        "BR-48|error|BT-119|USt-Aufschlüsselung : Steuersatz fehlt."}},
      {"taxable does not match its category",
       [](Invoice& i) { i.vat = {entry("S", "19", "150.00", "28.50")}; },
       {"BR-S-08|error|BT-116|USt-Kategorie S 19%: Bemessungsgrundlage 150.00 ≠ Summe der "
        "Positionen/Zu-/Abschläge dieser Kategorie = 140.00."}},
      {"INFORMATION line and sub-lines do not count; charges do",
       [](Invoice& i) {
         // The lines give 150.00, less the allowance of 10.00 plus the charge of 1 makes 141.00,
         // and 19 % of that is 26.79. Counting the INFORMATION line or the sub-line would break
         // the match.
         i.lines.push_back(line("99.00", "S", "19", "INFORMATION"));
         i.lines[0].subLines = {line("100.00", "S", "19")};
         AllowanceCharge c;
         c.isCharge = true;
         c.amount = "1";
         c.vatCategory = "S";
         c.vatRate = "19.0";
         i.allowancesCharges.push_back(c);
         i.vat = {entry("S", "19", "141.00", "26.79")};
       },
       {}},
      {"same rate written differently shares the key",
       [](Invoice& i) {
         i.lines = {line("100", "S", "7")};
         i.allowancesCharges.clear();
         i.vat = {entry("S", "7.0", "100", "7")};
       },
       {}},
      {"entry without lines, lines without entry",
       [](Invoice& i) {
         // The category matches but the rate does not, so both sides are reported: a warning for
         // the entry without lines, an error for the lines without entry.
         i.lines = {line("100.00", "S", "19")};
         i.allowancesCharges.clear();
         i.vat = {entry("S", "7", "100.00", "7.00")};
       },
       {"BR-CO-VAT|warning|BT-118|USt-Aufschlüsselung S 7% hat keine passenden Positionen.",
        "BR-CO-VAT|error|BG-23|Für USt-Kategorie S 19% gibt es Positionen, aber keine USt-Aufschlüsselung."}},
      {"uncovered keys in key order, zero totals and allowance-only keys included, no empty category",
       [](Invoice& i) {
         // Findings follow the key order AE, E, Z and not the order of the lines. The absent rate
         // of the AE line is read as 0 %, and the line without category is passed over.
         i.lines = {line("100.00", "S", "19"), line("0", "Z", "0"), line("5", std::nullopt, "19"),
                    line("1", "AE", std::nullopt)};
         // Moving the allowance to E leaves S at 100.00, which its entry covers, and creates a key
         // that no line has.
         i.allowancesCharges[0].vatCategory = "E";
         i.allowancesCharges[0].vatRate = "0.00";
         i.vat = {entry("S", "19", "100.00", "19.00")};
       },
       {"BR-CO-VAT|error|BG-23|Für USt-Kategorie AE 0% gibt es Positionen, aber keine USt-Aufschlüsselung.",
        "BR-CO-VAT|error|BG-23|Für USt-Kategorie E 0% gibt es Positionen, aber keine USt-Aufschlüsselung.",
        "BR-CO-VAT|error|BG-23|Für USt-Kategorie Z 0% gibt es Positionen, aber keine USt-Aufschlüsselung."}},
      {"exempt entry without lines",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // Taxable amount and tax agree at 0 %, so the missing exemption reason is what remains.
         i.vat = {entry("E", "0", "100.00", "0.00")};
       },
       {"BR-E-10|error|BT-120|USt-Kategorie E: Befreiungsgrund (BT-120 oder BT-121) fehlt."}},
      {"exempt entry with tax",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // The same wrong amount is reported twice, once as bad arithmetic and once because E does
         // not permit tax.
         i.vat = {entry("E", "0", "100.00", "1.00")};
       },
       {"BR-CO-17|error|BT-117|USt-Kategorie E 0%: Steuerbetrag 1.00 ≠ Bemessungsgrundlage × Satz = 0.00.",
        "BR-E-09|error|BT-117|Für USt-Kategorie E muss der Steuerbetrag 0 sein (ist 1.00).",
        "BR-E-10|error|BT-120|USt-Kategorie E: Befreiungsgrund (BT-120 oder BT-121) fehlt."}},
      {"category K uses its own code in 09 and 10, IC in the party rules",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // The seller's VAT identifier from base() is still set, so BR-IC-02 appears for the buyer
         // alone.
         i.vat = {entry("K", "0", "10", "0.5")};
       },
       {"BR-CO-17|error|BT-117|USt-Kategorie K 0%: Steuerbetrag 0.5 ≠ Bemessungsgrundlage × Satz = 0.",
        "BR-K-09|error|BT-117|Für USt-Kategorie K muss der Steuerbetrag 0 sein (ist 0.5).",
        "BR-K-10|error|BT-120|USt-Kategorie K: Befreiungsgrund (BT-120 oder BT-121) fehlt.",
        "BR-IC-02|error|BT-48|Innergemeinschaftliche Lieferung (K): USt-IdNr. des Käufers fehlt.",
        "BR-IC-11|error|BT-72|Innergemeinschaftliche Lieferung (K): Lieferdatum oder Abrechnungszeitraum fehlt."}},
      {"unreadable amounts: only presence and exemption rules",
       [](Invoice& i) {
         i.lines.clear();
         i.allowancesCharges.clear();
         // Neither rate nor taxable amount can be parsed. The tax of 5 is readable, yet BR-CO-17
         // and BR-AE-09 both stay silent.
         i.vat = {entry("AE", "x", "1,00", "5")};
         i.seller.vatId.reset();
         // An empty representative satisfies the seller side of AE, and the legal id below
         // satisfies the buyer side. Neither identifies the seller, so BR-CO-26 still follows.
         i.taxRepresentative = Party{};
         i.buyer.legalId = Identifier{"HRB 1", std::nullopt};
       },
       {"BR-AE-10|error|BT-120|USt-Kategorie AE: Befreiungsgrund (BT-120 oder BT-121) fehlt.",
        "BR-CO-26|error|BT-29|Weder Verkäuferkennung (BT-29), Registernummer (BT-30) noch USt-IdNr. (BT-31) "
        "angegeben."}},
      {"empty category gets a question mark in BR-?-08",
       [](Invoice& i) {
         // Line and entry both lack a category and still meet under the same key, which allows 11
         // to be compared with 10.
         i.lines = {line("10", std::nullopt, "0")};
         i.allowancesCharges.clear();
         i.vat = {entry(std::nullopt, "0", "11", "0")};
       },
       {"BR-47|error|BT-118|USt-Aufschlüsselung ohne Kategorie.",
        "BR-?-08|error|BT-116|USt-Kategorie  0%: Bemessungsgrundlage 11 ≠ Summe der "
        "Positionen/Zu-/Abschläge dieser Kategorie = 10."}},
      {"no breakdown",
       [](Invoice& i) { i.vat.clear(); },
       {"BR-CO-18|error|BG-23|Die Rechnung enthält keine Umsatzsteueraufschlüsselung.",
        "BR-CO-VAT|error|BG-23|Für USt-Kategorie S 19% gibt es Positionen, aber keine USt-Aufschlüsselung."}},
      {"reduced profile: only per-entry arithmetic and exemption rules",
       [](Invoice& i) {
         // The S entry is correct in itself, 999.00 × 7 % = 69.93, and its mismatch with the lines
         // is not checked here. The E entry without rate is calculated with 0 %.
         i.vat = {entry("S", "7", "999.00", "69.93"), entry("E", std::nullopt, "1", "1")};
         i.seller.vatId.reset();
       },
       {"BR-48|error|BT-119|USt-Aufschlüsselung E: Steuersatz fehlt.",
        "BR-CO-17|error|BT-117|USt-Kategorie E 0%: Steuerbetrag 1 ≠ Bemessungsgrundlage × Satz = 0.",
        "BR-E-09|error|BT-117|Für USt-Kategorie E muss der Steuerbetrag 0 sein (ist 1).",
        "BR-E-10|error|BT-120|USt-Kategorie E: Befreiungsgrund (BT-120 oder BT-121) fehlt.",
        "BR-S-02|error|BT-31|Bei Normalsatz (S) ist die USt-IdNr. oder Steuernummer des Verkäufers erforderlich."},
       true},
      {"reduced profile without breakdown",
       [](Invoice& i) {
         i.vat.clear();
         // Even BR-CO-26 is dropped in a reduced profile, and without an S entry BR-S-02 does not
         // apply.
         i.seller.vatId.reset();
       },
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice inv = base();
    c.change(inv);
    EXPECT_EQ(run_vat(inv, c.reduced, c.xrechnung), c.expected);
  }
}

// The invoices here have no lines or allowances, so the sum checks stay out of the way. Entries of
// zero amounts serve to switch on the party rules of their category.
TEST(VatRules, SellerAndBuyerIdentifiers) {
  struct IdCase {
    const char* name;
    std::function<void(Invoice&)> change;
    std::vector<std::string> rules;  // "rule bt"
  };
  const std::vector<IdCase> cases = {
      {"two S entries, no seller tax data: one BR-S-02",
       [](Invoice& i) {
         // The rule applies once per invoice, however many S entries there are.
         i.vat = {entry("S", "19", "0", "0"), entry("S", "19", "0", "0")};
         i.seller.vatId.reset();
         // Identifies the seller for BR-CO-26 but is no substitute for tax data in BR-S-02. Later
         // cases use it for the same purpose.
         i.seller.ids = {Identifier{"123", std::nullopt}};
       },
       {"BR-S-02 BT-31"}},
      {"S satisfied by tax registration",
       [](Invoice& i) {
         i.vat = {entry("S", "19", "0", "0")};
         i.seller.vatId.reset();
         i.seller.taxRegId = "12/345";
         i.seller.ids = {Identifier{"1", std::nullopt}};
       },
       {}},
      {"S: a tax representative counts only with its VAT identifier",
       [](Invoice& i) {
         i.vat = {entry("S", "19", "0", "0")};
         i.seller.vatId.reset();
         // Without a VAT identifier the representative does not help for S, although the same
         // empty Party is enough for AE below.
         i.taxRepresentative = Party{};
         i.seller.legalId = Identifier{"HRB 1", std::nullopt};
       },
       {"BR-S-02 BT-31"}},
      {"S: tax representative with VAT identifier",
       [](Invoice& i) {
         i.vat = {entry("S", "19", "0", "0")};
         i.seller.vatId.reset();
         i.taxRepresentative = Party{};
         i.taxRepresentative->vatId = "DE1";
         i.seller.legalId = Identifier{"HRB 1", std::nullopt};
       },
       {}},
      {"AE: seller side satisfied by any tax representative",
       [](Invoice& i) {
         i.vat = {entry("AE", "0", "0", "0")};
         i.vat[0].exemptionCode = "VATEX-EU-AE";
         i.seller.vatId.reset();
         i.taxRepresentative = Party{};
         i.buyer.vatId = "FR1";
         i.seller.ids = {Identifier{"1", std::nullopt}};
       },
       {}},
      {"AE: both sides missing",
       [](Invoice& i) {
         i.vat = {entry("AE", "0", "0", "0")};
         // A reason in words is as good as the code used in the case above; either one prevents
         // BR-AE-10.
         i.vat[0].exemptionReason = "Reverse Charge";
         i.seller.vatId.reset();
         i.seller.ids = {Identifier{"1", std::nullopt}};
       },
       {"BR-AE-02 BT-31", "BR-AE-02 BT-48"}},
      {"K: seller, buyer and delivery date",
       [](Invoice& i) {
         // The order of the findings is fixed: seller, buyer, then delivery date.
         i.vat = {entry("K", "0", "0", "0")};
         i.vat[0].exemptionCode = "VATEX-EU-IC";
         i.seller.vatId.reset();
         i.seller.ids = {Identifier{"1", std::nullopt}};
       },
       {"BR-IC-02 BT-31", "BR-IC-02 BT-48", "BR-IC-11 BT-72"}},
      {"K: invoicing period start is enough",
       [](Invoice& i) {
         i.vat = {entry("K", "0", "0", "0")};
         i.vat[0].exemptionCode = "VATEX-EU-IC";
         i.buyer.vatId = "AT1";
         // The start date alone satisfies BR-IC-11, with neither an end date nor a delivery date.
         i.invoicingPeriod.start = "2024-01-01";
       },
       {}},
      {"lower-case category is no S",
       [](Invoice& i) {
         // Categories are compared case-sensitively, so the missing tax data goes unreported.
         i.vat = {entry("s", "19", "0", "0")};
         i.seller.vatId.reset();
         i.seller.ids = {Identifier{"1", std::nullopt}};
       },
       {}},
      {"prefixes",
       [](Invoice& i) {
         // A country prefix is two upper-case ASCII letters. Ü takes two bytes in UTF-8, so a test
         // by bytes must not mistake it for a prefix.
         i.vat = {entry("S", "19", "0", "0")};
         i.seller.vatId = "de123456789";
         i.buyer.vatId = "Ü1234";
       },
       {"BR-CO-9 BT-31", "BR-CO-9 BT-48"}},
      {"short and digit-led identifiers",
       [](Invoice& i) {
         i.vat = {entry("S", "19", "0", "0")};
         i.seller.vatId = "1DE23";
         // One character is too short for a prefix; the check must not read past its end.
         i.buyer.vatId = "D";
       },
       {"BR-CO-9 BT-31", "BR-CO-9 BT-48"}},
      {"no seller identifier at all",
       [](Invoice& i) {
         i.vat = {entry("Z", "0", "0", "0")};
         i.seller.vatId.reset();
       },
       {"BR-CO-26 BT-29"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from an identified seller rather than from base(), so cases without seller data have
    // to reset the identifier themselves.
    Invoice inv;
    inv.seller.vatId = "DE123456789";
    c.change(inv);
    Findings out;
    RuleRun run{inv, out, false, false, {}};
    rules_vat(run);
    std::vector<std::string> got;
    for (const auto& f : out) {
      got.push_back(f.rule + " " + f.bt.value_or(""));
      // BR-CO-26 belongs to the mandatory data although the VAT rules raise it.
      EXPECT_EQ(to_text(f.layer), f.rule == "BR-CO-26" ? "Pflichtangaben" : "Umsatzsteuer");
    }
    EXPECT_EQ(got, c.rules);
  }
}

TEST(VatRules, MessagesQuoteIdentifiersAndHints) {
  Invoice inv;
  // E without a reason brings BR-E-10, the missing seller identifier BR-CO-26 and the buyer's
  // prefix BR-CO-9, in that order.
  inv.vat = {entry("E", "0", "0", "0")};
  inv.buyer.vatId = "Ü1234";
  Findings out;
  RuleRun run{inv, out, false, false, {}};
  rules_vat(run);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].hint, "z. B. „Steuerschuldnerschaft des Leistungsempfängers“ oder Code VATEX-EU-AE");
  EXPECT_EQ(out[1].hint, "Mindestens eine Kennung des Verkäufers angeben.");
  EXPECT_EQ(out[2].message, "USt-IdNr. „Ü1234“ beginnt nicht mit einem Länderpräfix (z. B. DE).");
  EXPECT_FALSE(out[2].hint.has_value());
}

TEST(VatRules, AmountsBeyondRangeNeverStopTheRun) {
  const std::string huge = "79228162514264337593543950335";  // 2^96 - 1
  Invoice inv;
  inv.seller.vatId = "DE1";
  inv.lines = {line(huge, "S", "19"), line(huge, "S", "19")};
  // For the first entry huge × 1e20 cannot be computed, so BR-CO-17 is skipped, but no line has
  // its rate and BR-CO-VAT follows. For the second, huge + huge rules out BR-S-08, while 1 × 19 %
  // = 0.19 can still be compared with the tiny tax and gives BR-CO-17.
  inv.vat = {entry("S", "1e20", huge, huge), entry("S", "19", "1", "0.0000000000000000000000000001")};
  std::vector<std::string> rules;
  for (const auto& g : run_vat(inv, false, false)) rules.push_back(g.substr(0, g.find('|')));
  // The first entry's product leaves the range; the second's category total does.
  EXPECT_EQ(rules, (std::vector<std::string>{"BR-CO-VAT", "BR-CO-17"}));
}

}  // namespace
}  // namespace lr
