/*
 * Writes the plain-text report of a Result and the text answer made of several reports.
 * build_report collects unfiltered lines, and join_lines passes them through append_printable
 * while joining, so that line feeds in the report come only from the joining. results_to_text uses
 * the report text stored in the Result and builds nothing anew. Load errors do not pass through
 * join_lines, so errors_to_text filters them itself.
 */
#include "app/api/report.h"

#include <string_view>
#include <vector>

#include "lr_version.h"

namespace lr {

namespace {

constexpr std::string_view kDash = "–";

// The fallback stands in only for an absent value; a present but empty text is returned as it is.
std::string or_text(const std::optional<std::string>& v, std::string_view fallback) {
  return v ? *v : std::string(fallback);
}

// The short markers are padded to the eight characters of "[FEHLER]" so that the labels behind
// them line up.
std::string_view check_marker(CheckStatus status) {
  switch (status) {
    case CheckStatus::Ok: return "[OK]    ";
    case CheckStatus::Fail: return "[FEHLER]";
    case CheckStatus::Warn: return "[HINWEIS]";
    // Listed instead of a default branch, so a compiler that checks switches over enums can point
    // out a new status. Both cases leave the switch and get the neutral marker below.
    case CheckStatus::Skip:
    case CheckStatus::Count_: break;
  }
  return "[--]    ";
}

std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::Error: return "Fehler";
    case Severity::Warning: return "Hinweis";
    case Severity::Info:
    case Severity::Count_: break;
  }
  return "Info";
}

// A PDF "a.pdf" with the embedded part "b.xml" gives "a.pdf + b.xml (eingebettet)".
std::string file_list(const std::vector<FileEntry>& files) {
  std::string out;
  bool first = true;
  for (const FileEntry& f : files) {
    if (!first) out += " + ";
    first = false;
    out += f.name;
    if (f.source == PartSource::Embedded) out += " (eingebettet)";
  }
  return out;
}

// Names and texts from files and mails may hold control characters; written
// raw, they would reach the terminal as escape sequences. A line break (LF,
// CR or CR LF) or tab inside a value, as in a name wrapped in the XML, keeps
// the report's lines whole as one blank; the other C0 controls, DEL and the
// C1 controls (U+0080 to U+009F) are shown as \xHH or \u00HH.
void append_printable(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and would pass
    // for control characters below 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\t') {
      out += ' ';
    } else if (c == '\r') {
      out += ' ';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c < 0x20 || c == 0x7F) {
      // The high and the low four bits each pick one hex digit: byte 0x1B gives 1 and 11, written
      // as \x1b.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += hex[d >> 4];
      out += hex[d & 15];
    } else {
      // Other multi-byte characters pass through byte by byte: "ä" (C3 A4) does not begin with C2,
      // and "§" (C2 A7) has a second byte above 9F.
      out += static_cast<char>(c);
    }
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  // Only an estimate for reserve: an escaped control byte grows from one byte to four, and the
  // string then grows by itself.
  std::size_t size = 0;
  for (const auto& l : lines) size += l.size() + 1;
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    append_printable(out, lines[i]);
  }
  return out;
}

}  // namespace

// Needs the other members of the Result filled in beforehand; sections whose optional value is
// absent are left out, while missing single values of an invoice show as a dash.
std::string build_report(const Result& result) {
  std::vector<std::string> lines;
  lines.push_back(std::string(kProgramTitle) + " " + std::string(kProgramVersion) + " – Prüfbericht");
  lines.emplace_back();
  lines.push_back("Datei:      " + file_list(result.files));

  if (result.pairNote) lines.push_back("Hinweis:    " + *result.pairNote);

  if (result.email)
    lines.push_back("E-Mail:     " + or_text(result.email->subject, "(ohne Betreff)") + " – von " +
                    or_text(result.email->from, "?"));

  if (const auto& invoice = result.invoice) {
    const PartySummary& seller = invoice->seller;
    lines.push_back("Rechnung:   " + or_text(invoice->number, kDash) + " vom " + or_text(invoice->issueDate, kDash));
    lines.push_back("Steller:    " + or_text(seller.name, kDash) +
                    (seller.vatId ? ", USt-IdNr. " + *seller.vatId : std::string()));
    lines.push_back("Empfänger:  " + or_text(invoice->buyer.name, kDash));
    lines.push_back("Zahlbetrag: " + or_text(invoice->totals.payable, kDash) + " " + or_text(invoice->currency, ""));
    lines.push_back("Format:     " + invoice->format);
  }

  const ConformanceReport& verdict = result.conformance;
  lines.emplace_back();
  lines.push_back("ERGEBNIS:   " + verdict.title);
  lines.push_back(verdict.text);
  lines.emplace_back();
  lines.push_back("Prüfpunkte:");
  for (const ConformanceCheck& c : verdict.checks)
    lines.push_back("  " + std::string(check_marker(c.status)) + " " + c.label + " – " + c.detail);

  // The lines are gathered before the heading is written, because the heading counts only what is
  // listed. Three findings, one of them with the rule "OK", give "Befunde (2):"; if nothing is
  // left, the section is dropped.
  std::vector<std::string> listed;
  for (const Finding& f : result.findings) {
    if (f.rule == "OK") continue;
    listed.push_back("  - [" + std::string(severity_word(f.severity)) + "] " + f.rule +
                     (f.bt ? " (" + *f.bt + ")" : std::string()) + ": " + f.message);
  }
  if (!listed.empty()) {
    lines.emplace_back();
    lines.push_back("Befunde (" + std::to_string(listed.size()) + "):");
    for (auto& l : listed) lines.push_back(std::move(l));
  }

  // An absent list and an empty one are treated alike: no "Regelstand" line is written.
  if (result.ruleSets && !result.ruleSets->empty()) {
    std::string names;
    bool first = true;
    for (const std::string& n : *result.ruleSets) {
      if (!first) names += "; ";
      first = false;
      names += n;
    }
    lines.emplace_back();
    lines.push_back("Regelstand: " + names);
  }

  lines.emplace_back();
  lines.emplace_back(kResultScope);
  return join_lines(lines);
}

std::string results_to_text(const std::vector<Result>& results) {
  // Built once, at the first call. The rule character takes three bytes in UTF-8, so it is
  // appended as a string 40 times; a fill with a single char could not hold it.
  static const std::string separator = [] {
    std::string s = "\n\n";
    for (int i = 0; i < 40; ++i) s += "─";
    return s + "\n\n";
  }();
  std::string out;
  bool first = true;
  for (const Result& r : results) {
    if (!first) out += separator;
    first = false;
    out += r.report;
  }
  return out;
}

std::string errors_to_text(const std::vector<OpenError>& errors) {
  std::string out;
  for (const OpenError& e : errors) {
    // The line feed is added outside append_printable, which would turn it into a blank. As a
    // report has no line feed at its end, this one also separates the first error from the last
    // report.
    out += "\nFehler: ";
    append_printable(out, e.path + " – " + e.message);
  }
  return out;
}

std::string response_to_text(const CheckResponse& response) {
  return results_to_text(response.results) + errors_to_text(response.errors);
}

}  // namespace lr
