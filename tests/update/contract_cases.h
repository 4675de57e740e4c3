#pragma once
// The fixture installers and the answer each must get, on Linux from our
// verifier and on Windows (under wine) from the platform: one table for both.

#include <string>
#include <vector>

#include "app/sigcheck/sigcheck.h"

namespace lr::test {

struct SignatureCase {
  const char* file;
  std::string error;  // empty: accepted with the publisher's name
};

inline std::vector<SignatureCase> signature_cases(std::string_view publisher) {
  return {
      {"good.exe", ""},
      {"unsigned.exe", signature_invalid_message(trust_status::kNoSignature)},
      {"tampered.exe", signature_invalid_message(trust_status::kBadDigest)},
      {"rogue.exe", signature_invalid_message(trust_status::kUntrustedRoot)},
      {"other.exe", wrong_publisher_message(publisher, "Fremde Software AG")},
      // Code signing is not among the usages of a server certificate.
      {"tls.exe", signature_invalid_message(trust_status::kWrongUsage)},
  };
}

}  // namespace lr::test
