/*
 * Checks which KoSIT scenario applies to an invoice and which rule severities it changes.
 * kosit_severity picks the scenario from syntax, document kind and BT-24 identifier, and
 * kosit_override then looks up a single rule in it. The identifier must match exactly as written
 * in the invoice, in contrast to format recognition, which ignores case and surrounding white
 * space.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/official/kosit.h"

namespace {

const std::string P = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
// CVD and EXT extend P, so P has to be defined before them.
const std::string CVD = P + "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_0.9";
const std::string EXT = P + "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0";

using Syntax = lr::InvoiceSyntax;

// With no trimmed value given, both identifiers are the same. The fallback reads the member and
// not the parameter, because raw has already been moved from.
lr::InvoiceFormat format(Syntax syntax, std::string document, lr::Text raw, lr::Text trimmed = std::nullopt) {
  lr::InvoiceFormat f;
  f.syntax = syntax;
  f.document = std::move(document);
  f.customizationIdRaw = std::move(raw);
  f.customizationId = trimmed ? trimmed : f.customizationIdRaw;
  return f;
}

// Each entry ends with a space, the last one too, so the expected strings need that trailing
// space. The order of the overrides is part of the comparison.
std::string listing(const lr::KositScenario& s) {
  std::string out;
  for (const auto& o : s.overrides) out += std::string(o.rule) + "=" + std::string(lr::to_text(o.severity)) + " ";
  return out;
}

// Shared by the three CII scenarios, where it follows the code list rules.
const std::string kCiiBlock =
    "CII-SR-452=error CII-SR-453=error CII-SR-454=error CII-SR-465=error CII-SR-466=error "
    "CII-SR-475=info CII-SR-476=info ";

TEST(Kosit, ScenarioAndOverridesByIdentifierAndKind) {
  // The lengths guard the concatenated identifiers against typing errors: 69 + 50 = 119 and 69 +
  // 57 = 126. The case with P.substr(0, 68) depends on them too, as it drops exactly the final
  // "0".
  EXPECT_EQ(P.size(), 69u);
  EXPECT_EQ(CVD.size(), 119u);
  EXPECT_EQ(EXT.size(), 126u);
  struct Case {
    Syntax syntax;
    std::string document, id;
    const char* title;  // nullptr: no scenario
    std::string overrides;
  };
  // The document kind matters within UBL: plain XRechnung overrides UBL-CR-646 for an Invoice but
  // not for a CreditNote, and the extension has no CreditNote scenario. One extra space, a line
  // break, other case, a cut end or an added ".1" is enough to find no scenario.
  const std::vector<Case> cases = {
      {Syntax::Ubl, "Invoice", P, "XRechnung", "BR-CL-23=warning BR-CL-21=warning UBL-CR-646=error "},
      {Syntax::Ubl, "CreditNote", P, "XRechnung", "BR-CL-23=warning BR-CL-21=warning "},
      {Syntax::Cii, "Invoice", P, "XRechnung", "BR-CL-23=warning BR-CL-21=warning " + kCiiBlock},
      {Syntax::Ubl, "Invoice", CVD, "XRechnung CVD",
       "BR-CL-13=info BR-CL-23=warning BR-CL-21=warning UBL-CR-646=error "},
      {Syntax::Ubl, "CreditNote", CVD, "XRechnung CVD",
       "BR-CL-13=info BR-CL-23=warning BR-CL-21=warning UBL-CR-646=error "},
      {Syntax::Cii, "Invoice", CVD, "XRechnung CVD", "BR-CL-13=info BR-CL-23=warning BR-CL-21=warning " + kCiiBlock},
      {Syntax::Ubl, "Invoice", EXT, "XRechnung Extension",
       "BR-CL-21=info BR-CL-23=warning BR-CL-24=info BR-CL-10=info BR-CL-11=info BR-CL-25=info "
       "BR-CL-26=info BR-CO-16=info UBL-CR-470=info UBL-CR-646=info "},
      {Syntax::Cii, "Invoice", EXT, "XRechnung Extension",
       "BR-CL-23=warning BR-CL-21=info BR-CL-11=info BR-CL-10=info BR-CL-24=info BR-CL-25=info "
       "BR-CL-26=info " +
           kCiiBlock},
      {Syntax::Ubl, "CreditNote", EXT, nullptr, ""},
      {Syntax::Zugferd1, "Invoice", P, nullptr, ""},
      {Syntax::Ubl, "Order", P, nullptr, ""},
      {Syntax::Ubl, "Invoice", P + " ", nullptr, ""},
      {Syntax::Ubl, "Invoice", P + "\n", nullptr, ""},
      {Syntax::Ubl, "Invoice", "URN:CEN.EU:EN16931:2017#COMPLIANT#URN:XEINKAUF.DE:KOSIT:XRECHNUNG_3.0", nullptr, ""},
      {Syntax::Ubl, "Invoice", P.substr(0, 68), nullptr, ""},
      {Syntax::Ubl, "Invoice", P + ".1", nullptr, ""},
      {Syntax::Cii, "Invoice", P + "#compliant#urn:xeinkauf.de:kosit:xrechnung:cvd_1.0", nullptr, ""},
      {Syntax::Cii, "Invoice", "urn:cen.eu:en16931:2017", nullptr, ""},
  };
  for (const auto& c : cases) {
    const auto s = lr::kosit_severity(format(c.syntax, c.document, c.id));
    if (!c.title) {
      EXPECT_FALSE(s) << lr::to_text(c.syntax) << " " << c.document << " [" << c.id << "]";
      // Such a row expects no scenario, so there is nothing to dereference in the checks below.
      continue;
    }
    ASSERT_TRUE(s) << lr::to_text(c.syntax) << " " << c.document << " " << c.id;
    EXPECT_EQ(s->title, c.title);
    EXPECT_EQ(listing(*s), c.overrides) << c.title << " " << lr::to_text(c.syntax) << " " << c.document;
  }
}

TEST(Kosit, IdentifierAsWrittenWins) {
  // A trailing line break in the raw BT-24 hides the scenario even though the
  // trimmed value matches; without a raw value the trimmed one counts.
  EXPECT_FALSE(lr::kosit_severity(format(Syntax::Ubl, "Invoice", P + "\r\n", P)));
  // The document kind is not set here, and the CII scenario is found all the same.
  lr::InvoiceFormat trimmed_only;
  trimmed_only.syntax = Syntax::Cii;
  trimmed_only.customizationId = CVD;
  EXPECT_EQ(lr::kosit_severity(trimmed_only)->title, "XRechnung CVD");
  lr::InvoiceFormat none;
  none.syntax = Syntax::Ubl;
  none.document = "Invoice";
  // Without any identifier there is no scenario; syntax and document kind do not suffice.
  EXPECT_FALSE(lr::kosit_severity(none));
  // The detected standard plays no part.
  auto f = format(Syntax::Ubl, "Invoice", P);
  f.standard = lr::InvoiceStandard::En16931;
  EXPECT_TRUE(lr::kosit_severity(f));
}

TEST(Kosit, OverrideLookup) {
  const auto xr = *lr::kosit_severity(format(Syntax::Cii, "Invoice", P));
  // A rule that the scenario does not list gives no value, so its own severity is not replaced:
  // BR-CL-13 is listed for CVD but not here. Rule names are matched with their case.
  EXPECT_EQ(lr::kosit_override(xr, "BR-CL-21"), lr::Severity::Warning);
  EXPECT_EQ(lr::kosit_override(xr, "CII-SR-476"), lr::Severity::Info);
  EXPECT_FALSE(lr::kosit_override(xr, "BR-CL-13"));
  EXPECT_FALSE(lr::kosit_override(xr, "br-cl-21"));
  const auto ext = *lr::kosit_severity(format(Syntax::Ubl, "Invoice", EXT));
  // The same rule can be overridden differently in each scenario: BR-CL-21 is a warning in plain
  // XRechnung but an info in the extension, and UBL-CR-646 drops from error to info.
  EXPECT_EQ(lr::kosit_override(ext, "BR-CL-21"), lr::Severity::Info);
  EXPECT_EQ(lr::kosit_override(ext, "UBL-CR-646"), lr::Severity::Info);
}

}  // namespace
