// The whole check of an invoice XML file: decode, read, own rules, schema
// check, official rules, merge.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/entry/validate_document.h"
#include "core/model/invoice_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = lr::validate_document(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result) return 0;
  (void)lr::to_json(result->invoice).dump();
  return 0;
}
