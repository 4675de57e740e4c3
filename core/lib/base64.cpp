#include "core/lib/base64.h"

namespace lr {

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t groups = text.size() / 4;
  const std::size_t pad = in[text.size() - 1] != '=' ? 0 : in[text.size() - 2] != '=' ? 1 : 2;
  std::string out(groups * 3 - pad, '\0');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  // Every full group but the last; a "=" there is an invalid letter like any other.
  for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, o += 3) {
    const std::uint32_t a = kBase64Values[in[0]], b = kBase64Values[in[1]], c = kBase64Values[in[2]],
                        d = kBase64Values[in[3]];
    if (((a | b | c | d) & 0xC0u) != 0) return std::nullopt;  // kBase64Invalid has these bits, letters never
    const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    o[1] = static_cast<std::uint8_t>(v >> 8);
    o[2] = static_cast<std::uint8_t>(v);
  }
  // Last group: 4 - pad letters; the bits after the last byte must be zero.
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4 - pad; ++k) {
    const std::uint32_t x = kBase64Values[in[k]];
    if (x == kBase64Invalid) return std::nullopt;
    v |= x << (18 - 6 * k);
  }
  const std::size_t last = 3 - pad;
  if ((v & (0xFFFFFFu >> (8 * last))) != 0) return std::nullopt;
  for (std::size_t k = 0; k < last; ++k) o[k] = static_cast<std::uint8_t>(v >> (16 - 8 * k));
  return out;
}

}  // namespace lr
