#pragma once
// Selected PDF/A-3 tests, grouped by clause of ISO 19005-3 into nine groups.
// No complete PDF/A validation: only what a hybrid invoice commonly gets wrong.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/finding/finding.h"
#include "core/pdfobject/object.h"

namespace lr {

struct PdfaCheck {
  std::string id;
  std::string clause;
  std::string label;
  CheckStatus status = CheckStatus::Ok;  // Ok or Fail
  std::string detail;
};

// Always nine groups, in the order struct, xmp, info, color, fonts, active,
// annots, files, images. Never throws.
std::vector<PdfaCheck> check_pdfa(std::string_view bytes, QPDF& doc, const std::optional<std::string>& xmp);

PdfaCheck make_check_group(std::string id, std::string clause, std::string label,
                           const std::vector<std::string>& problems, std::string ok_text);

inline constexpr int kCollectMaxDepth = 32;
inline constexpr std::size_t kCollectMaxEntries = 2000000;

// Appends every direct dictionary (and stream dictionary) reachable from o
// without following references, down to depth kCollectMaxDepth.
void collect_objects(PdfObject o, int depth, std::vector<PdfObject>& out);

// The key's value as text when it is a name; nullopt otherwise.
std::optional<std::string> dict_text(const PdfObject& dict, std::string_view key);

}  // namespace lr
