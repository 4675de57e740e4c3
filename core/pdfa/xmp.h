#pragma once
// Reading single properties out of XMP metadata text.

#include <optional>
#include <string>
#include <string_view>

namespace lr {

// Body of the XMP packet: after the "<?xpacket ...?>" head when the text
// starts with one, up to the last "<?xpacket end", trimmed; nullopt when
// nothing is left.
std::optional<std::string_view> extract_xmp_packet(std::string_view text);

// Value of a property named "prefix:local" (prefixes pdfaid, dc, pdf, xmp,
// rdf). Read from the XML tree when the packet is well-formed, else by a
// literal text search so that a damaged packet still answers.
std::optional<std::string> parse_xmp(std::string_view xmp, std::string_view qualified_name);

// The five predefined entities, "&amp;" last.
std::string xml_unescape(std::string_view text);

}  // namespace lr
