#pragma once
// The certificate authorities the update side trusts, built into the program
// from the build setting LR_TRUST_ANCHORS (PEM).

#include <string>
#include <string_view>

namespace lr {

std::string_view builtin_trust_anchors();

// The built-in set. Test builds (never a release build) add the certificates
// of the PEM file named by LR_UPDATE_TEST_CA, so a local test server and a
// test signing authority can stand in for the maker's.
std::string update_trust_anchors();

}  // namespace lr
