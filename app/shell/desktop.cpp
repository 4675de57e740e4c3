/*
 * Accepts only mailto, http and https addresses with something after the prefix.
 */
#include "app/shell/desktop.h"

#include "core/lib/text.h"

namespace lr {

bool opener_allows(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if (scheme == "mailto") return colon + 1 < url.size();
  return (scheme == "http" || scheme == "https") && url.substr(colon + 1).starts_with("//") && url.size() > colon + 3;
}

}  // namespace lr
