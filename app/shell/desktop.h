#pragma once
// What the program asks of the desktop shell around its window: events to the
// page, the window "main", exit, native dialogs and the system's opener. The
// window implements it on GTK/WebKit; tests put a fake in its place.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/lib/expected.h"

namespace lr {

// One answer of a command: a JSON value, raw bytes or a rejection text.
struct RawBytes {
  std::string bytes;
};
struct Rejection {
  std::string message;
};
using CommandAnswer = std::variant<nlohmann::json, RawBytes, Rejection>;

// A command call as the page sent it. answer takes exactly one answer and
// may be called from any thread.
struct CommandCall {
  std::string name;
  std::variant<nlohmann::json, RawBytes> payload;
  std::map<std::string, std::string> headers;  // names in lower case
  std::function<void(CommandAnswer)> answer;
};

struct FileFilter {
  std::string name;                     // "PDF-Dokument"
  std::vector<std::string> extensions;  // without dot: "pdf"
};

struct OpenDialog {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
};

struct SaveDialog {
  std::string title;
  std::string proposed_name;
  std::vector<FileFilter> filters;
};

// A PDF printed through the system's print dialog.
struct PrintRequest {
  std::string title;  // the job's name; "Print to File" proposes it as the file name
  // Called once after the user confirmed the dialog, on the calling thread:
  // the file to print, or the German error that ends the print.
  std::function<Expected<std::filesystem::path>()> source;
  // Called on the window's thread once the dialog is on screen.
  std::function<void()> shown;
  // Test drives only (honoured only by a window started for automation):
  // print into this file through "Print to File" and confirm the dialog
  // without a person.
  std::optional<std::string> automation_output;
};

enum class PrintOutcome { Printed, Cancelled };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Sends an event to the page. Any thread; nothing waits for the page.
  virtual void emit(std::string_view event, nlohmann::json payload) = 0;
  // Runs fn on the window's thread (the GTK main loop).
  virtual void post(std::function<void()> fn) = 0;

  virtual void show_window() = 0;
  // Show, restore from minimised, focus, in this order. Any thread.
  virtual void bring_to_front() = 0;
  // Whether the window is on screen; false when that cannot be told. Any thread.
  virtual bool window_visible() = 0;
  // Ends the event loop; the exit clean-up runs. Any thread.
  virtual void request_exit() = 0;

  // Native dialogs; they block the calling thread, which must not be the
  // window's. Cancelled: empty list / nothing.
  virtual std::vector<std::string> pick_files(const OpenDialog& dialog) = 0;
  virtual std::optional<std::string> pick_save_path(const SaveDialog& dialog) = 0;

  // Shows the print dialog and sends the request's file to the chosen
  // printer; answers once the printer has taken it. Blocks the calling
  // thread, which must not be the window's.
  virtual Expected<PrintOutcome> print_pdf(const PrintRequest& request) = 0;

  // Evaluates script in the page and answers its text result, or a German
  // error. Blocks the calling thread, which must not be the window's.
  virtual Expected<std::string> run_page_script(std::string_view script) = 0;

  // Opens a path or an address with the system's default program; answers
  // the system's error text on failure. Never through a shell.
  virtual std::optional<std::string> open_with_default(std::string_view path_or_url) = 0;
};

// Addresses the window hands to the opener instead of navigating to them.
bool opener_allows(std::string_view url);

}  // namespace lr
