#pragma once
// Turns the raw bytes of an XML file into UTF-8 text: byte-order marks for
// UTF-8 and UTF-16, else strict UTF-8, else ISO 8859-1 or code page 1252 when
// the head of the file names one of them.

#include <string>
#include <string_view>

#include "core/lib/expected.h"

namespace lr::xml {

Expected<std::string> decode_xml_bytes(std::string_view bytes);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace lr::xml
