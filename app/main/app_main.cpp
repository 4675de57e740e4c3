/*
 * Chooses the run mode from the arguments and carries out the two console modes itself. app_main
 * prepares the process, looks for --check, --outlook-addin and --api in this order, and starts the
 * window if none is there. A check goes from parsing through the tests of paths, output file and
 * accepted terms to check_paths; its response then yields both the written answer and the exit
 * code.
 */
#include "app/main/app_main.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/api/check.h"
#include "core/lib/text.h"
#include "core/xml/tree.h"
#include "app/api/report.h"
#include "app/main/start.h"
#include "app/outlook/addin.h"
#include "app/prefs/config.h"
#include "app/prefs/consent.h"
#include "app/prefs/settings.h"
#include "app/server/api_error.h"
#include "app/server/local_api.h"
#include "core/official/official_run.h"
#include "core/sys/files.h"
#include "core/sys/memory_budget.h"

namespace lr {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kUsage =
    "Aufruf: \"LORVA R-Udizodod.exe\" --check <Datei> [<Datei> …] [--json | --text] [--full] [--xml] "
    "[--out <Ausgabedatei>]\n";

// Exit code when the check's answer could not be delivered, the same as for
// an answer without any result: the caller got nothing to rely on.
constexpr int kExitUsage = 10;
constexpr int kExitNoAnswer = 10;
constexpr int kExitTerms = 21;
constexpr int kExitUnavailable = 1;
constexpr int kExitAddinRefused = 20;

// There is no default label, so compilers can warn about a result code without a case. NoEinvoice
// and Count_ leave the switch and end as 4.
int exit_code_for(ResultCode code) {
  switch (code) {
    case ResultCode::Passed: return 0;
    case ResultCode::PassedPdfDefect:
    case ResultCode::PassedContainerDefect: return 1;
    case ResultCode::Incomplete:
    case ResultCode::ProfileNotChecked: return 2;
    case ResultCode::Failed:
    case ResultCode::XmlUnreadable: return 3;
    case ResultCode::NoEinvoice:
    case ResultCode::Count_: break;
  }
  return 4;
}

// Whether writing to out would replace one of the inputs (also through a
// link or another spelling of the same path).
bool names_an_input(const fs::path& out, const std::vector<std::string>& inputs) {
  // The error_code overloads keep a path that cannot be resolved from throwing; such a path simply
  // does not match in that comparison.
  std::error_code ec;
  const fs::path out_canon = fs::weakly_canonical(out, ec);
  const bool out_canon_ok = !ec;
  for (const auto& in : inputs) {
    std::error_code e1, e2;
    // Compares the files themselves and so sees through links, but it needs an existing output
    // file. The comparison of canonical paths below also covers names that do not exist yet.
    if (fs::equivalent(out, in, e1) && !e1) return true;
    const fs::path in_canon = fs::weakly_canonical(in, e2);
    if (out_canon_ok && !e2 && in_canon == out_canon) return true;
  }
  return false;
}

// Writes the answer to the output file or to standard output; false after
// reporting a failure on err.
bool write_output(const std::string& text, const CheckOptions& opts, std::ostream& out, std::ostream& err) {
  if (opts.out) {
    const auto written = write_file_atomic(*opts.out, text, std::filesystem::perms(0666));
    if (!written) {
      err << "Ausgabedatei konnte nicht geschrieben werden: " << written.error().message() << "\n";
      return false;
    }
    return true;
  }
  // Only standard output gets a closing line break; the file receives the text unchanged.
  out << text << "\n";
  // Flushing comes before the test of the stream, because a full disk or a closed pipe may show
  // only when the buffered bytes are written.
  out.flush();
  if (!out) {
    err << "Ausgabe konnte nicht geschrieben werden.\n";
    return false;
  }
  return true;
}

int run_check(const std::vector<std::string>& args, std::size_t check_at, std::ostream& out, std::ostream& err) {
  // Takes what follows "--check": with the program path, "--check" and "a.xml", check_at is 1 and
  // only "a.xml" remains. Arguments before it are ignored.
  const CheckOptions opts =
      parse_check_args(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(check_at) + 1, args.end()));
  if (opts.paths.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  // Must come before the test of the terms, since that message also goes to the output file and
  // would replace the input.
  if (opts.out && names_an_input(*opts.out, opts.paths)) {
    err << "Die Ausgabedatei ist zugleich eine der zu prüfenden Dateien und wird nicht überschrieben: " << *opts.out
        << "\n";
    return kExitNoAnswer;
  }
  // The exit code stays 21 whether or not the message could be written.
  if (!terms_accepted()) {
    const std::string_view message = default_message(ApiErrorKind::Terms);
    write_output(opts.text ? std::string(message) : pretty_json(api_error_json(ApiErrorKind::Terms, message)), opts,
                 out, err);
    return kExitTerms;
  }

  std::vector<fs::path> paths(opts.paths.begin(), opts.paths.end());
  const CheckResponse response = check_paths(paths, opts.full, opts.xml);
  // No check follows: the rule worker leaves while the answer is written.
  stop_lingering_rule_workers();
  const std::string text = opts.text ? response_to_text(response) : pretty_json(to_json(response));
  const int code = check_exit_code(response);
  // exit_code_for gives at most 4, so an answer that was not delivered turns a 0 or a 3 into 10.
  if (!write_output(text, opts, out, err)) return std::max(code, kExitNoAnswer);
  return code;
}

// "--outlook-addin" with its sub-command; "preselect-check" answers by its
// exit code alone.
int run_outlook_addin(const std::string& sub, std::ostream& out) {
  reg::Registry& registry = reg::system_registry();
  if (sub == "preselect-check") return outlook::preselect_check(registry, outlook::current_session_users());
  const auto folder = outlook::program_folder();
  json answer;
  // Only these two words change the registration. Any other word, or the empty string app_main
  // passes when none follows, just reports the status.
  if (sub == "on" || sub == "off") {
    auto result = outlook::set_outlook_addin(registry, folder, sub == "on", config_dir());
    if (auto* message = std::get_if<std::string>(&result)) {
      // The replace handler puts a substitute for invalid UTF-8 in the message, where dump would
      // otherwise throw. The indent of -1 keeps the answer on one line.
      out << json{{"error", *message}}.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
      out.flush();
      return kExitAddinRefused;
    }
    answer = outlook::to_json(std::get<outlook::OutlookAddinStatus>(result));
  } else {
    answer = outlook::to_json(outlook::outlook_addin_status(registry, folder, config_dir()));
  }
  out << pretty_json(answer) << "\n";
  out.flush();
  return 0;
}

}  // namespace

// Options and paths may be mixed in any order, and of contradicting options the last one wins:
// "--text --json" gives JSON.
CheckOptions parse_check_args(const std::vector<std::string>& after_check) {
  CheckOptions o;
  for (std::size_t i = 0; i < after_check.size(); ++i) {
    const std::string& a = after_check[i];
    if (a == "--json") {
      o.text = false;
    } else if (a == "--text") {
      o.text = true;
    } else if (a == "--full") {
      o.full = true;
    } else if (a == "--xml") {
      o.xml = true;
    } else if (a == "--out") {
      // The next argument is taken as the file name whatever it looks like, even if it starts with
      // "--". A final "--out" without a name cancels an earlier one, so the answer goes to
      // standard output.
      if (i + 1 < after_check.size()) o.out = after_check[++i];
      else o.out.reset();
    } else if (a.size() >= 2 && a.starts_with("--")) {
      // unknown options are ignored
    } else {
      // Only a double dash marks an option here, so "-a.xml" counts as a path.
      o.paths.push_back(a);
    }
  }
  return o;
}

namespace {

// Judges by name alone, without looking at the disk. "RE.PDF" passes because the ending is
// compared in lower case; a leading dash marks an option.
bool is_start_file(const std::string& a) {
  if (a.empty() || a[0] == '-') return false;
  const std::string lower = unicode_lower(a);
  if (lower.size() < 4) return false;
  const std::string_view ext = std::string_view(lower).substr(lower.size() - 4);
  return ext == ".xml" || ext == ".pdf" || ext == ".eml" || ext == ".msg";
}

}  // namespace

std::vector<std::string> startup_files_from_args(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  // Starts at 1 to pass over the program path.
  for (std::size_t i = 1; i < args.size(); ++i)
    if (is_start_file(args[i])) files.push_back(args[i]);
  return files;
}

// With cwd "/w", "a.xml" becomes "/w/a.xml" and "../a.xml" becomes "/w/../a.xml", as the joined
// path is not normalized. Options and absolute paths stay as they are.
std::vector<std::string> with_absolute_start_files(std::vector<std::string> args, const fs::path& cwd) {
  if (cwd.empty() || !cwd.is_absolute()) return args;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (is_start_file(args[i]) && fs::path(args[i]).is_relative()) args[i] = (cwd / args[i]).string();
  return args;
}

int check_exit_code(const CheckResponse& response) {
  const auto overall = overall_code(response.results);
  // Without an overall code the answer is 10, even if errors were collected.
  if (!overall) return kExitNoAnswer;
  ResultCode worst = *overall;
  // Errors can only make the code worse. One passed invoice beside a path that could not be loaded
  // ends as 3, not 0, while a code ranked at or above XmlUnreadable is kept.
  if (!response.errors.empty() && result_code_rank(worst) < result_code_rank(ResultCode::XmlUnreadable))
    worst = ResultCode::XmlUnreadable;
  return exit_code_for(worst);
}

void prepare_process() {
  xml::init_xml_library();  // on the main thread, before any worker parses
  memory_budget().set_limit(load_settings().memoryBudget);
}

int app_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  prepare_process();
  // The words are searched for anywhere in the arguments, so "--check" wins even after "--api". An
  // "--api" behind "--check" is skipped there as an unknown option.
  const auto check = std::find(args.begin(), args.end(), "--check");
  if (check != args.end()) return run_check(args, static_cast<std::size_t>(check - args.begin()), out, err);
  const auto addin = std::find(args.begin(), args.end(), "--outlook-addin");
  if (addin != args.end()) return run_outlook_addin(addin + 1 != args.end() ? *(addin + 1) : std::string(), out);
  // The interface alone runs without a display (servers, scripts).
  if (std::find(args.begin(), args.end(), "--api") != args.end()) return run_api_only(args, err);
  return start_window(args, err);
}

}  // namespace lr
