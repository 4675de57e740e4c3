#pragma once
// The running process and the system's random source.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace lr {

std::uint64_t current_process_id();

// Whether the program runs with the system administrator's rights (root).
bool is_superuser();

// The running program's file, as the system knows it.
std::optional<std::filesystem::path> executable_path();

// Replaces this process's program with program, started with args (the
// first is the program's name) in the same process, with the same
// environment. Answers only when that failed, with the reason.
std::error_code replace_process(const std::filesystem::path& program, const std::vector<std::string>& args);

// Fills out from the system's random source (the one meant for keys);
// false when it cannot be read.
bool system_random_bytes(std::span<unsigned char> out);

// Raises the soft limit of open descriptors to at least want, as far as the
// hard limit allows; never lowers it. The limit afterwards.
std::uint64_t raise_open_file_limit(std::uint64_t want);

}  // namespace lr
