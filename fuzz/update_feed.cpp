// The reader of the update feed's body, then the record it filled through
// its compact form and back: what the check writes, the install step reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/update/info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lr::UpdateInfo info;
  info.current = "1.0.0";
  if (!lr::read_update_feed(std::string_view(reinterpret_cast<const char*>(data), size), info)) return 0;
  auto back = lr::deserialize_update_info(lr::write_update_info_compact(info));
  if (!back || !*back || **back != info) __builtin_trap();
  return 0;
}
