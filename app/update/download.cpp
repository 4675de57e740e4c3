// The installer download: HTTPS only, bounded by the announced size, digest
// computed while writing, then the signature test.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app/update/http.h"
#include "app/update/update.h"
#include "core/lib/digest.h"
#include "core/sys/files.h"

namespace lr {

namespace {

std::string system_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

class PosixInstallerFile final : public InstallerFile {
 public:
  explicit PosixInstallerFile(int fd) : fd_(fd) {}
  ~PosixInstallerFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::optional<std::string> write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return system_error_text(errno);
      if (n == 0) return "failed to write whole buffer";
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  // A write the system took in but could not put on disk shows only here.
  std::optional<std::string> finish() override {
    int fd = fd_;
    fd_ = -1;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0 && err != EINVAL && err != EINTR) return system_error_text(err);
    return std::nullopt;
  }

 private:
  int fd_;
};

}  // namespace

Expected<std::unique_ptr<InstallerFile>> create_installer_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return fail(system_error_text(errno));
  return std::unique_ptr<InstallerFile>(new PosixInstallerFile(fd));
}

Expected<std::filesystem::path> run_update_download(const UpdateInfo& info, const UpdateEnv& env) {
  if (!env.privacy_acknowledged()) return fail(std::string(kPrivacyFirst));
  if (!info.url) return fail("Kein Download für diese Plattform.");
  if (info.url->rfind("https://", 0) != 0)
    return fail("Unsicherer Download-Link abgelehnt (nur HTTPS).");
  if (!info.sha256) return fail("Der Update-Feed enthält keine SHA-256-Prüfsumme.");

  std::uint64_t total = info.size.value_or(0);
  std::uint64_t bound = info.size ? *info.size + kDownloadMargin : kDownloadBoundUnannounced;
  // The temporary folder is shared with other users: the folder must be ours
  // alone, and the file name is fixed whatever the link says.
  std::filesystem::path dir = env.temp_dir / kUpdateFolder;
  std::filesystem::path path = dir / kInstallerName;
  std::unique_ptr<InstallerFile> file;
  std::uint64_t done = 0;
  std::string buffer;
  Sha256 digest;  // over exactly the bytes written

  // Made once the answer's head has arrived (or the empty body has ended).
  auto open_file = [&]() -> std::optional<std::string> {
    if (!ensure_private_dir(dir))
      return "Der Download-Ordner " + dir.string() + " ist nicht sicher verwendbar.";
    auto f = env.create_file(path);
    if (!f) return f.error();
    file = std::move(*f);
    buffer.reserve(kDownloadChunk);
    return std::nullopt;
  };

  // Writes and reports the buffered bytes as one chunk.
  auto flush_chunk = [&]() -> std::optional<std::string> {
    if (buffer.empty()) return std::nullopt;
    digest.update(buffer);
    if (auto err = file->write(buffer)) return err;
    done += buffer.size();
    buffer.clear();
    if (env.emit) env.emit("update-progress", UpdateProgress{done, total}.to_json());
    return std::nullopt;
  };

  HttpAgent agent = env.http_agent(env.download_timeout_secs);
  auto outcome = agent.get(*info.url, [&](std::string_view chunk) -> std::optional<std::string> {
    if (!file)
      if (auto err = open_file()) return err;
    if (chunk.size() > bound - (done + buffer.size())) {
      return "Download abgebrochen: größer als angekündigt (mehr als " + std::to_string(bound) +
             " Bytes).";
    }
    while (!chunk.empty()) {
      std::size_t take = std::min(chunk.size(), kDownloadChunk - buffer.size());
      buffer.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
      if (buffer.size() == kDownloadChunk)
        if (auto err = flush_chunk()) return err;
    }
    return std::nullopt;
  });

  using Stage = HttpOutcome::Stage;
  if (outcome.stage == Stage::RequestFailed) return fail("Download fehlgeschlagen: " + outcome.error);
  if (outcome.stage == Stage::BodyFailed) return fail("Download abgebrochen: " + outcome.error);
  if (outcome.stage == Stage::SinkFailed) return fail(outcome.error);
  // An empty body: the file is made all the same, and no event is sent.
  if (!file)
    if (auto err = open_file()) return fail(*err);
  if (auto err = flush_chunk()) return fail(*err);
  if (auto err = file->finish()) return fail(*err);

  std::error_code ec;
  if (digest.hex() != *info.sha256) {
    std::filesystem::remove(path, ec);
    return fail("Prüfsumme des Downloads stimmt nicht – Update verworfen.");
  }
  auto signature = env.verify_signature(path);
  if (!signature) {
    std::filesystem::remove(path, ec);
    return fail(signature.error());
  }
  return path;
}

}  // namespace lr
