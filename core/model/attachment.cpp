#include "core/model/attachment.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "core/lib/digest.h"

namespace lr {
namespace {

constexpr auto& kDecode = kBase64Values;
constexpr std::uint8_t kInvalid = kBase64Invalid;

// Line breaks and indentation of a Base64 block may be any Unicode white space.
// Removed in place; ASCII, nearly all of a Base64 text, skips the property look-up.
void strip_white_space(std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto len = static_cast<std::int32_t>(s.size());
  std::size_t out = 0;
  std::int32_t i = 0;
  while (i < len) {
    // Copy the run up to the next space, control character or non-ASCII byte in one go.
    std::int32_t run = i;
    while (run < len && p[run] > ' ' && p[run] < 0x80) ++run;
    if (run > i) {
      std::memmove(s.data() + out, p + i, static_cast<std::size_t>(run - i));
      out += static_cast<std::size_t>(run - i);
      i = run;
      continue;
    }
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, len, c);
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    std::memmove(s.data() + out, p + start, static_cast<std::size_t>(i - start));
    out += static_cast<std::size_t>(i - start);
  }
  s.resize(out);
}

enum class FastDecode { Ok, Invalid, NotAscii };

// Strict Base64 straight from the element text, skipping ASCII white space on
// the way: no copy of a large attachment before decoding. Text with any byte
// outside ASCII (where Unicode white space may hide) takes the general path.
// Byte classes for the in-place decoder: 0..63 letters, then these.
constexpr std::uint8_t kSpace = 64, kPad = 65, kBad = 66, kHigh = 67;

constexpr std::array<std::uint8_t, 256> make_class_table() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = b >= 0x80 ? kHigh : kDecode[b] != kInvalid ? kDecode[b] : kBad;
  for (unsigned char b : {' ', '\t', '\n', '\v', '\f', '\r'}) t[b] = kSpace;
  t['='] = kPad;
  return t;
}
constexpr auto kClass = make_class_table();

FastDecode decode_base64_ascii(std::string_view text, std::string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t len = text.size();
  out.resize(len / 4 * 3 + 3);
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint32_t q[4];
  int n = 0, pad = 0;
  bool done = false;  // the padded last group is complete
  for (std::size_t i = 0; i < len; ++i) {
    // Whole groups of four letters, the bulk of any Base64 block, in one step.
    while (n == 0 && i + 4 <= len) {
      const std::uint32_t a = kClass[p[i]], b = kClass[p[i + 1]], c = kClass[p[i + 2]], d = kClass[p[i + 3]];
      if ((a | b | c | d) >= 64 || pad || done) break;
      const std::uint32_t w = a << 18 | b << 12 | c << 6 | d;
      o[0] = static_cast<std::uint8_t>(w >> 16);
      o[1] = static_cast<std::uint8_t>(w >> 8);
      o[2] = static_cast<std::uint8_t>(w);
      o += 3;
      i += 4;
    }
    if (i >= len) break;
    const std::uint8_t c = kClass[p[i]];
    if (c < 64) {
      if (pad || done) return FastDecode::Invalid;
      q[n++] = c;
      if (n == 4) {
        const std::uint32_t w = q[0] << 18 | q[1] << 12 | q[2] << 6 | q[3];
        o[0] = static_cast<std::uint8_t>(w >> 16);
        o[1] = static_cast<std::uint8_t>(w >> 8);
        o[2] = static_cast<std::uint8_t>(w);
        o += 3;
        n = 0;
      }
      continue;
    }
    if (c == kSpace) continue;
    if (c == kHigh) return FastDecode::NotAscii;
    if (c == kBad || done) return FastDecode::Invalid;
    // "=": only at the end of the last group, after two or three letters.
    if (n + pad < 2) return FastDecode::Invalid;
    if (++pad + n == 4) done = true;
  }
  if (pad && !done) return FastDecode::Invalid;
  if (pad) {
    // n is 2 (two "=") or 3 (one "="); the bits after the last byte must be zero.
    if (n == 2) {
      if (q[1] & 0x0F) return FastDecode::Invalid;
      *o++ = static_cast<std::uint8_t>(q[0] << 2 | q[1] >> 4);
    } else {
      if (q[2] & 0x03) return FastDecode::Invalid;
      const std::uint32_t w = q[0] << 18 | q[1] << 12 | q[2] << 6;
      *o++ = static_cast<std::uint8_t>(w >> 16);
      *o++ = static_cast<std::uint8_t>(w >> 8);
    }
  } else if (n != 0) {
    return FastDecode::Invalid;
  }
  out.resize(static_cast<std::size_t>(o - reinterpret_cast<std::uint8_t*>(out.data())));
  return FastDecode::Ok;
}

std::string attachment_label(const InvoiceAttachment& att) {
  std::string label = att.filename ? *att.filename : std::string("eingebettete Datei");
  label += " (";
  if (att.mime) label += *att.mime;
  label += ")";
  return label;
}

}  // namespace

void read_attachment(Invoice& inv, InvoiceAttachment& att, const Document& doc, NodeId content, FieldRecorder& rec) {
  const std::string label = attachment_label(att);
  push_field(rec, "BT-125", label, doc, content);

  // A single text node is decoded where it lies; other content is gathered first.
  std::string gathered;
  std::string_view text;
  NodeId first = doc.first_child(content);
  if (first != xml::kNoNode && doc.next_sibling(first) == xml::kNoNode && doc.kind(first) == xml::NodeKind::Text) {
    text = doc.value(first);
  } else {
    doc.append_string_value(content, gathered);
    text = gathered;
  }
  std::optional<std::string> bytes;
  std::string fast;
  switch (decode_base64_ascii(text, fast)) {
    case FastDecode::Ok: bytes = std::move(fast); break;
    case FastDecode::Invalid: break;
    case FastDecode::NotAscii: {
      std::string compact(text);
      strip_white_space(compact);
      bytes = decode_base64_strict(compact);
      break;
    }
  }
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
