#include "core/xml/sniff.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/xml/decode.h"

namespace lr {

namespace {

constexpr size_t kSniffBytes = 1048576;

bool is_space(UChar32 c) { return c == 0xFEFF || u_isUWhiteSpace(c); }

// Index of the first character at or after pos that is not white space.
size_t skip_space(std::string_view s, size_t pos) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  auto i = static_cast<int32_t>(pos);
  while (i < n) {
    int32_t next = i;
    UChar32 c;
    U8_NEXT(p, next, n, c);
    if (c < 0 || !is_space(c)) break;
    i = next;
  }
  return static_cast<size_t>(i);
}

}  // namespace

std::optional<std::string> sniff_xml_kind(std::string_view bytes) {
  std::string_view head = bytes.substr(0, std::min(bytes.size(), kSniffBytes));
  auto decoded = xml::decode_xml_bytes(head);
  std::string text = decoded ? std::move(*decoded) : xml::utf8_lossy(head);
  std::string_view s = text;

  size_t pos = 0;
  while (true) {
    pos = skip_space(s, pos);
    std::string_view rest = s.substr(pos);
    if (rest.starts_with("<?")) {
      size_t end = rest.find("?>");
      if (end == std::string_view::npos) return std::nullopt;
      pos += end + 2;
    } else if (rest.starts_with("<!--")) {
      size_t end = rest.find("-->");
      if (end == std::string_view::npos) return std::nullopt;
      pos += end + 3;
    } else if (rest.starts_with("<!")) {
      return std::nullopt;
    } else {
      break;
    }
  }
  std::string_view rest = s.substr(pos);
  size_t gt = rest.find('>');
  if (gt == std::string_view::npos) return std::nullopt;
  std::string_view name = rest.substr(0, gt);
  while (!name.empty() && name.front() == '<') name.remove_prefix(1);
  // Cut at the first white space or "/".
  {
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const auto n = static_cast<int32_t>(name.size());
    int32_t i = 0;
    while (i < n) {
      int32_t start = i;
      UChar32 c;
      U8_NEXT(p, i, n, c);
      if (c == '/' || (c >= 0 && is_space(c))) {
        name = name.substr(0, static_cast<size_t>(start));
        break;
      }
    }
  }
  size_t colon = name.rfind(':');
  std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  if (local == "Invoice") return std::string("UBL");
  if (local == "CreditNote") return std::string("UBL-CN");
  if (local == "CrossIndustryInvoice") return std::string("CII");
  if (local == "CrossIndustryDocument") return std::string("ZF1");
  return std::nullopt;
}

bool has_pdf_marker(std::string_view bytes) {
  return bytes.substr(0, std::min<size_t>(bytes.size(), 1024)).find("%PDF-") != std::string_view::npos;
}

}  // namespace lr
