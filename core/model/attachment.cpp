#include "core/model/attachment.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "core/lib/digest.h"

namespace lr {
namespace {

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_decode_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = make_decode_table();

// Line breaks and indentation of a Base64 block may be any Unicode white space.
std::string strip_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < len) {
    std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string attachment_label(const InvoiceAttachment& att) {
  std::string label = att.filename ? *att.filename : std::string("eingebettete Datei");
  label += " (";
  if (att.mime) label += *att.mime;
  label += ")";
  return label;
}

}  // namespace

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') pad = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
  const std::size_t data_chars = text.size() - pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < data_chars; ++i) {
    const std::int8_t v = kDecode[static_cast<unsigned char>(text[i])];
    if (v == kInvalid) return std::nullopt;  // also any "=" before the final padding
    acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFFu));
    }
  }
  // One "=" leaves 2 spare bits, two leave 4; a canonical encoder writes them as zero.
  if (bits > 0 && (acc & ((1u << bits) - 1u)) != 0) return std::nullopt;
  return out;
}

void read_attachment(Invoice& inv, InvoiceAttachment& att, const Document& doc, NodeId content,
                     FieldRecorder& rec) {
  const Text text = node_text(doc, content);
  const std::string compact = strip_white_space(text ? *text : std::string_view());
  const std::string label = attachment_label(att);
  push_field(rec, "BT-125", label, doc, content);
  auto bytes = decode_base64_strict(compact);
  if (!bytes) {
    inv.parseWarnings.push_back("Anlage " + label + ": Base64-Inhalt ist nicht dekodierbar.");
    return;
  }
  att.size = bytes->size();
  att.sha256 = sha256_hex(*bytes);
  att.hasContent = true;
  inv.attachmentContents.push_back(std::move(*bytes));
}

}  // namespace lr
