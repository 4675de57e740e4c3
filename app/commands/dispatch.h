#pragma once
// The command dispatcher: matches a page's call to one of the 35 commands,
// takes its arguments and runs it on the window's thread or as a task.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/state.h"
#include "app/shell/desktop.h"
#include "core/lib/expected.h"

namespace lr {

enum class CommandMode { Window, Task };

using CommandBody = CommandAnswer (*)(AppState& state, CommandCall& call);

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody body;
};

// All commands of the page, in table order.
std::span<const CommandSpec> command_table();

// Called on the window's thread with each call. false: no such command, and
// nothing was answered. Task commands answer from the blocking pool.
bool invoke_handler(AppState& state, CommandCall& call);

// Keyed arguments; the error is the dispatcher's argument message, shown to
// the user as it stands ("Ungültiges Argument „key“ für den Befehl „name“: reason").
Expected<std::string> arg_text(const CommandCall& call, std::string_view key);
Expected<bool> arg_bool(const CommandCall& call, std::string_view key);
Expected<std::uint32_t> arg_u32(const CommandCall& call, std::string_view key);
Expected<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key);
Expected<std::vector<std::string>> arg_texts(const CommandCall& call, std::string_view key);
Expected<nlohmann::json> arg_any(const CommandCall& call, std::string_view key);

// Reads the process's start options for the page.
std::optional<std::string> start_option(const std::vector<std::string>& args, std::string_view prefix);
std::optional<std::string> export_pdf_target_from_args(const std::vector<std::string>& args);

// The private folder of the PDFs on their way to the printer; each print
// removes its own, the window's exit what is left.
std::filesystem::path print_spool_dir();
void remove_print_spool();

// The answer of a command whose body this build does not have yet.
CommandAnswer not_available(const CommandCall& call);

}  // namespace lr
