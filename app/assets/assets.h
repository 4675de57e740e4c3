#pragma once
// The embedded front end: the files of ui/, Brotli-compressed at build time
// and looked up by path, the page's content security policy and the serving
// rules of the asset scheme.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lib/expected.h"

namespace lr {

// The page is served from "lorva://app/"; commands travel over "lorva-ipc://app/".
inline constexpr std::string_view kAssetScheme = "lorva";
inline constexpr std::string_view kCommandScheme = "lorva-ipc";
inline constexpr std::string_view kAppHost = "app";
inline constexpr std::string_view kAppOrigin = "lorva://app";
inline constexpr std::string_view kCommandOrigin = "lorva-ipc://app";

struct AssetEntry {
  std::string_view path;  // begins with "/"
  const unsigned char* packed = nullptr;
  std::size_t packed_size = 0;
  std::size_t plain_size = 0;
};

std::vector<AssetEntry> asset_entries();
std::optional<AssetEntry> find_asset(std::string_view path);
Expected<std::string> unpack_asset(const AssetEntry& entry);

// Hash sources ("'sha256-…'") of the scripts the shell puts into the page,
// computed when the program is built.
std::vector<std::string_view> script_hash_sources();
// A script the shell puts into the page, by its file name ("bridge.js").
std::optional<std::string_view> shell_script(std::string_view name);

// The policy text of every HTML answer, hash sources included.
std::string content_security_policy();

struct AssetAnswer {
  std::string body;
  std::string mime;
  std::optional<std::string> policy;  // the "Content-Security-Policy" header
};

// Serves the path of a request address: exact file, then with ".html",
// then "/index.html" below it, then the start page itself.
Expected<AssetAnswer> serve_asset(std::string_view url_path);

// Content type of an embedded file by its extension.
std::string_view asset_mime(std::string_view path);

}  // namespace lr
