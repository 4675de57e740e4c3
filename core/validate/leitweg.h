#pragma once
// Identifier checks shared by the own rules, the document layer and the PDF
// checks: Leitweg-ID form and check digits, IBAN checksum, ASCII case folding.

#include "core/lib/text.h"  // ascii_eq_ignore_case
#include <string_view>

#include "core/finding/finding.h"

namespace lr {

// Layer and hint that every finding of check_leitweg_id carries.
struct LeitwegContext {
  Layer layer = Layer::LeitwegId;
  std::string_view hint =
      "Leitweg-ID nach KoSIT-Formatspezifikation: Grobadressierung (2–12 Ziffern), optional "
      "Feinadressierung (bis 30 Buchstaben/Ziffern), Prüfziffer (2 Ziffern, ISO/IEC 7064 MOD "
      "97-10). Bitte beim Rechnungsempfänger bzw. in dessen Bestellung prüfen.";
};

// Appends at most one warning (LEITWEG-FORMAT or LEITWEG-PRÜFZIFFER) for `value`.
void check_leitweg_id(const LeitwegContext& ctx, Findings& out, std::string_view bt, std::string_view label,
                      std::string_view value);
// Outline only: 2 or 3 hyphen-separated parts, a first part of at least two
// digits and an all-digit (possibly empty) last part.
bool looks_like_leitweg_id(std::string_view value);
// ISO/IEC 7064 MOD 97-10 remainder; letters count 10..35 in either case,
// any other non-digit counts 0.
int leitweg_mod97(std::string_view text);

// IBAN checksum (ISO 13616): white space removed, upper-cased, 15 to 34 ASCII
// letters and digits, two letters and two digits first, remainder 1 mod 97.
bool is_valid_iban(std::string_view text);

}  // namespace lr
