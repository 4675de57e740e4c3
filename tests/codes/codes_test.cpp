/*
 * Pins down the code tables that turn invoice codes into German names and test whether a code
 * exists. Four tests call the look-ups directly and then read the same tables through
 * code_lists_json(), so the two ways in cannot drift apart unnoticed. Name look-ups that share one
 * signature go through the Lookup function pointer, which lets a single loop drive several tables.
 * bt_label() stands apart because it answers an unknown term with empty text instead of an empty
 * optional. No state is shared, so the tests may run in any order.
 */
#include "core/codes/codes.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lr {
namespace {

using Lookup = std::optional<std::string_view> (*)(std::string_view);

// One look-up with its expected result. `table` only labels the failure message, while a `name` of
// std::nullopt means the code must be unknown to that table.
struct NameCase {
  const char* table;
  Lookup lookup;
  std::string_view code;
  std::optional<std::string_view> name;
};

// Rows come in near-miss groups: "380" is found, but " 380", "380 ", "0380" and "38" are not.
// Trimming, padding, case folding or prefix matching added to a look-up would therefore fail here.
// Several codes may share a name, as C62 and H87 both give "Stück".
TEST(CodeNames, LookUpIsExactByteComparison) {
  const NameCase cases[] = {
      {"type", type_code_name, "380", "Rechnung"},
      {"type", type_code_name, "381", "Gutschrift"},
      {"type", type_code_name, "935", "Zollrechnung"},
      {"type", type_code_name, "870", "Zollrechnung"},
      {"type", type_code_name, "553", "Rechnung des Spediteurs"},
      {"type", type_code_name, "623", "Rechnung des Spediteurs"},
      {"type", type_code_name, "82", "Rechnung für Messdienstleistungen"},
      {"type", type_code_name, "999", std::nullopt},
      {"type", type_code_name, " 380", std::nullopt},
      {"type", type_code_name, "380 ", std::nullopt},
      {"type", type_code_name, "0380", std::nullopt},
      {"type", type_code_name, "38", std::nullopt},
      {"type", type_code_name, "", std::nullopt},
      {"payment", payment_means_name, "58", "SEPA-Überweisung"},
      {"payment", payment_means_name, "1", "Nicht definiert"},
      {"payment", payment_means_name, "ZZZ", "Gegenseitig vereinbart"},
      {"payment", payment_means_name, "zzz", std::nullopt},
      {"payment", payment_means_name, "01", std::nullopt},
      {"vat", vat_category_name, "AE", "Umkehrung der Steuerschuldnerschaft (Reverse Charge)"},
      {"vat", vat_category_name, "S", "Umsatzsteuer (Standard)"},
      {"vat", vat_category_name, "M", "Ceuta und Melilla (IPSI)"},
      {"vat", vat_category_name, "ae", std::nullopt},
      {"vat", vat_category_name, "X", std::nullopt},
      {"vat", vat_category_name, "", std::nullopt},
      {"unit", unit_name, "C62", "Stück"},
      {"unit", unit_name, "H87", "Stück"},
      {"unit", unit_name, "EA", "Stück"},
      {"unit", unit_name, "XPC", "Stück"},
      {"unit", unit_name, "PCE", "Stück"},
      {"unit", unit_name, "NAR", "Stück"},
      {"unit", unit_name, "MTK", "m²"},
      {"unit", unit_name, "PK", "Packung"},
      {"unit", unit_name, "1I", "Festpreis"},
      {"unit", unit_name, "c62", std::nullopt},
      {"unit", unit_name, "C6", std::nullopt},
      {"eas", eas_scheme_name, "0204", "Leitweg-ID"},
      {"eas", eas_scheme_name, "EM", "E-Mail"},
      {"eas", eas_scheme_name, "9901", "Dänemark CVR"},
      {"eas", eas_scheme_name, "em", std::nullopt},
      {"eas", eas_scheme_name, "9999", std::nullopt},
      {"eas", eas_scheme_name, "204", std::nullopt},
      {"country", country_name, "DE", "Deutschland"},
      {"country", country_name, "XI", "Nordirland"},
      {"country", country_name, "GL", "Grönland"},
      {"country", country_name, "de", std::nullopt},
      {"country", country_name, "FJ", std::nullopt},  // a valid code without a German name here
  };
  // Comparing the optionals themselves keeps "unknown" apart from "known with an empty name".
  for (const NameCase& c : cases) {
    EXPECT_EQ(c.lookup(c.code), c.name) << c.table << " \"" << c.code << "\"";
  }
}

// Unknown terms must give empty text. The near misses "BT-01", "BT-1 " and "bt-1" show that the
// number is not parsed and the case not folded, and BT-4 shows that gaps within the numbering stay
// gaps.
TEST(CodeNames, BusinessTermLabels) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"BT-1", "Rechnungsnummer"},
      {"BT-10", "Käuferreferenz / Leitweg-ID"},
      {"BT-92", "Abschlag \xE2\x80\x93 Betrag"},  // en dash with a blank on each side
      {"BT-157", "Position \xE2\x80\x93 Standardkennung (z. B. GTIN)"},
      {"BT-162", "Adresszeile 3"},
      {"BT-163", "Käufer \xE2\x80\x93 Adresszeile 3"},
      {"BT-4", ""},
      {"BT-64", ""},
      {"BT-137", ""},
      {"BT-164", ""},
      {"BT-165", ""},
      {"BT-166", ""},
      {"BT-0", ""},
      {"BT-01", ""},
      {"BT-1 ", ""},
      {"bt-1", ""},
      {"BG-25", ""},
      {"", ""},
  };
  for (const auto& [bt, label] : cases) EXPECT_EQ(bt_label(bt), label) << '"' << bt << '"';
}

TEST(CodeNames, CurrencyAndCountryMembership) {
  for (std::string_view code : {"EUR", "CHF", "XAU", "AED", "ZWL", "USN"}) {
    EXPECT_TRUE(is_currency_code(code)) << code;
  }
  for (std::string_view code : {"eur", "EURO", "EU", "", " EUR", "DEM"}) {
    EXPECT_FALSE(is_currency_code(code)) << code;
  }
  // "XI" and "1A" count as country codes here although "XK" and the lower-case "1a" do not, so
  // membership follows the stored list and not a pattern of two characters.
  for (std::string_view code : {"DE", "XI", "1A", "AD", "ZW", "AQ"}) {
    EXPECT_TRUE(is_country_code(code)) << code;
  }
  // "E " and " A" occur in the stored text across an entry boundary ("DE AE").
  for (std::string_view code : {"de", "DEU", "D", "", "E ", " A", "XK", "1a"}) {
    EXPECT_FALSE(is_country_code(code)) << '"' << code << '"';
  }
}

TEST(CodeLists, TablesForTheUserInterface) {
  const nlohmann::json lists = code_lists_json();
  // Exact entry counts: adding or removing a code means changing the number here as well.
  const std::pair<const char*, std::size_t> sizes[] = {
      {"bt", 146},       {"countries", 79}, {"eas", 23},          {"paymentMeans", 16},
      {"typeCodes", 38}, {"units", 52},     {"vatCategories", 9},
  };
  // Equal counts here and the contains() check below together rule out an extra table as well as a
  // missing one.
  ASSERT_EQ(lists.size(), std::size(sizes));
  for (const auto& [key, size] : sizes) {
    // This has to stop the test, because operator[] on a const json object has undefined behaviour
    // for a missing key.
    ASSERT_TRUE(lists.contains(key)) << key;
    EXPECT_EQ(lists[key].size(), size) << key;
  }
  EXPECT_FALSE(lists["bt"].contains("BT-4"));
  EXPECT_FALSE(lists["bt"].contains("BT-165"));
  EXPECT_EQ(lists["units"]["NAR"], "Stück");
  EXPECT_EQ(lists["typeCodes"]["935"], "Zollrechnung");

  // Every entry agrees with its look-up, and every named country is a valid code.
  const std::pair<const char*, Lookup> lookups[] = {
      {"countries", country_name},   {"eas", eas_scheme_name}, {"paymentMeans", payment_means_name},
      {"typeCodes", type_code_name}, {"units", unit_name},     {"vatCategories", vat_category_name},
  };
  // Walks from the exported list back to the look-up, so an entry whose exported name differs from
  // its look-up result is reported with table and code.
  for (const auto& [key, lookup] : lookups) {
    for (const auto& [code, name] : lists[key].items()) {
      EXPECT_EQ(lookup(code), name.get<std::string>()) << key << " " << code;
    }
  }
  // Kept out of the loop above because bt_label() returns plain text and does not fit the Lookup
  // type.
  for (const auto& [code, name] : lists["bt"].items()) EXPECT_EQ(bt_label(code), name.get<std::string>());
  for (const auto& [code, name] : lists["countries"].items()) EXPECT_TRUE(is_country_code(code)) << code;

  // Keys come out in ascending byte order, not in numeric order.
  EXPECT_EQ(lists["bt"].dump().substr(0, 50), R"({"BT-1":"Rechnungsnummer","BT-10":"Käuferreferenz)");
}

}  // namespace
}  // namespace lr
