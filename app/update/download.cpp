// The installer download: HTTPS only, bounded by the announced size, digest
// computed while writing, then the signature test.

#include <system_error>

#include "app/update/http.h"
#include "app/update/update.h"
#include "core/lib/digest.h"
#include "core/sys/files.h"

namespace lr {

namespace {

std::string system_error_text(std::error_code code) {
  return std::system_category().message(code.value()) + " (os error " + std::to_string(code.value()) + ")";
}

class DiskInstallerFile final : public InstallerFile {
 public:
  explicit DiskInstallerFile(OutputFile file) : file_(std::move(file)) {}
  std::optional<std::string> write(std::string_view bytes) override {
    if (auto err = file_.write(bytes)) return system_error_text(err);
    return std::nullopt;
  }
  std::optional<std::string> finish() override {
    if (auto err = file_.finish()) return system_error_text(err);
    return std::nullopt;
  }

 private:
  OutputFile file_;
};

}  // namespace

Expected<std::unique_ptr<InstallerFile>> create_installer_file(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  auto file = OutputFile::create(path, fs::perms::owner_all);
  if (!file) return fail(system_error_text(file.error()));
  return std::unique_ptr<InstallerFile>(new DiskInstallerFile(std::move(*file)));
}

Expected<std::filesystem::path> run_update_download(const UpdateInfo& info, const UpdateEnv& env) {
  if (!env.privacy_acknowledged()) return fail(std::string(kPrivacyFirst));
  if (!info.url) return fail("Kein Download für diese Plattform.");
  if (info.url->rfind("https://", 0) != 0) return fail("Unsicherer Download-Link abgelehnt (nur HTTPS).");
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
    if (!ensure_private_dir(dir)) return "Der Download-Ordner " + dir.string() + " ist nicht sicher verwendbar.";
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
      return "Download abgebrochen: größer als angekündigt (mehr als " + std::to_string(bound) + " Bytes).";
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
