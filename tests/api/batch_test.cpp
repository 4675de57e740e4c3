// A batch checked on several threads answers byte for byte as one checked
// document after document.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using json = nlohmann::json;

// Every eighth file of the corpus's reference list (UBL, CII, XRechnung,
// hybrid PDFs, broken and rule-failing ones), then a file that is missing
// and one that is no invoice, so errors interleave with results.
std::vector<std::filesystem::path> batch() {
  std::vector<std::filesystem::path> paths;
  std::ifstream oracle(test::corpus("oracle.jsonl"));
  std::string line;
  for (std::size_t n = 0; std::getline(oracle, line); ++n)
    if (n % 8 == 0) paths.push_back(test::corpus(json::parse(line).at("file").get<std::string>()));
  paths.insert(paths.begin() + 3, test::corpus("fehlt-absichtlich.xml"));
  paths.push_back(test::corpus("README.md"));
  return paths;
}

TEST(Batch, ConcurrentCheckAnswersLikeTheSequentialOne) {
  const auto paths = batch();
  ASSERT_GT(paths.size(), 60u);
  const std::string sequential = to_json(check_paths(paths, true, false, 1)).dump(2);
  const std::string concurrent = to_json(check_paths(paths, true, false, 6)).dump(2);
  EXPECT_EQ(json::parse(sequential).at("results").size(), paths.size() - 2);
  EXPECT_EQ(json::parse(sequential).at("errors").size(), 2u);
  EXPECT_TRUE(sequential == concurrent) << "the concurrent answer differs from the sequential one";
}

}  // namespace
}  // namespace lr
