// Every invoice of the shared corpus, as XML file or embedded in a PDF, goes
// through the reader and the own rules.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/invoice/parse_invoice.h"
#include "core/pdf/read_pdf.h"
#include "core/validate/own_rules.h"
#include "core/xml/decode.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using lr::test::slurp;

namespace fs = std::filesystem;

// The extension is compared as spelled: mixed case such as ".Xml" is not matched.
bool is_xml(const fs::path& p) { return p.extension() == ".xml" || p.extension() == ".XML"; }

// The invoice XML of a corpus file: the file itself or the PDF's chosen attachment.
std::optional<std::string> invoice_text(const fs::path& p) {
  const std::string bytes = slurp(p);
  if (p.extension() == ".pdf") {
    auto info = read_pdf(bytes);
    // An unreadable PDF and one without an invoice attachment are treated alike: the caller gets
    // nothing and moves on.
    if (!info || !info->invoiceAttachment) return std::nullopt;
    // invoiceAttachment is an index into attachments. The embedded bytes take the same decoding
    // step as a plain XML file, so both kinds of source give comparable text.
    auto text = xml::decode_xml_bytes(info->attachments[*info->invoiceAttachment].content);
    return text ? std::optional(std::move(*text)) : std::nullopt;
  }
  auto text = xml::decode_xml_bytes(bytes);
  return text ? std::optional(std::move(*text)) : std::nullopt;
}

// Files that cannot be decoded or are no invoice are skipped without failing, so the counters at
// the end are what proves that real checking took place.
TEST(OwnRulesCorpus, EveryInvoiceIsCheckedAndTestSuiteInvoicesHaveNoErrors) {
  const fs::path root(LR_CORPUS_DIR);
  const fs::path business = root / "xrechnung-testsuite" / "business-cases";
  std::size_t checked = 0, business_checked = 0, zugferd1 = 0;
  std::map<std::string, std::vector<std::string>> business_warnings;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file() || (!is_xml(e.path()) && e.path().extension() != ".pdf")) continue;
    const std::string name = fs::relative(e.path(), root).string();
    auto text = invoice_text(e.path());
    if (!text) continue;
    auto inv = parse_invoice(*text);
    if (!inv) continue;  // test sets and other kinds of XML are no invoice
    const Findings found = check_plausibility(*inv);
    ++checked;
    // Even a flawless invoice yields one entry, the closing OK, so an empty list would mean that
    // the rules did not run to their end.
    ASSERT_FALSE(found.empty()) << name;
    for (const auto& f : found) {
      EXPECT_FALSE(f.rule.empty() || f.message.empty()) << name;
    }
    // Errors are turned into warnings for this format, so none may be left whatever the invoice
    // lacks.
    if (inv->format.syntax == InvoiceSyntax::Zugferd1) {
      ++zugferd1;
      for (const auto& f : found) EXPECT_NE(f.severity, Severity::Error) << name << " " << f.rule;
    }
    // rfind with position 0 matches only at the start of the path, which makes it a prefix test.
    if (e.path().string().rfind(business.string(), 0) == 0) {
      ++business_checked;
      for (const auto& f : found) {
        EXPECT_NE(f.severity, Severity::Error) << name << ": " << f.rule << " " << f.message;
        // Warnings do not fail the test. Grouping them by rule and message lets the output name
        // each one once, with a count and an example file.
        if (f.severity == Severity::Warning) business_warnings[f.rule + " " + f.message].push_back(e.path().filename());
      }
    }
  }
  // Lower bounds, so that a nearly empty corpus or a reader that rejects almost everything does
  // not pass unnoticed.
  EXPECT_GT(checked, 500u) << "corpus not found under " << root;
  EXPECT_GE(business_checked, 40u);
  EXPECT_GT(zugferd1, 0u);
  for (const auto& [w, files] : business_warnings)
    std::cout << "test-suite warning (" << files.size() << "x, e.g. " << files.front() << "): " << w << "\n";
}

}  // namespace
}  // namespace lr
