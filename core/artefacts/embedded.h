#pragma once
// The official texts carried inside the program: Schematron rule sets and XML
// schemas, compiled in from the artefact folder at build time. Paths are
// relative to that folder, e.g. "xsd/cii/CrossIndustryInvoice_100pD16B.xsd".

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lr {

struct EmbeddedArtefact {
  std::string_view path;
  std::string_view bytes;
};

// Every carried file.
std::span<const EmbeddedArtefact> embedded_files();
std::optional<std::string_view> embedded_file(std::string_view path);

// Derived at build time from the carried UBL schemas, per document root
// ("invoice/…", "creditnote/…"): only the components that root reaches, without
// comments, annotations and whitespace between elements. They judge a document
// that uses no extension content and no xsi attribute exactly as the whole set.
std::span<const EmbeddedArtefact> trimmed_schema_files();
// What element names beneath which a document needs the whole set hold: the
// extension content, whose lax wildcard admits any global declaration. The
// trimming keeps the wildcards beneath such elements; a document whose text
// holds one of the words is checked against the whole set.
inline constexpr std::array<std::string_view, 2> kWholeSetElementWords{"UBLExtension", "ExtensionContent"};

// Schematron text of a rule-set key ("en16931-ubl", "en16931-cii",
// "xrechnung-ubl", "xrechnung-cii"); exact, case-sensitive key.
std::optional<std::string_view> rule_set_text(std::string_view key);
// The variables file that the XRechnung texts include as "../common.sch".
std::string_view rule_set_include_text();

// Versions read from the carried texts themselves.
struct EmbeddedVersions {
  std::string en16931;              // EN 16931 validation artefacts, e.g. "1.3.16"
  std::string xrechnungSchematron;  // build of the XRechnung Schematron
  std::string xrechnung;            // XRechnung release the build targets
};
const EmbeddedVersions& embedded_versions();

// Name shown in an official run's rule-set list: the XRechnung row for keys
// beginning with "xrechnung", the EN 16931 row for every other key.
const std::string& rule_set_display_name(std::string_view key);

}  // namespace lr
