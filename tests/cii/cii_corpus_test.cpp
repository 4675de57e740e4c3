/*
 * Runs the full path from file to JSON over a corpus of real invoice files: load the bytes, take
 * the XML out of a PDF if needed, decode, parse and serialise. One test sweeps the whole corpus
 * directory for CII documents, the other compares three chosen files with stored JSON. Both depend
 * on the paths LR_CORPUS_DIR and LR_SOURCE_DIR being defined by the build.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/invoice/parse_invoice.h"
#include "core/model/invoice_json.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using lr::test::slurp;

namespace fs = std::filesystem;

// The invoice XML of a corpus file: the file itself, or the one embedded in a PDF.
std::optional<std::string> invoice_text(const fs::path& p) {
  std::string bytes = slurp(p);
  if (p.extension() == ".pdf") {
    // A PDF that cannot be read or holds no invoice yields nullopt, which the sweep skips but the
    // golden test treats as a failure. invoiceAttachment is an index into attachments, not the
    // attachment itself.
    auto info = read_pdf(bytes);
    if (!info || !info->invoiceAttachment) return std::nullopt;
    bytes = std::move(info->attachments[*info->invoiceAttachment].content);
  }
  auto text = xml::decode_xml_bytes(bytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

bool is_cii_root(std::string_view text) {
  auto doc = xml::parse_xml_no_dtd(text);
  if (!doc || doc->document_element() == xml::kNoNode) return false;
  // Comparing the local name keeps the check independent of the namespace prefix. The second name
  // is the root used by ZUGFeRD 1.0.
  auto name = doc->local_name(doc->document_element());
  return name == "CrossIndustryInvoice" || name == "CrossIndustryDocument";
}

TEST(CiiCorpus, EveryCiiInvoiceReads) {
  // Files are counted after passing the checks, so the minimum numbers at the end stop an empty or
  // misplaced corpus from passing silently.
  std::size_t xmls = 0, pdfs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(LR_CORPUS_DIR)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".xml" && ext != ".pdf")) continue;
    auto text = invoice_text(entry.path());
    if (!text || !is_cii_root(*text)) continue;
    const std::string name = fs::relative(entry.path(), LR_CORPUS_DIR).string();
    auto inv = parse_invoice(*text);
    ASSERT_TRUE(inv.has_value()) << name << ": " << inv.error();
    // Fields inside lines carry their position, header fields none.
    for (const auto& f : inv->fields)
      ASSERT_EQ(f.context.has_value(), f.path.find(":IncludedSupplyChainTradeLineItem") != std::string::npos)
          << name << " " << f.bt << " " << f.path;
    // A warning fails the test without ending it, so further files are still checked.
    for (const auto& w : inv->parseWarnings) ADD_FAILURE() << name << ": " << w;
    EXPECT_FALSE(to_json(*inv).dump().empty());
    ++(ext == ".pdf" ? pdfs : xmls);
  }
  EXPECT_GT(xmls, 150u) << "corpus not found under " << LR_CORPUS_DIR;
  EXPECT_GT(pdfs, 30u);
}

// Golden JSON of whole invoices, checked by hand once. LR_UPDATE_GOLDEN=1 rewrites them.
TEST(CiiCorpus, GoldenJson) {
  struct Case {
    const char* corpus_file;
    const char* golden;
  };
  const Case cases[] = {
      {"xrechnung-unit/cii/cii-br-dex-15-test-on-sub-invoice-lines.xml", "xrechnung-sub-lines.json"},
      {"zugferd/ZUGFeRDv1/correct/Intarsys/ZUGFeRD_1p0_COMFORT_Rabatte.pdf", "zugferd1-comfort-rabatte.json"},
      {"zugferd/ZUGFeRDv2/correct/FNFE-factur-x-examples/Facture_FR_MINIMUM.pdf", "factur-x-minimum.json"},
  };
  for (const auto& c : cases) {
    auto text = invoice_text(fs::path(LR_CORPUS_DIR) / c.corpus_file);
    ASSERT_TRUE(text.has_value()) << c.corpus_file;
    auto inv = parse_invoice(*text);
    ASSERT_TRUE(inv.has_value()) << c.corpus_file << ": " << inv.error();
    const std::string actual = to_json(*inv).dump(2) + "\n";
    test::expect_golden(actual, fs::path(LR_SOURCE_DIR) / "tests/cii/golden" / c.golden, c.corpus_file);
  }
}

}  // namespace
}  // namespace lr
