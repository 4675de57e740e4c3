#pragma once
// Comparison of an invoice's values with the visible text of its PDF: which
// values stand in the page texts, value by value, and an overall verdict.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/invoice.h"

namespace lr {

enum class MatchStatus : std::uint8_t { Found, Partial, Missing, Conflict, Count_ };
std::string_view to_text(MatchStatus s);  // "found", "partial", "missing", "conflict"

struct CompareItem {
  std::string bt;        // business term, "BT-1"
  std::string label;     // German label
  std::string xmlValue;  // the invoice value, trimmed
  MatchStatus status = MatchStatus::Missing;
  std::optional<std::uint32_t> page;  // from 1; absent when missing
  std::optional<std::string> matched;
  bool important = false;  // weighs in the verdict
  std::string group;       // "Kopfdaten", "Parteien", "Beträge", "Zahlung", "Positionen"
};

// NotCompared: the invoice held none of the compared values, so nothing can
// be said about the PDF's text.
enum class CompareVerdict : std::uint8_t { Match, Partial, Mismatch, NotCompared, Count_ };
std::string_view to_text(CompareVerdict v);  // "match", "partial", "mismatch", "not_compared"

struct CompareResult {
  std::vector<CompareItem> items;
  std::uint32_t found = 0;
  std::uint32_t total = 0;
  std::uint32_t importantMissing = 0;
  CompareVerdict verdict = CompareVerdict::NotCompared;
};

// Searches the invoice's values in the page texts (first page first). Never fails.
CompareResult compare_invoice_with_pdf(const Invoice& invoice, const std::vector<std::string>& pages);

// Sorted keys; page and matched are null when absent.
nlohmann::json to_json(const CompareItem& item);
nlohmann::json to_json(const CompareResult& result);

}  // namespace lr
