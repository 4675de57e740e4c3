// Outlook message reading (.msg): the compound file, properties and the
// attachment walk down to attached messages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/msg/mail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)lr::is_outlook_message(bytes);
  (void)lr::read_msg(bytes);
  return 0;
}
