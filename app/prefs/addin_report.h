#pragma once
// "outlook-addin.json" in the configuration folder: what the Outlook add-in
// last reported of itself. The add-in writes it; the program reads it for
// the add-in's status and removes it when the add-in is switched.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lr {

inline constexpr std::string_view kAddinReportFile = "outlook-addin.json";

// Each member absent when the report lacks it or holds another type.
struct AddinReport {
  std::optional<std::string> connected, ribbonLoaded, outlookVersion, lastError;
  std::optional<std::uint64_t> bits;
};

// The report in the folder config; empty when missing or invalid.
AddinReport read_addin_report(const std::filesystem::path& config);
void remove_addin_report(const std::filesystem::path& config);

}  // namespace lr
