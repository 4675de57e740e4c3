/*
 * Answers requests for the embedded front end from tables compiled into the program. serve_asset
 * turns the request path into candidate names, find_asset looks them up in the sorted file table,
 * and unpack_asset decompresses the hit. HTML answers also carry the policy built from the script
 * hashes. Nothing is cached here: a file is unpacked anew for each request.
 */
#include "app/assets/assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "app/assets/asset_data.h"
#include "core/lib/text.h"

namespace lr {

namespace {

// Copies no file content: path and packed point into the program's constant data, so an entry
// stays valid while the program runs.
AssetEntry entry_at(std::size_t i) {
  const auto& f = asset_data::kFiles[i];
  return {f.path, asset_data::kBlob + f.offset, f.packed_size, f.plain_size};
}

bool ends_with(std::string_view s, std::string_view tail) { return s.size() >= tail.size() && s.ends_with(tail); }

}  // namespace

std::vector<AssetEntry> asset_entries() {
  std::vector<AssetEntry> out;
  out.reserve(asset_data::kFileCount);
  for (std::size_t i = 0; i < asset_data::kFileCount; ++i) out.push_back(entry_at(i));
  return out;
}

std::optional<AssetEntry> find_asset(std::string_view path) {
  const auto* begin = asset_data::kFiles;
  const auto* end = asset_data::kFiles + asset_data::kFileCount;
  // The binary search relies on kFiles being sorted by the same byte order that this comparison
  // uses; in an unsorted table existing files would not be found.
  const auto* it = std::lower_bound(begin, end, path,
                                    [](const asset_data::PackedFile& f, std::string_view p) { return f.path < p; });
  // lower_bound gives the first path that is not less, which need not be a match: "/b" among "/a"
  // and "/c" lands on "/c". The end must be tested first, since it may not be dereferenced.
  if (it == end || it->path != path) return std::nullopt;
  return entry_at(static_cast<std::size_t>(it - begin));
}

Expected<std::string> unpack_asset(const AssetEntry& entry) {
  std::string out(entry.plain_size, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written. Content
  // longer than plain_size fails in the decoder, shorter content at the size comparison.
  std::size_t size = out.size();
  const auto result =
      BrotliDecoderDecompress(entry.packed_size, entry.packed, &size, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.plain_size)
    return fail("Die eingebettete Datei " + std::string(entry.path) + " ist beschädigt.");
  return out;
}

std::vector<std::string_view> script_hash_sources() {
  std::vector<std::string_view> out;
  // The list has no count; the null pointer at its end stops the loop.
  for (const char* const* h = asset_data::kHashSources; *h; ++h) out.emplace_back(*h);
  return out;
}

std::optional<std::string_view> shell_script(std::string_view name) {
  for (std::size_t i = 0; i < asset_data::kShellScriptCount; ++i) {
    const auto& s = asset_data::kShellScripts[i];
    if (name == s.name) return std::string_view(s.text, s.size);
  }
  return std::nullopt;
}

// The command channel is an origin of its own that 'self' does not cover. It is named again in
// connect-src because that directive replaces default-src for connections.
std::string content_security_policy() {
  const std::string channel(kCommandOrigin);
  // 'wasm-unsafe-eval' permits compiling WebAssembly but not eval of script text. Inline scripts
  // run only if their hash is appended below.
  std::string scripts = "'self' 'wasm-unsafe-eval'";
  for (auto h : script_hash_sources()) (scripts += ' ') += h;
  return "default-src 'self' " + channel + "; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "worker-src 'self' blob:; connect-src 'self' " +
         channel + " data: blob:; object-src 'none'; base-uri 'none'; frame-src 'none'; form-action 'none'";
}

std::string_view asset_mime(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".pfb", "application/x-font-type1"},
      {".bcmap", "application/octet-stream"},
      {".icc", "application/vnd.iccprofile"},
  };
  // The comparison is case-sensitive. The dot belongs to the extension, so ".js" matches neither
  // "a.mjs" nor "a.json" and the order of the rows does not matter.
  for (const auto& [ext, type] : kTypes)
    if (ends_with(path, ext)) return type;
  return "application/octet-stream";
}

Expected<AssetAnswer> serve_asset(std::string_view url_path) {
  std::string_view raw = url_path;
  // One closing slash is dropped before decoding, so an encoded one is not removed here. "/help/"
  // becomes "help" and is tried as "/help", "/help.html" and "/help/index.html"; "/" becomes
  // "index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const auto entry = find_asset(candidate);
    if (!entry) continue;
    auto body = unpack_asset(*entry);
    // A damaged file ends the search with an error instead of falling through to the next
    // candidate.
    if (!body) return fail(body.error());
    // The type follows the candidate that was found, not the address: "/help" answered by
    // "/help.html" is sent as text/html.
    AssetAnswer answer{std::move(*body), std::string(asset_mime(candidate)), std::nullopt};
    if (ends_with(candidate, ".html")) answer.policy = content_security_policy();
    return answer;
  }
  // Reached only if "/index.html" itself is not in the table, since it is the last candidate for
  // all paths.
  return fail("Die Startseite fehlt in diesem Programm.");
}

}  // namespace lr
