/*
 * Helpers that load a file's bytes and reduce timings to one figure.
 */
#pragma once
// Helpers shared by the benchmark programs.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lr::bench {

// A file that cannot be opened gives an empty string.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Even counts average the middle pair: {9, 1, 4, 2} gives 3.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace lr::bench
