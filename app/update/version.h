#pragma once
// Whether the feed announces a version newer than the running one.

#include <string_view>

namespace lr {

// Semantic-versioning order, build metadata as the last tie-break; a text that
// is no semantic version, after every leading "v" is stripped, is compared
// byte-wise as received.
bool is_newer_version(std::string_view feed_version, std::string_view running);
bool is_newer_version(std::string_view feed_version);  // against this program

// -1, 0, 1 in version order (build metadata as the last tie-break); 2 when
// either is no semantic version.
int compare_semver(std::string_view a, std::string_view b);

}  // namespace lr
