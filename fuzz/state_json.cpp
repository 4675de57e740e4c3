// The strict JSON reader of the first-start confirmation ("terms.json").
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/prefs/consent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lr::terms_text_confirms(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
