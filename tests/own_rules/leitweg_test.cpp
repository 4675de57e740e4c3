/*
 * Pins down how a Leitweg-ID is validated, from single helpers up to the whole rule group. The
 * lower tests call the check, the mod 97 sum, the outline test and the ASCII comparison directly.
 * The group tests put an endpoint and a reference into an Invoice, run rules_leitweg through a
 * RuleRun and read the findings back from the list handed to it. Message texts are compared word
 * for word, so rewording one in the rules means changing it here too.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validate/leitweg.h"
#include "core/validate/rule_groups.h"

namespace lr {
namespace {

// These reasons end the LEITWEG-FORMAT message, and which one appears depends on the order of the
// checks. Overall shape and length come first: 31 letters in the middle give reason 3 at 43 bytes
// in total, but reason 1 once a 12-digit first part brings the total to 47.
constexpr const char* kFormatReason1 =
    "Erwartet wird Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. 04011000-12345-03.";
constexpr const char* kFormatReason2 = "Die Grobadressierung (erster Teil) muss aus 2 bis 12 Ziffern bestehen.";
constexpr const char* kFormatReason3 =
    "Die Feinadressierung (mittlerer Teil) darf nur 1 bis 30 Buchstaben und Ziffern enthalten.";
constexpr const char* kFormatReason4 = "Die Prüfziffer (letzter Teil) muss aus genau 2 Ziffern bestehen.";

// The label is a parameter because the same sentence is expected for the buyer reference and for
// the buyer's endpoint.
std::string digit_message(const std::string& value, const std::string& label, const std::string& exp) {
  return "Die Prüfziffer der Leitweg-ID „" + value + "“ (" + label + ") stimmt nicht – bei diesem Aufbau wäre „" + exp +
         "“ zu erwarten. Vermutlich ist die Leitweg-ID falsch abgeschrieben; die Rechnung kann "
         "dann nicht zugestellt oder zugeordnet werden.";
}

TEST(LeitwegCheck, FormAndCheckDigits) {
  struct Case {
    std::string value;
    // With both pointers null the value must pass without a finding. No case sets both, since a
    // malformed value is not also checked for its digits.
    const char* reason;    // LEITWEG-FORMAT reason, or nullptr
    const char* expected;  // expected check digits of LEITWEG-PRÜFZIFFER, or nullptr
  };
  // The expected digits make the whole number leave remainder 1 modulo 97. For 04011000-12345, the
  // number 40110001234500 leaves 95, and 98 - 95 gives 03. Without a middle part, 0401100045
  // leaves 1, hence 45.
  const std::vector<Case> cases = {
      {"04011000-12345-03", nullptr, nullptr},
      {"991-33333TEST-33", nullptr, nullptr},
      {"991-33333test-33", nullptr, nullptr},
      {"04011000-ABC-08", nullptr, nullptr},
      {"04011000-12345-04", nullptr, "03"},
      {"04011000-12345-99", nullptr, "03"},
      {"04011000-03", nullptr, "45"},
      {"04011000-99999-42", nullptr, "08"},
      {"04011000-12345-3", kFormatReason4, nullptr},
      {"04011000-12345-0a", kFormatReason4, nullptr},
      {"0-12345-03", kFormatReason2, nullptr},
      {"1234567890123-03", kFormatReason2, nullptr},
      {"-12345-03", kFormatReason2, nullptr},
      {"04011000--03", kFormatReason3, nullptr},
      {"04011000-1234_5-03", kFormatReason3, nullptr},
      {"04011000-" + std::string(31, 'A') + "-03", kFormatReason3, nullptr},
      {"04011000", kFormatReason1, nullptr},
      {"", kFormatReason1, nullptr},
      {"04-011000-12345-03", kFormatReason1, nullptr},
      {"040110001234-" + std::string(30, 'A') + "-03", nullptr, "02"},            // 46 bytes: still checked
      {"040110001234-" + std::string(31, 'A') + "-03", kFormatReason1, nullptr},  // 47 bytes
  };
  // The hint is compared with the context's own text, so its wording may change without breaking
  // this test.
  const LeitwegContext ctx;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Findings out;
    check_leitweg_id(ctx, out, "BT-10", "Käuferreferenz", c.value);
    if (!c.reason && !c.expected) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because out[0] is read next and must exist.
    ASSERT_EQ(out.size(), 1u);
    const Finding& f = out[0];
    EXPECT_EQ(to_text(f.severity), "warning");
    EXPECT_EQ(to_text(f.layer), "Leitweg-ID");
    EXPECT_EQ(f.bt, "BT-10");
    EXPECT_EQ(f.hint, std::string(ctx.hint));
    if (c.reason) {
      EXPECT_EQ(f.rule, "LEITWEG-FORMAT");
      EXPECT_EQ(f.message, "Käuferreferenz „" + c.value + "“ ist keine gültig aufgebaute Leitweg-ID. " + c.reason);
    } else {
      EXPECT_EQ(f.rule, "LEITWEG-PRÜFZIFFER");
      EXPECT_EQ(f.message, digit_message(c.value, "Käuferreferenz", c.expected));
    }
  }
}

TEST(LeitwegCheck, Mod97AndOutline) {
  // Letters count 10 to 35 in either case. For Z0 the 35 is shifted by one decimal place for the
  // digit: 350 % 97 = 59.
  EXPECT_EQ(leitweg_mod97("040110001234503"), 1);
  EXPECT_EQ(leitweg_mod97("99133333TEST33"), 1);
  EXPECT_EQ(leitweg_mod97("99133333test33"), 1);
  EXPECT_EQ(leitweg_mod97(""), 0);
  EXPECT_EQ(leitweg_mod97("-_/"), 0);  // other characters weigh 0
  EXPECT_EQ(leitweg_mod97("A"), 10);
  EXPECT_EQ(leitweg_mod97("Z0"), 35 * 10 % 97);

  // The outline is looser than the full check. It wants at least two leading digits and one or two
  // hyphens, and it accepts an empty last part or a blank in the middle, but no letter in the last
  // part.
  const std::vector<std::pair<std::string, bool>> outline = {
      {"04011000-12345-03", true},  {"04011000-03", true}, {"04011000-", true},    {"04-x y-", true},
      {"04011000-12345-3a", false}, {"0-12345-03", false}, {"0a-12345-03", false}, {"04011000", false},
      {"04-1-2-3", false},          {"", false},
  };
  for (const auto& [v, want] : outline) EXPECT_EQ(looks_like_leitweg_id(v), want) << v;
}

TEST(LeitwegCheck, AsciiCaseFolding) {
  const std::string long_a = "04011000-ABCDEFGHIJKLMNOPQRSTUVWXYZ-08";  // 37 bytes: two blocks and a tail
  // The lower-case copy is made by hand, so the expectation does not depend on the function under
  // test.
  std::string long_b = long_a;
  for (char& c : long_b)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  struct Case {
    std::string a, b;
    bool eq;
  };
  // Many pairs differ only in bit 0x20, as A and a do: @ is 0x40 and ` is 0x60, and the second
  // UTF-8 bytes of Ä and ä are 0x84 and 0xA4. Folding by setting that bit without a range check
  // would wrongly equate them. The repeated strings bring such bytes into full 16-byte blocks.
  const std::vector<Case> cases = {
      {"", "", true},
      {"abc", "ABC", true},
      {"abc", "abd", false},
      {"abc", "abcd", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},  // neighbours of the letter ranges stay apart
      {"[", "{", false},
      {"Ä", "ä", false},  // no folding beyond ASCII
      {long_a, long_b, true},
      {long_a, long_b.substr(0, 36) + "9", false},  // differs in the overlapping tail
      {std::string(16, 'Q'), std::string(16, 'q'), true},
      {std::string(32, 'Z'), std::string(31, 'z') + "\xfa", false},  // 0xFA is not 'z' | 0x80
      {std::string(20, '\xc4'), std::string(20, '\xe4'), false},
      {std::string(17, '@'), std::string(17, '`'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    // Both orders are tried because the comparison must be symmetric.
    EXPECT_EQ(ascii_eq_ignore_case(c.a, c.b), c.eq);
    EXPECT_EQ(ascii_eq_ignore_case(c.b, c.a), c.eq);
  }
  // Every byte pair of a 16-byte block agrees with the byte-wise definition.
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 256; ++y) {
      // Works on the int values 0 to 255, so bytes above 127 are not turned negative by a signed
      // char.
      auto fold = [](int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
      // The other 15 bytes match only through folding, so the result hangs on byte 7 alone.
      std::string a(16, 'k'), b(16, 'K');
      a[7] = static_cast<char>(x);
      b[7] = static_cast<char>(y);
      ASSERT_EQ(ascii_eq_ignore_case(a, b), fold(x) == fold(y)) << x << " " << y;
    }
  }
}

struct GroupCase {
  const char* name;
  // An empty string is a third state: the endpoint exists but carries no scheme.
  std::optional<std::string> scheme;  // buyer endpoint scheme; nullopt = no endpoint
  std::string endpoint;
  Text reference;
  bool xrechnung;
  std::vector<std::string> rules;  // rule and bt of each finding
};

TEST(LeitwegGroup, CandidateReferenceAndComparison) {
  // An endpoint with scheme 0204 is checked even when it looks nothing like an ID, as 1-1 shows.
  // The reference must first pass the outline test, and it is looked at only beside such an
  // endpoint or in an XRechnung. That is why 04011000-12345-3a yields neither a format finding nor
  // a deviation.
  const std::vector<GroupCase> cases = {
      {"same id checked once", "0204", "04011000-12345-03", "04011000-12345-03", false, {}},
      {"bad endpoint", "0204", "04011000-12345-04", std::nullopt, false, {"LEITWEG-PRÜFZIFFER BT-49"}},
      {"reference not an outline", "0204", "04011000-12345-03", "04011000-12345-3a", false, {}},
      {"different reference",
       "0204",
       "04011000-12345-03",
       "04011000-99999-42",
       false,
       {"LEITWEG-PRÜFZIFFER BT-10", "LEITWEG-ABWEICHUNG BT-10"}},
      {"case only", "0204", "04011000-ABC-08", "04011000-abc-08", false, {}},
      {"bad endpoint, bad reference",
       "0204",
       "1-1",
       "04011000-99999-42",
       false,
       {"LEITWEG-FORMAT BT-49", "LEITWEG-PRÜFZIFFER BT-10", "LEITWEG-ABWEICHUNG BT-10"}},
      {"e-mail endpoint, ZUGFeRD", "EM", "a@b.de", "04011000-12345-04", false, {}},
      {"e-mail endpoint, XRechnung", "EM", "a@b.de", "04011000-12345-04", true, {"LEITWEG-PRÜFZIFFER BT-10"}},
      {"no endpoint, XRechnung", std::nullopt, "", "04011000-12345-03", true, {}},
      {"endpoint without scheme", "", "04011000-12345-04", std::nullopt, false, {}},
      {"order number as reference", std::nullopt, "", "PO-4711", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice inv;
    if (c.scheme) {
      inv.buyer.endpoint = Identifier{c.endpoint, std::nullopt};
      if (!c.scheme->empty()) inv.buyer.endpoint->scheme = *c.scheme;
    }
    inv.buyerReference = c.reference;
    Findings out;
    RuleRun run{inv, out, false, c.xrechnung, {}};
    rules_leitweg(run);
    std::vector<std::string> got;
    for (const auto& f : out) got.push_back(f.rule + " " + f.bt.value_or(""));
    // Comparing the whole list also fixes the order: endpoint, then reference, then deviation.
    EXPECT_EQ(got, c.rules);
  }
}

TEST(LeitwegGroup, MessagesOfEndpointAndDeviation) {
  Invoice inv;
  inv.buyer.endpoint = Identifier{"04011000-12345-04", "0204"};
  // The reference is valid, so the two findings are the endpoint's wrong digits and the deviation.
  inv.buyerReference = "04011000-12345-03";
  Findings out;
  RuleRun run{inv, out, false, false, {}};
  rules_leitweg(run);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].message,
            digit_message("04011000-12345-04", "Elektronische Adresse des Käufers (Schema 0204)", "03"));
  EXPECT_EQ(to_text(out[1].severity), "info");
  EXPECT_EQ(out[1].rule, "LEITWEG-ABWEICHUNG");
  EXPECT_EQ(to_text(out[1].layer), "Leitweg-ID");
  EXPECT_EQ(out[1].message,
            "Käuferreferenz (BT-10) „04011000-12345-03“ und elektronische Adresse des Käufers "
            "(BT-49) „04011000-12345-04“ nennen unterschiedliche Leitweg-IDs.");
  EXPECT_EQ(out[1].hint, "Bei Rechnungen an öffentliche Auftraggeber sind beide meist identisch.");
}

}  // namespace
}  // namespace lr
