// Internet mail reading (.eml): facts, attachments and invoice candidates.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/msg/mail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lr::read_eml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
