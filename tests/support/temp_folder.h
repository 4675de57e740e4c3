#pragma once
// A fresh private folder for one test, removed with all it holds afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/sys/files.h"

namespace lr::test {

class TempFolder {
 public:
  // The prefix names the folder in the system's temporary folder, so that
  // one left behind tells which tests made it.
  explicit TempFolder(std::string_view prefix = "lr-test") {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
  }
  ~TempFolder() { remove_tree_quietly(dir_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace lr::test
