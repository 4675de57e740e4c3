/*
 * Finds the body for a page's call by name, runs it and delivers its answer, either before
 * returning or from a pool thread. A call enters through invoke_handler, which searches the
 * command table and, while test commands are on, a second table; the entry's mode picks the
 * thread. Bodies take their arguments from the payload with the arg_ functions, which share one
 * lookup and one message format, so a body can hand their error on as its rejection. The short
 * bodies for exit, the mail exchange and the Outlook add-in are defined here too.
 */
#include "app/commands/dispatch.h"

#include <algorithm>
#include <limits>

#include "app/commands/commands.h"
#include "app/outlook/addin.h"
#include "app/pdfexport/file_names.h"
#include "app/prefs/config.h"
#include "app/server/road.h"
#include "app/shell/tasks.h"

namespace lr {

using json = nlohmann::json;

CommandAnswer app_info(AppState& state, CommandCall& call);
// The export and print bodies are not declared in commands.h, so the table needs these
// declarations to take their addresses. Parameters changed in export.cpp alone would show up only
// when linking.
CommandAnswer export_pdf_command(AppState& state, CommandCall& call);
CommandAnswer export_pdf_start_command(AppState& state, CommandCall& call);
CommandAnswer print_invoice_command(AppState& state, CommandCall& call);

namespace {

// Answers null with or without a window; without a desktop there is nothing to ask for the exit.
CommandAnswer app_exit(AppState& state, CommandCall&) {
  if (state.desktop) state.desktop->request_exit();
  return json(nullptr);
}

// Echoes a raw body: lets the window test send bytes both ways. Offered only
// while a test drives the window.
CommandAnswer test_echo_bytes(AppState&, CommandCall& call) {
  // The bytes are moved out, so the call's payload is spent afterwards. A JSON payload gets the
  // rejection instead.
  if (auto* raw = std::get_if<RawBytes>(&call.payload)) return RawBytes{std::move(raw->bytes)};
  return Rejection{"Dieser Befehl erwartet Bytes."};
}

// The defect-mail exchange with the local interface: the page listens for
// "compose-mail", and hands each composed mail back to its waiting request.
CommandAnswer mail_ui_ready(AppState&, CommandCall&) {
  api_state().uiReady.store(true);
  return json(nullptr);
}

// The id ties the mail to the request that waits for it. The result may be any JSON value, null
// included, because arg_any checks only that the key is there.
CommandAnswer mail_composed(AppState&, CommandCall& call) {
  auto id = arg_u64(call, "id");
  if (!id) return Rejection{id.error()};
  auto result = arg_any(call, "result");
  if (!result) return Rejection{result.error()};
  // A request that gave up already is no error for the page.
  deliver_composed_mail(api_state(), *id, std::move(*result));
  return json(nullptr);
}

// The Outlook add-in, for the program folder this process runs from.
CommandAnswer outlook_status(AppState&, CommandCall&) {
  return outlook::to_json(
      outlook::outlook_addin_status(reg::system_registry(), outlook::program_folder(), config_dir()));
}

// The setter gives back one of two things: a text is the reason it failed and becomes the
// rejection, a status goes to the page in the same form as outlook_status.
CommandAnswer outlook_set(AppState&, CommandCall& call) {
  const auto on = arg_bool(call, "on");
  if (!on) return Rejection{on.error()};
  auto result = outlook::set_outlook_addin(reg::system_registry(), outlook::program_folder(), *on, config_dir());
  if (auto* message = std::get_if<std::string>(&result)) return Rejection{std::move(*message)};
  return outlook::to_json(std::get<outlook::OutlookAddinStatus>(result));
}

CommandAnswer outlook_clear_exception(AppState&, CommandCall&) {
  return outlook::to_json(
      outlook::outlook_clear_exception(reg::system_registry(), outlook::program_folder(), config_dir()));
}

// A Window body runs inside invoke_handler and holds up the window until it returns, so long work
// such as open_paths belongs under Task. A Task body runs on a pool thread beside other commands
// and must lock the state it shares with them. Names have to be unique, since the search keeps the
// last match.
constexpr CommandSpec kCommands[] = {
    {"app_info", CommandMode::Window, app_info},
    {"api_info", CommandMode::Window, api_info},
    {"open_paths", CommandMode::Task, open_paths},
    {"attach_file", CommandMode::Task, attach_file},
    {"close_doc", CommandMode::Window, close_doc},
    {"pdf_bytes", CommandMode::Window, pdf_bytes},
    {"startup_files", CommandMode::Window, startup_files},
    {"demo_files", CommandMode::Window, demo_files},
    {"pick_files", CommandMode::Task, pick_files},
    {"save_text_file", CommandMode::Task, save_text_file},
    {"save_attachment", CommandMode::Task, save_attachment},
    {"open_attachment", CommandMode::Task, open_attachment},
    {"drop_save", CommandMode::Window, drop_save},
    {"compare_pdf", CommandMode::Window, compare_pdf},
    {"recent_list", CommandMode::Window, recent_list},
    {"recent_clear", CommandMode::Window, recent_clear},
    {"set_mail_software_hint", CommandMode::Window, set_mail_software_hint_cmd},
    {"terms_status", CommandMode::Window, terms_status},
    {"terms_accept", CommandMode::Window, terms_accept_cmd},
    {"privacy_info", CommandMode::Window, privacy_info},
    {"privacy_acknowledge", CommandMode::Window, privacy_acknowledge_cmd},
    {"mail_ui_ready", CommandMode::Window, mail_ui_ready},
    {"mail_composed", CommandMode::Window, mail_composed},
    {"api_docs_open", CommandMode::Window, api_docs_open},
    {"open_url", CommandMode::Window, open_url},
    {"reveal_path", CommandMode::Window, reveal_path},
    {"app_exit", CommandMode::Window, app_exit},
    {"outlook_status", CommandMode::Window, outlook_status},
    {"outlook_set", CommandMode::Window, outlook_set},
    {"outlook_clear_exception", CommandMode::Window, outlook_clear_exception},
    {"update_check", CommandMode::Task, update_check_cmd},
    {"update_install", CommandMode::Task, update_install_cmd},
    {"export_pdf", CommandMode::Task, export_pdf_command},
    {"export_pdf_start", CommandMode::Task, export_pdf_start_command},
    {"print_invoice", CommandMode::Task, print_invoice_command},
};
// Adding or removing an entry stops the build until this number follows; the count in the comment
// of dispatch.h has to be changed by hand.
static_assert(std::size(kCommands) == 35);

// The next print goes into this file through "Print to File", its dialog
// confirmed without a person.
CommandAnswer test_print_to_file(AppState& state, CommandCall& call) {
  auto path = arg_text(call, "path");
  if (!path) return Rejection{path.error()};
  // print_invoice_command reads to_file from a pool thread, while this body runs on the window's
  // thread.
  std::lock_guard lock(state.print_test.mutex);
  state.print_test.to_file = *path;
  return json(nullptr);
}

// When the last print dialog was shown: the steady clock in seconds, or null.
CommandAnswer test_print_shown(AppState& state, CommandCall&) {
  std::lock_guard lock(state.print_test.mutex);
  // print_invoice_command clears this value before it opens its dialog, so null after a print has
  // begun means that its dialog is not up yet.
  if (!state.print_test.shown) return json(nullptr);
  return json(*state.print_test.shown);
}

// Searched only when kCommands has no match, so a name here cannot replace a page command. These
// entries are not part of the count of 35.
constexpr CommandSpec kTestCommands[] = {
    {"test_echo_bytes", CommandMode::Task, test_echo_bytes},
    {"test_print_to_file", CommandMode::Window, test_print_to_file},
    {"test_print_shown", CommandMode::Window, test_print_shown},
};

// The value a page sent, named for the argument message.
std::string describe(const json& v) {
  // Texts and numbers are written as JSON, so the text abc appears with its quotes and 1.5 as
  // "Kommazahl 1.5". Lists and objects give only their kind, which keeps the message short.
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "Wahrheitswert " + v.dump();
    case json::value_t::string: return "Text " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "ganze Zahl " + v.dump();
    case json::value_t::number_float: return "Kommazahl " + v.dump();
    case json::value_t::array: return "Liste";
    default: return "Objekt";
  }
}

std::string arg_error(const CommandCall& call, std::string_view key, const std::string& reason) {
  return "Ungültiges Argument „" + std::string(key) + "“ für den Befehl „" + call.name + "“: " + reason;
}

// For -1 passed to arg_u32 this gives "erwartet eine ganze Zahl von 0 bis 4294967295, erhalten
// ganze Zahl -1."
std::string wrong_type(const json& value, std::string_view expected) {
  return "erwartet " + std::string(expected) + ", erhalten " + describe(value) + ".";
}

// The value under key, or the argument message.
Expected<const json*> lookup(const CommandCall& call, std::string_view key) {
  // Must come before the std::get below, which throws when the payload holds raw bytes.
  if (std::holds_alternative<RawBytes>(call.payload))
    return fail(arg_error(call, key, "erwartet einen Wert, erhalten Binärdaten."));
  const json& payload = std::get<json>(call.payload);
  // A payload that is no object is reported like a missing key. A key that is present with null is
  // found, and the caller's type check then names the null. The pointer returned leads into the
  // call's payload and is valid only while that stays unchanged.
  if (payload.is_object()) {
    const auto it = payload.find(std::string(key));
    if (it != payload.end()) return &*it;
  }
  return fail(arg_error(call, key, "Angabe fehlt."));
}

template <class T>
Expected<T> unsigned_arg(const CommandCall& call, std::string_view key) {
  const std::string expected = "eine ganze Zahl von 0 bis " + std::to_string(std::numeric_limits<T>::max());
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  const json& value = **v;
  // JSON integers are held as signed or unsigned, so a signed one passes if it is not negative.
  // Fractions are refused by kind, even 3.0. For arg_u32, 4294967296 passes this test, fails the
  // limit below and ends in the same message.
  if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
    const auto n = value.get<std::uint64_t>();
    if (n <= std::numeric_limits<T>::max()) return static_cast<T>(n);
  }
  return fail(arg_error(call, key, wrong_type(value, expected)));
}

}  // namespace

// Leaves out the test commands. The table is static, so the span may be kept.
std::span<const CommandSpec> command_table() { return kCommands; }

CommandAnswer not_available(const CommandCall& call) {
  return Rejection{"Der Befehl „" + call.name + "“ ist in dieser Ausgabe des Programms noch nicht verfügbar."};
}

namespace {

// A body that throws still answers, and a task's thread lives on.
CommandAnswer run_body(CommandBody body, AppState& state, CommandCall& call) {
  // Without this, an exception such as a JSON type error would leave the page's call without an
  // answer.
  try {
    return body(state, call);
  } catch (const std::exception& e) {
    return Rejection{"Interner Fehler im Befehl „" + call.name + "“: " + e.what()};
  }
}

}  // namespace

// After true the caller must not use the call again: it was answered here or moved into a task.
// After false it is untouched, so the caller can still answer it.
bool invoke_handler(AppState& state, CommandCall& call) {
  const CommandSpec* spec = nullptr;
  for (const auto& c : kCommands)
    if (c.name == call.name) spec = &c;
  if (!spec && state.test_commands)
    for (const auto& c : kTestCommands)
      if (c.name == call.name) spec = &c;
  if (!spec) return false;

  if (spec->mode == CommandMode::Window) {
    call.answer(run_body(spec->body, state, call));
    return true;
  }
  // The call moves into the task because the caller's reference may end first. The state is held
  // by reference and has to outlive every task in the pool.
  blocking_pool().spawn([&state, body = spec->body, call = std::move(call)]() mutable {
    auto answer = run_body(body, state, call);
    call.answer(std::move(answer));
  });
  return true;
}

Expected<std::string> arg_text(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_string()) return fail(arg_error(call, key, wrong_type(**v, "einen Text")));
  return (*v)->get<std::string>();
}

// Strict about the type: 0, 1 and the text "true" are refused.
Expected<bool> arg_bool(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_boolean()) return fail(arg_error(call, key, wrong_type(**v, "true oder false")));
  return (*v)->get<bool>();
}

Expected<std::uint32_t> arg_u32(const CommandCall& call, std::string_view key) {
  return unsigned_arg<std::uint32_t>(call, key);
}

Expected<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key) {
  return unsigned_arg<std::uint64_t>(call, key);
}

// One wrong entry fails the whole list: ["a", 5] ends with "Listeneintrag: erwartet einen Text,
// erhalten ganze Zahl 5." An empty list is valid.
Expected<std::vector<std::string>> arg_texts(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  if (!(*v)->is_array()) return fail(arg_error(call, key, wrong_type(**v, "eine Liste")));
  std::vector<std::string> out;
  for (const auto& item : **v) {
    if (!item.is_string()) return fail(arg_error(call, key, "Listeneintrag: " + wrong_type(item, "einen Text")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Expected<json> arg_any(const CommandCall& call, std::string_view key) {
  auto v = lookup(call, key);
  if (!v) return fail(v.error());
  return **v;
}

// The first match wins. The prefix includes the equals sign, so "--export-pdf=a.pdf" gives
// "a.pdf", and a bare "--export-pdf=" gives an empty text, not nullopt.
std::optional<std::string> start_option(const std::vector<std::string>& args, std::string_view prefix) {
  for (const auto& a : args)
    if (a.starts_with(prefix)) return a.substr(prefix.size());
  return std::nullopt;
}

// A target that has_pdf_extension turns down counts as no option at all, so
// export_pdf_start_command sees the same as on a plain start.
std::optional<std::string> export_pdf_target_from_args(const std::vector<std::string>& args) {
  auto target = start_option(args, "--export-pdf=");
  if (!target) return std::nullopt;
  if (!has_pdf_extension(*target)) return std::nullopt;
  return target;
}

}  // namespace lr
