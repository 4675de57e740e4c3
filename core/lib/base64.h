#pragma once
// Strict standard-alphabet Base64 (RFC 4648).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lr {

inline constexpr std::uint8_t kBase64Invalid = 0xFF;

// The value of each byte as a letter of the standard alphabet, else kBase64Invalid.
inline constexpr std::array<std::uint8_t, 256> kBase64Values = [] {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kBase64Invalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}();

// Exact padding, zero unused bits, no other characters. White space must be
// removed by the caller.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace lr
