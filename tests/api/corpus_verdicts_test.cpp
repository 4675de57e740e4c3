// Verdicts on sample files of the corpus that once drew false alarms, and on
// files whose real faults must still be reported.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using json = nlohmann::json;

bool has_rule(const json& result, const std::string& rule) {
  for (const json& f : result.at("findings"))
    if (f.at("rule") == rule) return true;
  return false;
}

TEST(CorpusVerdicts, RulesAndResultCodes) {
  struct Case {
    const char* file;
    const char* rule;
    bool present;
    const char* code;
  } cases[] = {
      // Fonts of a form's default resources that nothing renders with.
      {"zugferd/ZUGFeRDv2/correct/intarsys/BASIC/zugferd_2p0_BASIC_Einfach.pdf", "PDFA-FONTS", false, "passed"},
      {"zugferd/ZUGFeRDv2/correct/intarsys/EN16931/zugferd_2p0_EN16931_Betriebskostenabrechnung.pdf", "PDFA-FONTS",
       false, "failed"},
      // Pages painting in ICC colour spaces only.
      {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_EXTENDED_Warenrechnung.pdf", "PDFA-COLOR", false,
       "profile_not_checked"},
      {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_BASIC_Rechnungskorrektur.pdf", "PDFA-COLOR", false,
       "profile_not_checked"},
      {"zugferd/ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf", "PDFA-COLOR", false, "profile_not_checked"},
      // Device colours (rg, RG) without an output intent or default colour spaces.
      {"zugferd/ZUGFeRDv2/fail/python-factur-x/python-factur-x.pdf", "PDFA-COLOR", true, "failed"},
      // D16B documents with a ZUGFeRD 1.0 identifier get the EN 16931 rules.
      {"en16931/cii/examples/CII_business_example_Z.xml", "PROFIL", false, "passed"},
      {"en16931/cii/examples/CII-BR-CO-10-RoundingIssue.xml", "PROFIL", false, "passed"},
      {"en16931/cii/examples/CII_business_example_02.xml", "PROFIL", false, "failed"},
      // ... where its IBAN with wrong check digits is an error.
      {"en16931/cii/examples/CII_business_example_02.xml", "IBAN", true, "failed"},
      // The 1.0 root with the release candidate's identifier and XMP extension.
      {"zugferd/ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140703_502.pdf", "ZF1", true,
       "profile_not_checked"},
      {"zugferd/ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140703_502.pdf", "XMP-01", false,
       "profile_not_checked"},
      // An older XRechnung identifier under the XMP level EN 16931.
      {"zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/"
       "zugferd_2p1_EN16931_Reisekostenabrechnung_XRechnung_embedded.pdf",
       "XMP-03", false, "passed"},
      // A really impossible date (20139102, format 102) is still reported.
      {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_EXTENDED_Kostenrechnung.pdf", "FORMAT-DATE", true,
       "profile_not_checked"},
      // A line whose amount does not add up keeps its warning.
      {"en16931/cii/examples/CII_example1.xml", "LINE-CALC", true, "passed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const json response = to_json(check_paths({test::corpus(c.file)}, false, false));
    ASSERT_EQ(response.at("results").size(), 1u) << response.dump();
    const json& result = response.at("results")[0];
    EXPECT_EQ(has_rule(result, c.rule), c.present) << c.rule;
    EXPECT_EQ(result.at("result").at("code"), c.code);
  }
}

}  // namespace
}  // namespace lr
