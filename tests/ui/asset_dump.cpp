// Test helper: writes the packed front end as the program serves it into a
// folder, and the policy of its HTML answers into "<folder>.policy", so the
// browser tests serve exactly the embedded files under the real policy.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/assets/assets.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: asset_dump <folder>\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::remove_all(dir);
  for (const lr::AssetEntry& e : lr::asset_entries()) {
    auto plain = lr::unpack_asset(e);
    if (!plain) {
      std::cerr << "asset_dump: " << e.path << " cannot be unpacked\n";
      return 1;
    }
    const std::filesystem::path target = dir / std::filesystem::path(std::string(e.path.substr(1)));
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << *plain;
  }
  std::ofstream(dir.string() + ".policy", std::ios::binary) << lr::content_security_policy();
  return 0;
}
