#pragma once
// Small helpers shared by the own rule groups.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/invoice.h"

namespace lr {

// Fills each "{}" of `pattern` with the next value, in order.
std::string fill_message(std::string_view pattern, std::initializer_list<std::string_view> values);

// A calendar date written year-month-day ("2024-03-01", also "2024-3-1"),
// the whole text consumed; nullopt for anything else or an impossible date.
std::optional<std::chrono::year_month_day> read_date(std::string_view text);
inline std::optional<std::chrono::year_month_day> read_date(const std::string& text) {
  return read_date(std::string_view(text));
}
inline std::optional<std::chrono::year_month_day> read_date(const char* text) {
  return read_date(std::string_view(text));
}
inline std::optional<std::chrono::year_month_day> read_date(const Text& text) {
  return text ? read_date(std::string_view(*text)) : std::nullopt;
}

// A rough plausibility test of an e-mail address (one "@" not at the start,
// a dotted domain, no blank inside, no final dot).
bool is_plausible_email(std::string_view text);

// MINIMUM and BASIC WL carry no complete invoice data.
bool is_reduced_profile(const InvoiceFormat& format);

// Whether the profile's data has a place for the prepaid amount (BT-113):
// every profile but MINIMUM.
bool holds_prepaid_amount(const InvoiceFormat& format);

// Absent, or white space only.
bool is_blank(const Text& text);

// One of the VAT category codes S, Z, E, AE, K, G, O, L, M.
bool is_vat_category(std::string_view code);

}  // namespace lr
