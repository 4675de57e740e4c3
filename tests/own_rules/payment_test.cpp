/*
 * Pins down which IBANs pass the checksum and which findings the payment rules produce. The rule
 * tests put PaymentMeans built by means() into a default Invoice, hand it with an output list to a
 * RuleRun, call rules_payment and then read that list. The table test flattens findings to
 * strings, so a change of rule id, severity, wording or order shows as a mismatch.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/validate/leitweg.h"
#include "core/validate/rule_groups.h"

namespace lr {
namespace {

// The first four characters move to the end, letters count as 10 to 35, and the number modulo 97
// must be 1. Raising the last digit of DE89370400440532013000 by one adds 1000000, which is 27
// modulo 97, so the remainder becomes 28 and the text is rejected.
TEST(PaymentIban, Checksum) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"DE89370400440532013000", true},
      {"DE89 3704 0044 0532 0130 00", true},
      {"de89370400440532013000", true},
      {"\tDE89\n3704\r0044\v0532\f0130 00", true},
      {"DE89\u00a03704\u20030044\u30000532013000", true},  // Unicode white space
      {"GB82WEST12345698765432", true},
      {"NO9386011117947", true},                   // 15 characters
      {"LC55HEMM000100010012001200023015", true},  // 32 characters
      {"DE89370400440532013001", false},
      {"DE8937040044", false},
      {"DE89370400440532013000DE89370400440", false},  // 35 characters
      {"DE89-3704-0044-0532-0130-00", false},
      {"D189370400440532013000", false},
      {"DEA9370400440532013000", false},
      {"8937040044053201300DE0", false},
      {"DE89370400440532013\xc3\xa9", false},  // a non-ASCII letter
      {"DE89370400440532013\xff", false},      // broken UTF-8
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_iban(text), valid) << text;
}

// With xrechnung set, a bad transfer account is reported as BR-DE-19 instead of IBAN, while a bad
// debited account stays an IBAN warning.
struct PayCase {
  const char* name;
  std::vector<PaymentMeans> means;
  bool xrechnung;
  std::vector<std::string> expected;  // "rule|severity|message"
};

// A nullopt inside ibans gives a transfer without account, an empty vector gives no transfer; code
// 30 yields BR-61 for both.
PaymentMeans means(Text code, std::vector<Text> ibans, Text debited = std::nullopt) {
  PaymentMeans pm;
  pm.code = std::move(code);
  for (auto& i : ibans) pm.transfers.push_back(CreditTransfer{std::move(i), std::nullopt, std::nullopt});
  pm.debitedAccount = std::move(debited);
  return pm;
}

TEST(PaymentRules, MeansTable) {
  // Has the 22 characters of a German IBAN, but its checksum leaves 55 instead of 1.
  const std::string bad22 = "DE00123456789012345678";
  // Code 58 has even the digit-led 12345678 tested; under 42 or without a code it is the leading
  // ASCII letters that trigger the test, so 12345 passes unreported.
  const std::vector<PayCase> cases = {
      {"valid transfer", {means("58", {"DE89370400440532013000"})}, false, {}},
      {"58 short account is tested",
       {means("58", {"12345678"})},
       false,
       {"IBAN|error|IBAN „12345678“ ist ungültig (Prüfsumme)."}},
      {"30 short account not tested", {means("30", {"12345678"})}, false, {}},
      {"42 letter-led account tested, XRechnung",
       {means("42", {bad22})},
       true,
       {"BR-DE-19|error|IBAN „" + bad22 + "“ ist ungültig (Prüfsumme)."}},
      {"lower-case letter-led",
       {means("42", {"de00123456789012345678"})},
       false,
       {"IBAN|error|IBAN „de00123456789012345678“ ist ungültig (Prüfsumme)."}},
      {"30 with one of two transfers bearing an account",
       {means("30", {std::nullopt, "DE89370400440532013000"})},
       false,
       {}},
      {"30 without transfer",
       {means("30", {})},
       false,
       {"BR-61|error|Überweisung angegeben, aber keine Kontokennung/IBAN (BT-84)."}},
      {"30 with empty transfer",
       {means("30", {std::nullopt})},
       false,
       {"BR-61|error|Überweisung angegeben, aber keine Kontokennung/IBAN (BT-84)."}},
      {"59 without transfer", {means("59", {})}, false, {}},
      {"unusual code",
       {means("999", {})},
       false,
       {"BR-CL-16|warning|Zahlungsart-Code „999“ ist ungewöhnlich (UNTDID 4461)."}},
      {"no code: no BR-61, letter-led account still tested",
       {means(std::nullopt, {bad22, "12345"})},
       false,
       {"BR-49|error|Zahlungsart-Code fehlt.", "IBAN|error|IBAN „" + bad22 + "“ ist ungültig (Prüfsumme)."}},
      {"debited account",
       {means("59", {}, "DE89370400440532013001")},
       true,
       {"IBAN|warning|Belastete IBAN „DE89370400440532013001“ ist ungültig (Prüfsumme)."}},
      {"two entries keep their order",
       {means("999", {"DE00123456789012345678"}, "x"), means(std::nullopt, {})},
       false,
       {"BR-CL-16|warning|Zahlungsart-Code „999“ ist ungewöhnlich (UNTDID 4461).",
        "IBAN|error|IBAN „" + bad22 + "“ ist ungültig (Prüfsumme).",
        "IBAN|warning|Belastete IBAN „x“ ist ungültig (Prüfsumme).", "BR-49|error|Zahlungsart-Code fehlt."}},
      {"multi-byte first character is not letter-led", {means("42", {"ÄÄ00123456789012345678"})}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Invoice inv;
    inv.payment.means = c.means;
    Findings out;
    // Filled by position: the third value is the reduced flag, the fourth the XRechnung flag. Both
    // are bool, so swapping them still compiles.
    RuleRun run{inv, out, false, c.xrechnung, {}};
    rules_payment(run);
    std::vector<std::string> got;
    for (const auto& f : out) {
      got.push_back(f.rule + "|" + std::string(to_text(f.severity)) + "|" + f.message);
      EXPECT_FALSE(f.hint.has_value());
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PaymentRules, AttachmentsAfterPaymentFindings) {
  Invoice inv;
  inv.payment.means.push_back(means(std::nullopt, {}));
  InvoiceAttachment with_id;
  with_id.id = "A1";
  InvoiceAttachment without_id;
  // Content does not make up for a missing id. This attachment is added twice and must be reported
  // twice.
  without_id.hasContent = true;
  inv.attachments = {without_id, with_id, without_id};
  Findings out;
  RuleRun run{inv, out, false, false, {}};
  rules_payment(run);
  // Ends the test on a wrong count, because the lines below index into out.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].rule, "BR-49");
  EXPECT_EQ(out[0].bt, "BT-81");
  EXPECT_EQ(to_text(out[0].layer), "Pflichtangaben");
  for (int i : {1, 2}) {
    EXPECT_EQ(out[i].rule, "BR-52");
    EXPECT_EQ(to_text(out[i].layer), "Pflichtangaben");
    EXPECT_EQ(out[i].bt, "BT-122");
    EXPECT_EQ(out[i].message, "Anlage ohne Referenz (BT-122).");
  }
}

}  // namespace
}  // namespace lr
