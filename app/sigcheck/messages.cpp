/*
 * Builds the German error texts for an update whose signature check failed or whose signer is not
 * the expected publisher, and supplies that publisher's name.
 */
#include <cstdio>

#include "app/sigcheck/sigcheck.h"
#include "lr_update_settings.h"

namespace lr {

std::string_view update_publisher() { return kUpdatePublisher; }

std::string signature_invalid_message(std::uint32_t status) {
  // Eight digits plus the terminator: %08X pads a 32-bit status, so 0x1F becomes 0000001F.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(status));
  return std::string("Die digitale Signatur des Updates ist ungültig oder fehlt (Code 0x") + hex +
         "). Das Update wird aus Sicherheitsgründen nicht installiert.";
}

std::string wrong_publisher_message(std::string_view publisher, std::string_view signer) {
  return "Das Update ist nicht von " + std::string(publisher) + " signiert (Herausgeber: „" + std::string(signer) +
         "“). Es wird aus Sicherheitsgründen nicht installiert.";
}

}  // namespace lr
