// The settings the program takes from a parsed "settings.json".
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/prefs/settings.h"

namespace lr {
namespace {

using json = nlohmann::json;

// The setting is a whole number from 1 to 16777216 MiB, converted to bytes. The upper end is 2^24
// * 2^20 = 2^44 bytes; one more falls back to the default, and so does the largest 64-bit value,
// whose product would wrap around.
TEST(MemoryBudgetSetting, WholeMebibytesElseTheDefault) {
  constexpr std::uint64_t kMiB = 1048576;
  const std::vector<std::pair<json, std::uint64_t>> cases = {
      {json::object(), kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", 512}}, 512 * kMiB},
      {{{"memoryBudgetMiB", 1}}, kMiB},
      {{{"memoryBudgetMiB", 16777216}}, 16777216 * kMiB},
      {{{"memoryBudgetMiB", 16777217}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", 0}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", -512}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", 1.5}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", "512"}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", nullptr}}, kDefaultMemoryBudget},
      {{{"memoryBudgetMiB", std::numeric_limits<std::uint64_t>::max()}}, kDefaultMemoryBudget},
      {json::array({512}), kDefaultMemoryBudget},
  };
  // Nothing is clamped or converted: 0, -512, 1.5 and "512" all give the default, as does a
  // document that is not an object.
  for (const auto& [settings, want] : cases)
    EXPECT_EQ(settings_from_json(settings).memoryBudget, want) << settings.dump();
}

// Only the JSON value false turns the hint off. The string "false", the number 0 and an array
// holding false leave it on.
TEST(Settings, MailSoftwareHintIsOffOnlyWhenFalse) {
  const std::vector<std::pair<json, bool>> cases = {
      {json::object(), true},
      {{{"mailSoftwareHint", false}}, false},
      {{{"mailSoftwareHint", true}}, true},
      {{{"mailSoftwareHint", "false"}}, true},
      {{{"mailSoftwareHint", 0}}, true},
      {json::array({false}), true},
  };
  for (const auto& [settings, want] : cases)
    EXPECT_EQ(settings_from_json(settings).mailSoftwareHint, want) << settings.dump();
}

}  // namespace
}  // namespace lr
