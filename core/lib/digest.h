#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace lr {
// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The same over bytes that arrive in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // once, at the end

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};
}  // namespace lr
