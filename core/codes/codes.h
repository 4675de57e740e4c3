#pragma once
// Fixed vocabularies: German names of invoice codes, business-term labels,
// currency and country lists. Look-ups compare byte for byte.

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lr {

std::optional<std::string_view> type_code_name(std::string_view code);
std::optional<std::string_view> payment_means_name(std::string_view code);
std::optional<std::string_view> vat_category_name(std::string_view code);
std::optional<std::string_view> unit_name(std::string_view code);
std::optional<std::string_view> eas_scheme_name(std::string_view code);
// Empty for identifiers without a label (also "BG-" ids and any other text).
std::string_view bt_label(std::string_view bt);

bool is_currency_code(std::string_view code);
bool is_country_code(std::string_view code);
std::optional<std::string_view> country_name(std::string_view code);

// The name tables for the user interface ("typeCodes", "paymentMeans", ...).
nlohmann::json code_lists_json();

}  // namespace lr
