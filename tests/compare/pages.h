/*
 * Turns plain strings into the page texts that the matchers search, one per string, in order.
 */
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "core/compare/match.h"

namespace lr::test {

inline std::vector<PageText> pages(std::initializer_list<std::string> texts) {
  std::vector<PageText> out;
  for (const auto& t : texts) out.push_back(make_page_text(t));
  return out;
}

}  // namespace lr::test
