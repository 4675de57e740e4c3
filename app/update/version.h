#pragma once
// Whether the feed announces a version newer than the running one.

#include <string_view>

namespace lr {

// Semantic-versioning precedence (build metadata does not count); a text that
// is no semantic version, after every leading "v" is stripped, is compared
// byte-wise as received.
bool is_newer_version(std::string_view feed_version, std::string_view running);
bool is_newer_version(std::string_view feed_version);  // against this program

// -1, 0, 1 by precedence; nullopt-like 2 when either is no semantic version.
int compare_semver(std::string_view a, std::string_view b);

}  // namespace lr
