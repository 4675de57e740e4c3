/*
 * Copies a text with the default address replaced by the one in use.
 */
#include "app/server/api_docs.h"

namespace lr {

std::string docs_with_address(std::uint16_t port, std::string_view text) {
  static constexpr std::string_view kDefault = "127.0.0.1:47931";
  const std::string actual = "127.0.0.1:" + std::to_string(port);
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // The search resumes behind each match in the source text, so an inserted address is never
  // searched again.
  for (std::size_t at; (at = text.find(kDefault, from)) != std::string_view::npos; from = at + kDefault.size()) {
    out.append(text.substr(from, at - from));
    out.append(actual);
  }
  // The tail after the last match, or the whole text without one.
  out.append(text.substr(from));
  return out;
}

}  // namespace lr
