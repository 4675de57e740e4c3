/*
 * Checks how findings are collected, counted and written as JSON, and how severities, layers and
 * conformance levels are read from and turned into text. Findings are pushed into a list in order,
 * summarize_findings reduces that list to three counts, a status and the scope text passed in, and
 * to_json writes either a finding or a summary. The exact German texts and key names are pinned,
 * so rewording one of them means changing the tests too.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/finding/finding.h"
#include "core/lib/text.h"
#include "core/validate/scope.h"

namespace {

// The findings differ in severity alone, as the summary depends on nothing else in them. The
// optional is dereferenced unchecked, so pass just the texts "error", "warning" and "info".
lr::Findings with_severities(std::initializer_list<const char*> severities) {
  lr::Findings list;
  for (const char* s : severities)
    lr::push_finding_text(list, *lr::severity_from_text(s), "R", lr::Layer::Format, std::nullopt, "m");
  return list;
}

TEST(Summary, CountsAndStatus) {
  struct Case {
    // The backing arrays live as long as the array of cases because that array is initialised
    // directly; a Case copied elsewhere would not keep them alive.
    std::initializer_list<const char*> severities;
    unsigned errors, warnings, infos;
    const char* status;
  };
  // The worst severity decides, not the most frequent one: three warnings and a single error give
  // the counts 1, 3, 0 and the status "error". Infos alone, or no findings, still count as "ok".
  const Case cases[] = {
      {{}, 0, 0, 0, "ok"},
      {{"info", "info"}, 0, 0, 2, "ok"},
      {{"warning", "info"}, 0, 1, 1, "warning"},
      {{"warning", "warning", "error", "warning"}, 1, 3, 0, "error"},
  };
  for (const auto& c : cases) {
    const auto s = lr::summarize_findings(with_severities(c.severities), lr::scope_statement());
    EXPECT_EQ(s.errors, c.errors);
    EXPECT_EQ(s.warnings, c.warnings);
    EXPECT_EQ(s.infos, c.infos);
    EXPECT_EQ(lr::to_text(s.status), c.status);
    EXPECT_EQ(s.scope, lr::scope_statement());
  }
}

TEST(Summary, ScopeNamesTheCarriedVersions) {
  // The whole sentence is compared, including the rule set versions, so a version change has to be
  // made here as well.
  EXPECT_EQ(lr::scope_statement(),
            "XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
            "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln EN 16931 "
            "1.3.16 (CEN) und XRechnung 2.5.1-SNAPSHOT für XRechnung 3.0.2 (KoSIT) – in "
            "Sonderfällen sind Abweichungen vom offiziellen Validator möglich; bei "
            "ZUGFeRD/Factur-X Teilprüfung ausgewählter PDF/A-3-Anforderungen (ISO 19005-3); "
            "ergänzt um LORVA-Plausibilitätsprüfungen");
}

TEST(Findings, PushKeepsOrderAndOptionalMembers) {
  lr::Findings list;
  // The three push functions differ in what they can carry: this one sets a bt and a hint, the
  // text variant below is used without a hint, and the container variant takes a hint but no bt.
  lr::push_finding(list, lr::Severity::Error, "BR-16", lr::Layer::Mandatory, "BT-1", "Rechnungsnummer fehlt",
                   "Bitte ergänzen");
  lr::push_finding_text(list, lr::Severity::Info, "OK", lr::Layer::Format, std::nullopt,
                        "Alle geprüften Regeln sind erfüllt.");
  lr::push_container_finding(list, lr::Severity::Warning, "HYB-01", lr::Layer::Hybrid, "Profil weicht ab",
                             "Fundstelle: XMP");
  // The lines below index up to list[2], so a shorter list has to end the test here.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].bt, "BT-1");
  EXPECT_EQ(list[0].hint, "Bitte ergänzen");
  EXPECT_EQ(list[1].message, "Alle geprüften Regeln sind erfüllt.");
  EXPECT_FALSE(list[1].bt);
  EXPECT_FALSE(list[1].hint);
  EXPECT_EQ(list[2].rule, "HYB-01");
  EXPECT_FALSE(list[2].bt);
  EXPECT_EQ(list[2].hint, "Fundstelle: XMP");

  // Keys in byte order; absent members left out, never null.
  EXPECT_EQ(lr::to_json(list[0]).dump(), R"({"bt":"BT-1","hint":"Bitte ergänzen","layer":"Pflichtangaben",)"
                                         R"("message":"Rechnungsnummer fehlt","rule":"BR-16","severity":"error"})");
  EXPECT_EQ(lr::to_json(list[1]).dump(),
            R"({"layer":"Format","message":"Alle geprüften Regeln sind erfüllt.","rule":"OK",)"
            R"("severity":"info"})");
}

TEST(Summary, JsonKeys) {
  const auto j = lr::to_json(lr::summarize_findings(with_severities({"error", "info"}), lr::scope_statement()));
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  // The scope of the summary is written under the key "ruleSet", not under its member name.
  EXPECT_EQ(keys, (std::vector<std::string>{"errors", "infos", "ruleSet", "status", "warnings"}));
  EXPECT_EQ(j["errors"], 1);
  EXPECT_EQ(j["status"], "error");
  EXPECT_EQ(j["ruleSet"], lr::scope_statement());
}

TEST(ConformanceLevel, Normalised) {
  // Case, outer white space and the separators "-" and "_" do not matter, so "en-16931" and
  // "en16931" meet in one level. COMFORT is an alias for EN 16931. A text made of separators alone
  // becomes empty, and "ß" grows to "SS", so the result can have more characters than the input.
  const std::pair<const char*, const char*> cases[] = {
      {"  comfort ", "EN 16931"},
      {"en-16931", "EN 16931"},
      {"EN_16931", "EN 16931"},
      {"en16931", "EN 16931"},
      {"basic-wl", "BASIC WL"},
      {"BasicWL", "BASIC WL"},
      {"Extended", "EXTENDED"},
      {"xrechnung", "XRECHNUNG"},
      {"minimum", "MINIMUM"},
      {"\u00a0comfort\u2003", "EN 16931"},  // Unicode white space trimmed
      {"straße", "STRASSE"},                // full upper-casing
      {"", ""},
      {"-_", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(lr::normalize_conformance_level(in), want) << in;
}

}  // namespace

TEST(ClosedSets, TextsReadBothWays) {
  for (auto s : {lr::Severity::Error, lr::Severity::Warning, lr::Severity::Info})
    EXPECT_EQ(lr::severity_from_text(lr::to_text(s)), s);
  // Reading is case-sensitive, and an unknown word gives no value instead of a default severity.
  EXPECT_FALSE(lr::severity_from_text("Error"));
  EXPECT_FALSE(lr::severity_from_text("fatal"));
  // The loop relies on the layers being numbered without gaps from 0 and on Pdfa being the last. A
  // layer added after Pdfa would go unchecked until this bound is moved.
  for (int i = 0; i <= static_cast<int>(lr::Layer::Pdfa); ++i) {
    const auto l = static_cast<lr::Layer>(i);
    EXPECT_FALSE(lr::to_text(l).empty()) << i;
    EXPECT_EQ(lr::layer_from_text(lr::to_text(l)), l) << lr::to_text(l);
  }
  // The final true marks a finding on a sub-item. It adds the suffix to the layer text and to the
  // JSON, while the layer itself stays Mandatory.
  lr::Finding sub{lr::Severity::Warning, "BR-24", lr::Layer::Mandatory, std::nullopt, "m", std::nullopt, true};
  EXPECT_EQ(lr::layer_text(sub), "Pflichtangaben (Unterposition)");
  EXPECT_EQ(lr::to_json(sub)["layer"], "Pflichtangaben (Unterposition)");
}
