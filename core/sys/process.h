#pragma once
// The running process and the system's random source.

#include <cstdint>
#include <span>

namespace lr {

std::uint64_t current_process_id();

// Fills out from the system's random source (the one meant for keys);
// false when it cannot be read.
bool system_random_bytes(std::span<unsigned char> out);

}  // namespace lr
