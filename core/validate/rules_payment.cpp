/*
 * Checks the payment means of an invoice, their account identifiers, and that attachments carry a
 * reference. rules_payment drives the checks and keeps going after a finding. For accounts it
 * calls is_valid_iban, which normalises the text with compact_upper before the checksum, so the
 * caller can pass the identifier as written and quote it unchanged in the message.
 */
#include <string>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/codes/codes.h"
#include "core/lib/text.h"
#include "core/validate/leitweg.h"
#include "core/validate/rule_groups.h"

namespace lr {

namespace {

// White space removed and upper-cased; the plain ASCII path avoids ICU for
// the usual account identifiers.
std::string compact_upper(std::string_view text) {
  // A single non-ASCII byte sends the whole text down the ICU path, where white space and case are
  // judged by code point instead of by byte.
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  std::string out;
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) {
      if (is_ascii_space(c)) continue;
      out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
    }
    return out;
  }
  // Invalid UTF-8 becomes U+FFFD and then fails the letter-and-digit test.
  const icu::UnicodeString src = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString kept;
  // The index moves by one or two UTF-16 units, so char32At does not land inside a surrogate pair.
  for (int32_t i = 0; i < src.length();) {
    const UChar32 c = src.char32At(i);
    i += U16_LENGTH(c);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) kept.append(c);
  }
  // The root locale keeps the result independent of the process locale; Turkish rules would turn
  // "i" into a dotted capital, which fails the A-Z test.
  kept.toUpper(icu::Locale::getRoot());
  kept.toUTF8String(out);
  return out;
}

void push_iban(RuleRun& run, std::string_view iban) {
  std::string msg = "IBAN „";
  msg.append(iban).append("“ ist ungültig (Prüfsumme).");
  push_finding(run.out, Severity::Error, run.xrechnung ? "BR-DE-19" : "IBAN", Layer::Format, "BT-84", std::move(msg));
}

}  // namespace

bool is_valid_iban(std::string_view text) {
  const std::string s = compact_upper(text);
  // The length is taken after white space is gone. The lower bound also guarantees that s[0] to
  // s[3] exist for the test below.
  if (s.size() < 15 || s.size() > 34) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  if (is_ascii_digit(s[0]) || is_ascii_digit(s[1]) || !is_ascii_digit(s[2]) || !is_ascii_digit(s[3])) return false;
  // Checksum modulo 97 over the text with its first four characters moved to the end; (k + 4) %
  // size does the move without a copy. A letter counts as 10 to 35 and so shifts by two digits:
  // with r = 5, "D" (13) gives 513 % 97 = 28. Reducing at each step keeps r within int.
  int r = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char c = s[(k + 4) % s.size()];
    r = is_ascii_digit(c) ? (r * 10 + (c - '0')) % 97 : (r * 100 + (c - 'A' + 10)) % 97;
  }
  return r == 1;
}

void rules_payment(RuleRun& run) {
  const Invoice& inv = run.inv;
  for (const PaymentMeans& pm : inv.payment.means) {
    // An unset code becomes an empty view, which equals none of the codes compared below.
    const std::string_view code = pm.code ? std::string_view(*pm.code) : std::string_view();
    if (!pm.code) {
      push_finding_text(run.out, Severity::Error, "BR-49", Layer::Mandatory, "BT-81", "Zahlungsart-Code fehlt.");
    } else if (!payment_means_name(code)) {
      std::string msg = "Zahlungsart-Code „";
      msg.append(code).append("“ ist ungewöhnlich (UNTDID 4461).");
      push_finding(run.out, Severity::Warning, "BR-CL-16", Layer::CodeLists, "BT-81", std::move(msg));
    }
    if (code == "30" || code == "58") {
      // One transfer with an identifier is enough. An empty transfer list leaves this false and is
      // reported too.
      bool any = false;
      for (const CreditTransfer& t : pm.transfers) any = any || t.iban.has_value();
      if (!any)
        push_finding_text(run.out, Severity::Error, "BR-61", Layer::Mandatory, "BT-84",
                          "Überweisung angegeben, aber keine Kontokennung/IBAN (BT-84).");
    }
    for (const CreditTransfer& t : pm.transfers) {
      if (!t.iban) continue;
      const std::string& id = *t.iban;
      // An account identifier need not be an IBAN, so it is tested when it looks like one or when
      // code 58 demands one: "1234567890" passes with code 30 and is reported with 58. The length
      // test comes first so that id[0] and id[1] exist.
      const bool letter_led = id.size() >= 15 && is_ascii_alpha(id[0]) && is_ascii_alpha(id[1]);
      if ((letter_led || code == "58") && !is_valid_iban(id)) push_iban(run, id);
    }
    // Unlike the transfer accounts above, a bad debited account is a warning, and it is tested
    // whatever the payment code is.
    if (pm.debitedAccount && !is_valid_iban(*pm.debitedAccount)) {
      std::string msg = "Belastete IBAN „";
      msg.append(*pm.debitedAccount).append("“ ist ungültig (Prüfsumme).");
      push_finding(run.out, Severity::Warning, "IBAN", Layer::Format, "BT-91", std::move(msg));
    }
  }
  for (const InvoiceAttachment& a : inv.attachments)
    if (!a.id)
      push_finding_text(run.out, Severity::Error, "BR-52", Layer::Mandatory, "BT-122",
                        "Anlage ohne Referenz (BT-122).");
}

}  // namespace lr
