#pragma once
// Small helpers shared by the test programs.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace lr::test {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::filesystem::path corpus(std::string_view rel) { return std::filesystem::path(LR_CORPUS_DIR) / rel; }

// Compares with a golden file checked by hand once; LR_UPDATE_GOLDEN=1 rewrites it.
inline void expect_golden(const std::string& actual, const std::filesystem::path& golden, std::string_view what) {
  if (std::getenv("LR_UPDATE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(actual, slurp(golden)) << what;
}

}  // namespace lr::test
