/*
 * Gives a test its own uniquely named directory under the system's temporary folder, writes byte
 * strings into it as files, and deletes the whole tree when the object is destroyed.
 */
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace lr::test {

// A fresh folder per test, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "docs-test-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
  }
  ~TempFolder() {
    // With an error code, a failed removal is ignored instead of throwing from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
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
