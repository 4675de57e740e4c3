// Corpus files that once drew a false finding: each row names the file, the
// finding that must not come back (its rule, and a piece of its message when
// the rule may rightly appear for other reasons) and the result code that
// must follow. New cases are one more row.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using json = nlohmann::json;

struct Row {
  const char* file;          // under the corpus folder
  const char* rule;          // the finding that must not appear ...
  const char* message_part;  // ... with this in its message ("" for any message)
  const char* code;          // the result code
};

const Row kRows[] = {
    // The XMP's community schema names another file; the invoice schema names the embedded one.
    {"zugferd/ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf", "XMP-02", "", "profile_not_checked"},
    // MINIMUM has no place for the prepaid amount that these invoices have.
    {"zugferd/ZUGFeRDv2/correct/FNFE-factur-x-examples/Facture_DOM_MINIMUM.pdf", "BR-CO-16", "", "profile_not_checked"},
    {"zugferd/ZUGFeRDv2/correct/FNFE-factur-x-examples/Facture_FR_MINIMUM.pdf", "BR-CO-16", "", "profile_not_checked"},
    {"zugferd/ZUGFeRDv2/correct/FNFE-factur-x-examples/Facture_UE_MINIMUM.pdf", "BR-CO-16", "", "profile_not_checked"},
};

TEST(CorpusCases, FalseFindingsStayAway) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.file);
    const json response = to_json(check_paths({test::corpus(row.file)}, false, false));
    ASSERT_EQ(response.at("results").size(), 1u) << response.dump();
    const json& result = response.at("results")[0];
    for (const json& f : result.at("findings")) {
      const bool hit =
          f.at("rule") == row.rule && f.at("message").get<std::string>().find(row.message_part) != std::string::npos;
      EXPECT_FALSE(hit) << f.dump();
    }
    EXPECT_EQ(result.at("result").at("code"), row.code);
  }
}

}  // namespace
}  // namespace lr
