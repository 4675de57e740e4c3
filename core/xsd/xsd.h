#pragma once
// XML Schema check of an invoice against the carried UBL 2.1 and UN/CEFACT
// CII D16B schemas. Schema sets are compiled once per process from the
// embedded texts; validation errors become German findings of the layer
// "XML-Schema (XSD)".

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/lib/expected.h"
#include "core/finding/finding.h"

namespace lr {

enum class SchemaKind : int { UblInvoice = 0, UblCreditNote = 1, Cii = 2, Count_ };

inline constexpr std::string_view kSchemaBase = "tivr-xsd://";

std::string_view schema_kind_name(SchemaKind kind);   // "UBL 2.1 Invoice", ...
std::string_view schema_entry_path(SchemaKind kind);  // "ubl/maindoc/UBL-Invoice-2.1.xsd", ...

// The text of a carried schema file, chosen by the location's last path
// segment alone (after "/" or "\"); anything else is refused with
// "Schema nicht eingebettet: {location}". With `trimmed` ("invoice",
// "creditnote"), the text of that trimmed set.
Expected<std::string_view> resolve_embedded_schema(std::string_view location, std::string_view trimmed = {});

// One compiled schema set per kind, built on first use and then kept for the
// life of the process. `mutex` must be held while the set is used.
struct SchemaSetSlot {
  std::mutex mutex;
  void* schema = nullptr;            // the validator's compiled set (xmlSchemaPtr)
  std::optional<std::string> error;  // "Schema {} konnte nicht geladen werden: {}"
};
SchemaSetSlot& schema_set(SchemaKind kind);
// The UBL set trimmed to what the kind's root reaches (compiles in about two
// thirds of the time); the whole set for a kind without one. It judges alike
// every document for which needs_whole_schema_set is false.
SchemaSetSlot& trimmed_schema_set(SchemaKind kind);
// Extension content (a wildcard reaches any declaration) and xsi attributes
// (xsi:type names any type) need the whole set. Decided on the text:
// namespace declarations written with character references count as xsi.
bool needs_whole_schema_set(std::string_view xml);

// Outcome of the schema check of one invoice text.
struct XsdCheck {
  std::optional<std::string> xsd;  // kind name of the set used
  std::uint64_t xsdErrors = 0;     // every counted error
  Findings findings;
};

XsdCheck run_xsd_check(std::string_view xml);
// The same with the set chosen by the caller: tests compare the two.
enum class SchemaSetChoice { Fitting, Whole, Trimmed };
XsdCheck run_xsd_check(std::string_view xml, SchemaSetChoice choice);

// Turns validator errors into findings: follow-up suppression, counting and
// the listing limit. Fed in document order, then closed once.
class SchemaErrorTally {
 public:
  static constexpr std::uint64_t kListed = 50;

  // `message` is "[code] detail", or a plain text without a code.
  void add(std::string_view message, std::optional<std::string_view> location);
  void close();

  std::uint64_t counted() const { return counted_; }
  Findings& findings() { return findings_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  bool suppressed(std::string_view location) const;

  std::uint64_t counted_ = 0;
  Findings findings_;
  std::unordered_set<std::string, Hash, std::equal_to<>> seen_;
};

// German wording of one validator error: (rule id, message).
std::pair<std::string, std::string> translate_schema_error(std::string_view message);

}  // namespace lr
