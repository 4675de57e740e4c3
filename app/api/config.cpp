#include "app/api/config.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/write_file.h"

namespace lr {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> account_home() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir ||
      found->pw_dir[0] != '/')
    return std::nullopt;
  return fs::path(found->pw_dir);
}

fs::path config_base() {
  if (auto v = absolute_env("APPDATA")) return *v;
  if (auto v = absolute_env("XDG_CONFIG_HOME")) return *v;
  if (auto v = absolute_env("HOME")) return *v / ".config";
  if (auto v = account_home()) return *v / ".config";
  if (auto t = private_temp_dir()) return *t;
  // The temporary folder's name is held by someone else: a base under which
  // every file operation fails, so nothing is read from or written to it.
  return "/dev/null";
}

// terms.json is a few bytes; a large file is no confirmation.
constexpr std::size_t kTermsMaxBytes = 65536;

std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        out = std::move(bytes);
        break;
      }
      bytes.append(buf, static_cast<std::size_t>(n));
      if (bytes.size() > limit) break;
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

fs::path config_dir() {
  const fs::path base = config_base();
  const fs::path maker = base / "LORVA EDV";
  const fs::path dir = maker / "R-Udizodod";
  std::error_code ec;
  fs::create_directories(base, ec);
  // Both own levels private; a failure shows later as a failing file operation.
  ensure_private_dir(maker);
  ensure_private_dir(dir);
  return dir;
}

bool terms_text_confirms(std::string_view bytes) {
  if (bytes.size() > kTermsMaxBytes) return false;
  // The JSON reader would skip a byte-order mark; the file must not have one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return false;
  const auto value = nlohmann::json::parse(bytes, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return false;
  const auto it = value.find("version");
  return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == kTermsVersion;
}

bool terms_accepted() {
  const auto bytes = read_small_file(config_dir() / "terms.json", kTermsMaxBytes);
  return bytes && terms_text_confirms(*bytes);
}

}  // namespace lr
