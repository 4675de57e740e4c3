#pragma once
// The packed front end as the build step writes it (asset_data.cpp in the
// build folder). Read through assets.h.

#include <cstddef>

namespace lr::asset_data {

struct PackedFile {
  const char* path;  // "/" + path below ui/
  std::size_t offset;
  std::size_t packed_size;
  std::size_t plain_size;
};

struct ShellScript {
  const char* name;
  const char* text;
  std::size_t size;
};

extern const unsigned char* const kBlob;
extern const PackedFile kFiles[];  // sorted by path
extern const std::size_t kFileCount;
extern const char* const kHashSources[];  // null-terminated
extern const ShellScript kShellScripts[];
extern const std::size_t kShellScriptCount;

}  // namespace lr::asset_data
