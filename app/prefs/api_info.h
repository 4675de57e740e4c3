#pragma once
// "api.json" in the configuration folder: the address and token of this
// user's local interface. The interface writes it when it starts and
// withdraws it when its process ends; the page reads address and port.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

namespace lr {

std::filesystem::path api_info_path();

struct ApiInfoFile {
  nlohmann::json baseUrl;             // as the file holds it; null when it has none
  std::optional<std::uint64_t> port;  // a whole number without sign, fraction or exponent
};
// Read under the rules of the per-user files; empty when the file is
// missing, invalid or no object.
ApiInfoFile read_api_info();

// Replaces the file whole, for its owner only, never through a link or into
// a pipe; the system's error when that failed.
std::optional<std::error_code> write_api_info(std::string_view text);

// Deletes the file when its pid is this process.
void withdraw_api_info();

}  // namespace lr
