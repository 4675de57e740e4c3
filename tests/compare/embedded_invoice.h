// The invoice embedded in a corpus PDF, read as the comparison tests need it.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "core/invoice/parse_invoice.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "tests/support/support.h"

namespace lr::test {

inline std::optional<Invoice> embedded_invoice(const std::filesystem::path& pdf) {
  auto info = read_pdf(slurp(pdf));
  if (!info || !info->invoiceAttachment) return std::nullopt;
  auto text = xml::decode_xml_bytes(info->attachments[*info->invoiceAttachment].content);
  if (!text) return std::nullopt;
  auto inv = parse_invoice(*text);
  if (!inv) return std::nullopt;
  return std::move(*inv);
}

}  // namespace lr::test
