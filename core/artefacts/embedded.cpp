/*
 * Looks up texts compiled into the program and reads version strings out of them. Lookups go from
 * a rule-set key through a fixed path table to a scan of the carried files, and hand back views
 * into static data, so no text is copied. Versions are parsed from those same texts on first use
 * and cached, and the display names are then built from them and cached too.
 */
#include "core/artefacts/embedded.h"

#include <array>

namespace lr {
namespace artefacts_detail {
// Each count is separate because the generated table holds one blank placeholder row when no file
// was given, while its count is then 0.
extern const EmbeddedArtefact kFiles[];
extern const std::size_t kFileCount;
extern const EmbeddedArtefact kTrimmedFiles[];
extern const std::size_t kTrimmedFileCount;
}  // namespace artefacts_detail

namespace {

struct RuleSetPath {
  std::string_view key;
  std::string_view path;
};

constexpr std::array<RuleSetPath, 4> kRuleSets{{
    {"en16931-ubl", "schematron/en16931/EN16931-UBL-validation.sch"},
    {"en16931-cii", "schematron/en16931/EN16931-CII-validation.sch"},
    {"xrechnung-ubl", "schematron/xrechnung/ubl/XRechnung-UBL-validation.sch"},
    {"xrechnung-cii", "schematron/xrechnung/cii/XRechnung-CII-validation.sch"},
}};

bool version_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_';
}

// The version token right after `marker` within `text`; empty when absent.
std::string token_after(std::string_view text, std::string_view marker) {
  // Case-sensitive, and the first match wins. With marker "Version ", the text "Version
  // 2.5.1-SNAPSHOT - X" yields "2.5.1-SNAPSHOT": the space ends the token, the hyphen does not.
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return {};
  auto p = at + marker.size();
  auto e = p;
  while (e < text.size() && version_char(text[e])) ++e;
  return std::string(text.substr(p, e - p));
}

std::string_view title_of(std::string_view text) {
  const auto open = text.find("<title>");
  if (open == std::string_view::npos) return {};
  // 7 is the length of "<title>". The result points into `text`, so it lives only as long as those
  // bytes.
  const auto start = open + 7;
  const auto close = text.find("</title>", start);
  if (close == std::string_view::npos) return {};
  return text.substr(start, close - start);
}

}  // namespace

std::span<const EmbeddedArtefact> embedded_files() { return {artefacts_detail::kFiles, artefacts_detail::kFileCount}; }

std::span<const EmbeddedArtefact> trimmed_schema_files() {
  return {artefacts_detail::kTrimmedFiles, artefacts_detail::kTrimmedFileCount};
}

std::optional<std::string_view> embedded_file(std::string_view path) {
  for (const auto& f : embedded_files())
    if (f.path == path) return f.bytes;
  return std::nullopt;
}

std::optional<std::string_view> rule_set_text(std::string_view key) {
  for (const auto& r : kRuleSets)
    if (r.key == key) return embedded_file(r.path);
  return std::nullopt;
}

std::string_view rule_set_include_text() {
  return embedded_file("schematron/xrechnung/common.sch").value_or(std::string_view{});
}

const EmbeddedVersions& embedded_versions() {
  static const EmbeddedVersions v = [] {
    EmbeddedVersions r;
    // The EN 16931 texts state their version in the comment before the schema
    // element; their title carries none.
    const auto en = rule_set_text("en16931-ubl").value_or(std::string_view{});
    // Cutting at the schema element keeps the search within the leading comment. Without that
    // element, find gives npos and substr keeps the whole text.
    r.en16931 = token_after(en.substr(0, en.find("<schema")), "Schematron version ");
    // "Schematron Version 2.5.1-SNAPSHOT - XRechnung 3.0.2 compatible - UBL ..."
    const auto title = title_of(rule_set_text("xrechnung-ubl").value_or(std::string_view{}));
    r.xrechnungSchematron = token_after(title, "Version ");
    r.xrechnung = token_after(title, "XRechnung ");
    return r;
  }();
  return v;
}

const std::string& rule_set_display_name(std::string_view key) {
  // Both names are built on the first call, whichever key is asked for.
  static const std::string en = "EN 16931 Validation Artefacts " + embedded_versions().en16931 + " (CEN/TC 434)";
  static const std::string xr = "XRechnung-Schematron " + embedded_versions().xrechnungSchematron + " für XRechnung " +
                                embedded_versions().xrechnung + " (KoSIT)";
  return key.starts_with("xrechnung") ? xr : en;
}

}  // namespace lr
