#pragma once
// Building blocks of the CII reader, shared by its header, settlement and line
// steps. Element names list the D16B name first and the ZUGFeRD 1.0 name after
// a "|" where the two differ.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/access.h"
#include "core/model/invoice.h"

namespace lr {

enum class CiiPartyRole { Seller, Buyer, Payee, TaxRepresentative };
enum class CiiLevel { Document, Line };

// Business terms of an address: line 1, line 2, line 3, city, post code,
// subdivision, country.
using CiiAddressBts = std::array<std::string_view, 7>;
inline constexpr CiiAddressBts kSellerAddressBts{"BT-35", "BT-36", "BT-162", "BT-37", "BT-38", "BT-39", "BT-40"};
inline constexpr CiiAddressBts kBuyerAddressBts{"BT-50", "BT-51", "BT-163", "BT-52", "BT-53", "BT-54", "BT-55"};
inline constexpr CiiAddressBts kTaxRepAddressBts{"BT-64", "BT-65", "BT-164", "BT-66", "BT-67", "BT-68", "BT-69"};
inline constexpr CiiAddressBts kDeliveryAddressBts{"BT-75", "BT-76", "BT-165", "BT-77", "BT-78", "BT-79", "BT-80"};

// Sub-lines nest deeper than this are kept at the top level: every consumer
// of the model (destructor, JSON writer, line walks) recurses over subLines.
inline constexpr std::size_t kMaxCiiSubLineDepth = 32;

// Reformats a date of exactly the shape its format code names (absent = "102":
// 8 digits -> YYYY-MM-DD; "610": 6 digits -> YYYY-MM; "616": 6 digits -> YYYY-Www).
// Any other text comes back as written, so a foreign form is never garbled.
std::string normalize_cii_date(std::string_view text, const Text& code);

// Normalised date of the first element the path reaches; records the text as written.
Text read_cii_date(FieldRecorder& rec, const Document& doc, NodeId node, std::string_view path, std::string_view bt);

Party read_cii_party(const Document& doc, NodeId party, FieldRecorder& rec, CiiPartyRole role);
Address read_cii_address(const Document& doc, NodeId address, FieldRecorder& rec, const CiiAddressBts& bts);

AllowanceCharge read_cii_allowance_charge(const Document& doc, NodeId element, FieldRecorder& rec, CiiLevel level);

void read_cii_settlement(const Document& doc, NodeId settlement, FieldRecorder& rec, Invoice& inv);
void read_cii_lines(const Document& doc, NodeId transaction, FieldRecorder& rec, Invoice& inv);

// Places every line that names a parent under the first line with that id in
// search order (a list's own lines before their sub-lines); a line whose parent
// is unknown or lies too deep stays at the top level.
std::vector<InvoiceLine> nest_cii_lines(std::vector<InvoiceLine> lines, std::vector<std::string>& warnings);

}  // namespace lr
