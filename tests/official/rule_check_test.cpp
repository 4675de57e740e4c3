/*
 * Checks the real rule sets on invoices from the corpus. The lower tests call run_rule_sets on the
 * test's own thread and take its answer from a one-shot channel; the last one goes the whole way
 * from parsing an invoice to the report of run_official_rules, the schema check included.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/artefacts/embedded.h"
#include "core/invoice/parse_invoice.h"
#include "core/official/official_run.h"
#include "core/xml/decode.h"

namespace lr {
namespace {

using namespace std::chrono_literals;

// Text that cannot be decoded comes back as an empty string, so the failure shows only in the
// checks of the calling test.
std::string corpus_text(const std::string& rel) {
  std::ifstream in(std::string(LR_CORPUS_DIR) + "/" + rel, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto text = xml::decode_xml_bytes(ss.str());
  return text ? *text : std::string();
}

// The rule sets run on this thread and the answer is sent before the call returns, so a deadline
// of now is enough. The null cancel flag means that nothing can stop the run.
OutcomeList run_keys(std::vector<std::string> keys, const std::string& xml) {
  auto [sender, receiver] = make_one_shot<OutcomeList>();
  run_rule_sets(std::move(sender), std::move(keys), xml, nullptr);
  std::optional<OutcomeList> list;
  EXPECT_EQ(receiver.wait_until(std::chrono::steady_clock::now(), list), ReceiveStatus::Received);
  return list ? *list : OutcomeList{};
}

TEST(RuleSets, OneAnswerPerKeyInOrder) {
  const std::string xml = corpus_text("xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  // The second key differs only in case and is unknown. It gets an error in its own place, and the
  // keys after it are still evaluated; a repeated key gets a full answer each time.
  auto list = run_keys({"xrechnung-ubl", "XRechnung-UBL", "en16931-ubl", "xrechnung-ubl"}, xml);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].first, "xrechnung-ubl");
  EXPECT_EQ(list[1].first, "XRechnung-UBL");
  ASSERT_FALSE(list[1].second);
  EXPECT_EQ(list[1].second.error(), "unbekanntes Regelwerk XRechnung-UBL");
  ASSERT_TRUE(list[2].second) << list[2].second.error();
  EXPECT_TRUE(list[2].second->hits.empty());
  EXPECT_GT(list[2].second->evaluated, 100u);
  ASSERT_TRUE(list[0].second && list[3].second);
  ASSERT_EQ(list[0].second->hits.size(), 1u);
  EXPECT_EQ(list[0].second->hits[0].id, "BR-DE-TMP-32");
  EXPECT_EQ(list[3].second->evaluated, list[0].second->evaluated);
  // No keys still means an answer: run_keys expects a list to arrive, here an empty one.
  EXPECT_TRUE(run_keys({}, xml).empty());
}

// The receiver is gone before the run starts, as when a caller has given up waiting. The test
// passes if the send neither throws nor crashes.
TEST(RuleSets, SenderWithoutReceiverEndsQuietly) {
  auto [sender, receiver] = make_one_shot<OutcomeList>();
  { auto gone = std::move(receiver); }
  run_rule_sets(std::move(sender), {"en16931-cii"}, "<x/>", nullptr);
}

TEST(RuleSets, SelfCallingFunctionGetsItselfAsParameter) {
  auto set = prepared_rule_set("xrechnung-cii");
  ASSERT_TRUE(set);
  // A function that calls itself has "self" as its last parameter. In this set that must hold for
  // u:addPIVA and for no other function.
  for (const auto& f : (*set)->set.functions) {
    const bool self = !f.params.empty() && f.params.back().name == "self";
    EXPECT_EQ(self, f.name == "u:addPIVA") << f.name;
  }
}

// Real runs on the worker: which sets apply, the schema step, and findings.
TEST(OfficialRun, RealRuns) {
  const std::string ubl = corpus_text("xrechnung-testsuite/business-cases/standard/01.01a-INVOICE_ubl.xml");
  auto invoice = parse_invoice(ubl);
  ASSERT_TRUE(invoice) << invoice.error();
  auto run = run_official_rules(invoice->format, ubl);
  EXPECT_TRUE(run.applied);
  EXPECT_FALSE(run.note);
  EXPECT_EQ(run.xsd, "UBL 2.1 Invoice");
  EXPECT_EQ(run.xsdErrors, 0u);
  EXPECT_EQ(run.ruleSets,
            (std::vector<std::string>{rule_set_display_name("en16931-ubl"), rule_set_display_name("xrechnung-ubl")}));
  // The one finding is an info, which none of the three counters includes.
  EXPECT_EQ(run.fatal + run.warnings + run.unevaluable, 0u);
  ASSERT_EQ(run.findings.size(), 1u);
  EXPECT_EQ(run.findings[0].rule, "BR-DE-TMP-32");
  EXPECT_EQ(to_text(run.findings[0].severity), "info");
  EXPECT_EQ(to_text(run.findings[0].layer), "XRechnung (KoSIT)");

  // Rules that do not apply start no worker; the schema check still runs.
  bool started = false;
  // This worker only records that it was called, so a false value at the end proves for both runs
  // below that no rules were started.
  OfficialRunSettings watch{1s,
                            [&](OutcomeSender, std::vector<std::string>, std::string, CancelFlag) { started = true; }};
  InvoiceFormat basic_wl;
  basic_wl.syntax = InvoiceSyntax::Cii;
  basic_wl.standard = InvoiceStandard::Zugferd1;
  basic_wl.profile = "BASIC WL";
  basic_wl.einvoiceCapable = false;
  auto wl = run_official_rules(
      basic_wl, "<rsm:CrossIndustryInvoice xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'/>",
      watch);
  EXPECT_FALSE(wl.applied);
  EXPECT_EQ(wl.xsd, "UN/CEFACT CII D16B");
  // The bare root element lacks its required content, so the schema check must report errors. With
  // no rules applied, the findings come from that check.
  EXPECT_GE(wl.xsdErrors, 1u);
  EXPECT_FALSE(wl.findings.empty());
  EXPECT_NE(wl.note->find("BASIC WL"), std::string::npos);

  InvoiceFormat zf1;
  zf1.syntax = InvoiceSyntax::Zugferd1;
  auto old = run_official_rules(
      zf1, "<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0'/>", watch);
  EXPECT_FALSE(old.applied);
  // For this syntax there is no schema result either, so the report holds no findings at all.
  EXPECT_FALSE(old.xsd);
  EXPECT_TRUE(old.findings.empty());
  EXPECT_FALSE(started);
}

}  // namespace
}  // namespace lr
