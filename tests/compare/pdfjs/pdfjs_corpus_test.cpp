// The comparison on the page texts that pdf.js takes out of the corpus PDFs
// exactly as the window does (page-texts.mjs beside this file writes them).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/compare/compare.h"
#include "core/compare/match.h"
#include "core/invoice/parse_invoice.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "tests/compare/embedded_invoice.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace lr {
namespace {

// Path below the corpus -> page texts, or the error of pdf.js.
const nlohmann::json& all_page_texts() {
  // Read once, on the first call, and shared by the tests. An unset variable or absent file gives
  // a null value, and malformed JSON a discarded one because exceptions are off; neither is an
  // object, so callers need just the one is_object() check.
  static const nlohmann::json texts = [] {
    const char* file = std::getenv("LR_PDFJS_PAGE_TEXTS");
    if (!file || !fs::exists(file)) return nlohmann::json();
    return nlohmann::json::parse(test::slurp(file), nullptr, false);
  }();
  return texts;
}

// Empty when the texts were not loaded, when the path is no key, or when the entry is not an
// array, which is how an error of pdf.js shows. The contains() test has to come before all[rel]:
// on a const JSON object, operator[] with an absent key is undefined.
std::optional<std::vector<std::string>> page_texts(const std::string& rel) {
  const auto& all = all_page_texts();
  if (!all.is_object() || !all.contains(rel) || !all[rel].is_array()) return std::nullopt;
  return all[rel].get<std::vector<std::string>>();
}

std::optional<Invoice> embedded_invoice(const std::string& rel) { return test::embedded_invoice(test::corpus(rel)); }

// Paths are relative to the corpus and use forward slashes on every platform, so they equal the
// keys of the JSON file and the paths in the tables below. The extension is compared exactly, in
// lower case.
std::vector<std::string> corpus_pdfs() {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(test::corpus("")))
    if (e.is_regular_file() && e.path().extension() == ".pdf")
      out.push_back(fs::relative(e.path(), test::corpus("")).generic_string());
  // Directory iteration has no defined order; sorting keeps the printed report comparable between
  // runs.
  std::sort(out.begin(), out.end());
  return out;
}

// Both slashes belong to the search: without the leading one a folder named "incorrect" would
// match too.
bool in_correct_folder(const std::string& rel) { return rel.find("/correct/") != std::string::npos; }

// One line per file: the verdict and every item that was not found (* marks
// the important ones).
std::string summary(const CompareResult& r) {
  std::string s(to_text(r.verdict));
  for (const auto& it : r.items) {
    if (it.status == MatchStatus::Found) continue;
    std::string value = it.xmlValue;
    // Values may span several lines, such as an address; the blanks keep the report at one line
    // per file.
    std::replace(value.begin(), value.end(), '\n', ' ');
    s += " | " + it.bt + (it.important ? "*" : "") + " " + value + " " + std::string(to_text(it.status));
  }
  return s;
}

// Guards the tests below: a missing text file or a PDF that pdf.js could not read shows up here
// with its reason.
TEST(ComparePdfjs, EveryCorpusPdfHasPageTexts) {
  ASSERT_TRUE(all_page_texts().is_object()) << "LR_PDFJS_PAGE_TEXTS names no page texts of page-texts.mjs";
  const auto pdfs = corpus_pdfs();
  // An empty or wrong corpus folder would let the loop pass without checking a single file.
  ASSERT_GT(pdfs.size(), 50u);
  for (const auto& rel : pdfs) {
    const auto pages = page_texts(rel);
    // On failure the stored entry is printed, which holds the error of pdf.js, or null if the path
    // is no key. value() throws on anything but an object, so it relies on the first assertion.
    ASSERT_TRUE(pages) << rel << ": " << all_page_texts().value(rel, nlohmann::json()).dump();
    EXPECT_FALSE(pages->empty()) << rel;
  }
}

// The value must be spelled just as the item holds it: "19.00" does not find "19". With several
// equal items the first one wins. The pointer leads into r.items, so r has to outlive it.
const CompareItem* find_item(const CompareResult& r, std::string_view bt, std::string_view value) {
  for (const auto& it : r.items)
    if (it.bt == bt && it.xmlValue == value) return &it;
  return nullptr;
}

// False alarms on correct files: the item's status and the verdict that must
// not appear, and the verdict that must follow.
struct FalseAlarm {
  const char* file;
  const char* bt;
  const char* value;
  MatchStatus not_status;
  CompareVerdict not_verdict;
  CompareVerdict verdict;
  // Used in the failure message alone; no check depends on it.
  const char* printed;
} const FALSE_ALARMS[] = {
    // "1   Kfz-   67,22": the hyphen ends the word "Kfz-" of the line above.
    {"zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/"
     "zugferd_2p1_EN16931_Kraftfahrversicherung_Bruttopreise.pdf",
     "BT-146", "67.2244", MatchStatus::Conflict, CompareVerdict::Partial, CompareVerdict::Match, "kfz- 67,22"},
};

TEST(ComparePdfjs, FalseAlarmsOnCorrectFiles) {
  for (const auto& c : FALSE_ALARMS) {
    SCOPED_TRACE(c.file);
    const auto pages = page_texts(c.file);
    ASSERT_TRUE(pages);
    auto inv = embedded_invoice(c.file);
    ASSERT_TRUE(inv);
    const CompareResult r = compare_invoice_with_pdf(*inv, *pages);
    // The item must exist at all; otherwise a renamed BT or changed value would look like a cured
    // alarm, and the next lines would read through a null pointer.
    const CompareItem* it = find_item(r, c.bt, c.value);
    ASSERT_TRUE(it) << c.bt << " " << c.value;
    EXPECT_NE(it->status, c.not_status) << c.bt << " " << c.value << " printed as \"" << c.printed << "\"";
    EXPECT_NE(r.verdict, c.not_verdict) << summary(r);
    EXPECT_EQ(r.verdict, c.verdict) << summary(r);
  }
}

// Amounts next to a word with a hyphen in pdf.js's real texts: no sign.
struct PrintedSign {
  const char* file;
  // Counted as a reader counts, so the test subtracts 1 for the index.
  std::size_t page;    // from 1
  const char* around;  // in the page's spaced form
  // Its first occurrence inside `around` is taken: in "vke/geb: 1 zu- und abschläge:" the "1" at
  // byte 9.
  const char* amount;  // its spelling inside `around`
} const UNSIGNED_AMOUNTS[] = {
    {"zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/"
     "zugferd_2p1_EN16931_Kraftfahrversicherung_Bruttopreise.pdf",
     1, "1 kfz- 67,22 1 stk", "67,22"},
    // A pack size on the line before the heading "Zu- und Abschläge".
    {"zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Rechnungskorrektur.pdf", 2,
     "vke/geb: 1 zu- und abschläge:", "1"},
};

TEST(ComparePdfjs, HyphenatedWordsGiveNoSign) {
  for (const auto& c : UNSIGNED_AMOUNTS) {
    SCOPED_TRACE(c.file);
    const auto pages = page_texts(c.file);
    ASSERT_TRUE(pages);
    // Checked before the index is used, since operator[] on a vector does not check its range.
    ASSERT_LE(c.page, pages->size());
    const std::string spaced = make_page_text((*pages)[c.page - 1]).spaced;
    const std::size_t at = spaced.find(c.around);
    ASSERT_NE(at, std::string::npos) << c.around << " not in: " << spaced;
    // The amount is located through its surroundings because a short one such as "1" can occur
    // many times on the page. Both offsets count bytes, and the end is one past the last byte:
    // "67,22" starts 7 bytes into "1 kfz- 67,22 1 stk" and ends at 12.
    const std::size_t start = at + std::string_view(c.around).find(c.amount);
    EXPECT_FALSE(printed_negative(spaced, start, start + std::string_view(c.amount).size())) << c.around;
  }
}

// Correct files whose PDF really differs from their XML, or prints a value in
// a form the comparison does not take for it; every other correct file with
// invoice data agrees ("match").
struct KnownVerdict {
  const char* file;
  CompareVerdict verdict;
  // Together with `value` it picks the item, whose own status is checked besides the verdict.
  const char* bt;  // an item that decides it
  const char* value;
  MatchStatus status;
  const char* why;
} const KNOWN_VERDICTS[] = {
    {"zugferd/ZUGFeRDv1/correct/4s4u/additional-data-sample-1.pdf", CompareVerdict::Partial, "BT-119", "19.00",
     MatchStatus::Missing, "the rates stand as 19,0 and 7,0 in a column \"MwSt-%\", without a percent sign"},
    {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_BASIC_Rechnungskorrektur.pdf", CompareVerdict::Partial, "BT-119",
     "19.00", MatchStatus::Missing,
     "rates without a percent sign; the buyer's name in the XML carries GLN and customer number in another order"},
    {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Haftpflichtversicherung_Versicherungssteuer.pdf",
     CompareVerdict::Partial, "BT-1", "01.234.567.8-2014-1", MatchStatus::Missing,
     "the PDF prints the number 01.234.567.8 only"},
    {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_SEPA_Prenotification.pdf", CompareVerdict::Partial,
     "BT-110", "56.87", MatchStatus::Missing,
     "the PDF prints the two VAT amounts, not their sum; its delivery date is 05.03.2014, the XML's 2013-03-05"},
    {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_EXTENDED_Warenrechnung.pdf", CompareVerdict::Partial, "BT-119",
     "19.00", MatchStatus::Missing, "the rates stand as 19,0 and 7,0 without a percent sign"},
    {"zugferd/ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20140703_502.pdf",
     CompareVerdict::Mismatch, "BT-131", "171.20", MatchStatus::Missing,
     "the XML's line amounts include VAT (171.20 = 160.00 + 7 %), the PDF prints 160,00; BIC COBADEFXXX against "
     "COBADEFFXXX"},
    {"zugferd/ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20151008_504.pdf",
     CompareVerdict::Partial, "BT-2", "2014-10-08", MatchStatus::Missing,
     "the PDF is dated 08.10.2015, the XML 2014-10-08; the tax number 22/815/0815/4 is not printed"},
    {"zugferd/ZUGFeRDv1/correct/Mustangproject/MustangGnuaccountingBeispielRE-20170509_505.pdf",
     CompareVerdict::Partial, "BT-32", "22/815/0815/4", MatchStatus::Missing, "the seller's tax number is not printed"},
    {"zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/BASIC_WL/zugferd_2p1_BASIC-WL_Einfach.pdf", CompareVerdict::Partial,
     "BT-119", "5.50", MatchStatus::Missing,
     "the rates stand as 20 and 5,5 without a percent sign; buyer's VAT id and IBAN start with DE, in the XML "
     "with FR"},
};

// Works in both directions: a file outside the table must agree, and a file in it must still give
// its listed verdict and item status. If the comparison learns to accept such a printed form, the
// entry fails and has to be updated or removed.
TEST(ComparePdfjs, VerdictsOfCorrectFiles) {
  int compared = 0;
  for (const auto& rel : corpus_pdfs()) {
    if (!in_correct_folder(rel)) continue;
    SCOPED_TRACE(rel);
    const auto pages = page_texts(rel);
    ASSERT_TRUE(pages);
    auto inv = embedded_invoice(rel);
    // A PDF without readable invoice data has nothing to compare; it is reported but does not add
    // to the count.
    if (!inv) {
      std::cout << rel << ": no invoice data\n";
      continue;
    }
    ++compared;
    const CompareResult r = compare_invoice_with_pdf(*inv, *pages);
    std::cout << rel << ": " << summary(r) << "\n";
    // The paths are compared whole, so an entry has to repeat folder and file name exactly, with
    // forward slashes.
    const auto known = std::find_if(std::begin(KNOWN_VERDICTS), std::end(KNOWN_VERDICTS),
                                    [&](const KnownVerdict& k) { return rel == k.file; });
    if (known == std::end(KNOWN_VERDICTS)) {
      EXPECT_EQ(r.verdict, CompareVerdict::Match) << summary(r);
      continue;
    }
    EXPECT_EQ(r.verdict, known->verdict) << known->why << "\n" << summary(r);
    const CompareItem* it = find_item(r, known->bt, known->value);
    ASSERT_TRUE(it) << known->bt << " " << known->value;
    EXPECT_EQ(it->status, known->status) << known->why;
  }
  // Without this floor the test would still pass if most files were skipped above for lack of
  // invoice data.
  EXPECT_GT(compared, 45);
}

}  // namespace
}  // namespace lr
