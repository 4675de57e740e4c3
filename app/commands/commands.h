#pragma once
// The bodies of the commands, grouped by what they touch, and the helpers
// that more than one group shares.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/state.h"
#include "app/shell/desktop.h"
#include "core/lib/expected.h"
#include "core/lib/file_name.h"

namespace lr {

#define LR_COMMAND(name) CommandAnswer name(AppState& state, CommandCall& call)

// Program information.
LR_COMMAND(app_info);
LR_COMMAND(api_info);
// Documents.
LR_COMMAND(open_paths);
LR_COMMAND(attach_file);
LR_COMMAND(close_doc);
LR_COMMAND(pdf_bytes);
LR_COMMAND(startup_files);
LR_COMMAND(demo_files);
LR_COMMAND(compare_pdf);
// Dialogs, attachments, dropped files.
LR_COMMAND(pick_files);
LR_COMMAND(save_text_file);
LR_COMMAND(save_attachment);
LR_COMMAND(open_attachment);
LR_COMMAND(drop_save);
// Recent files, settings, consent, system.
LR_COMMAND(recent_list);
LR_COMMAND(recent_clear);
LR_COMMAND(set_mail_software_hint_cmd);
LR_COMMAND(terms_status);
LR_COMMAND(terms_accept_cmd);
LR_COMMAND(privacy_info);
LR_COMMAND(privacy_acknowledge_cmd);
LR_COMMAND(api_docs_open);
LR_COMMAND(open_url);
LR_COMMAND(reveal_path);
// Updates.
LR_COMMAND(update_check_cmd);
LR_COMMAND(update_install_cmd);

#undef LR_COMMAND

struct FoundFile {
  std::string name;
  std::string bytes;
};
// One file of an open document: "doc-pdf", "invoice-xml", "pdf" (embedded
// file at index) or anything else (attachment of the invoice at index).
Expected<FoundFile> find_document(Docs& docs, std::uint32_t id, std::string_view source, std::uint64_t index);

// The refusal of open_url.
inline constexpr std::string_view kLinkRefused = "Nur https- und mailto-Links werden geöffnet.";

// Puts opened files at the front of the recent files, leaving out dropped
// files (a private folder of this process); a sentence saying why the list
// could not be stored.
std::optional<std::string> remember_opened_files(const std::vector<std::string>& paths);

// Where open_attachment writes the file of one document, source and index.
std::filesystem::path opened_attachments_dir_for(std::uint32_t id, std::string_view source, std::uint64_t index);

}  // namespace lr
