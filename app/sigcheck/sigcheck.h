#pragma once
// The Authenticode test of a downloaded installer. On Windows it asks the
// platform's trust verification; elsewhere our own verifier of PE signatures
// answers with the same status codes and the same German sentences.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/lib/expected.h"

namespace lr {

// The simple display name of the certificate the installers are signed with.
std::string_view update_publisher();

// Success: the signer's name (equal to `publisher`). Failure: one of the two
// sentences below.
Expected<std::string> verify_update_signature(const std::filesystem::path& installer);

#ifndef _WIN32
// Our verifier against the given trust anchors (PEM) and publisher; Windows
// trusts what its own policy trusts.
Expected<std::string> verify_authenticode(const std::filesystem::path& file, std::string_view trust_pem,
                                          std::string_view publisher);
#endif

// Status codes of the platform's trust verification that the test gives.
namespace trust_status {
inline constexpr std::uint32_t kSubjectFormUnknown = 0x800B0003;  // not a PE file
inline constexpr std::uint32_t kNoSignature = 0x800B0100;
inline constexpr std::uint32_t kExpired = 0x800B0101;
inline constexpr std::uint32_t kUntrustedRoot = 0x800B0109;
inline constexpr std::uint32_t kChaining = 0x800B010A;
inline constexpr std::uint32_t kWrongUsage = 0x800B0110;
inline constexpr std::uint32_t kBadDigest = 0x80096010;
inline constexpr std::uint32_t kBadSignature = 0x80096004;  // TRUST_E_CERT_SIGNATURE
inline constexpr std::uint32_t kFileError = 0x80092003;     // CRYPT_E_FILE_ERROR
}  // namespace trust_status

// "… (Code 0x800B0100). …": the status as eight upper-case hex digits.
std::string signature_invalid_message(std::uint32_t status);
// "Das Update ist nicht von {publisher} signiert (Herausgeber: „{signer}“). …"
std::string wrong_publisher_message(std::string_view publisher, std::string_view signer);

}  // namespace lr
