// Recognition and the UBL and CII readers on a decoded tree, then the JSON
// form of what they read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/invoice/parse_invoice.h"
#include "core/model/invoice_json.h"
#include "core/xml/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = lr::xml::decode_xml_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!text) return 0;
  auto invoice = lr::parse_invoice(*text);
  if (!invoice) return 0;
  (void)lr::to_json(*invoice).dump();
  return 0;
}
