#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lr {
// Cheap root check of the first MiB: "UBL", "UBL-CN", "CII", "ZF1" or nullopt.
std::optional<std::string> sniff_xml_kind(std::string_view bytes);

// Whether "%PDF-" lies wholly within the first 1024 bytes.
bool has_pdf_marker(std::string_view bytes);
}  // namespace lr
