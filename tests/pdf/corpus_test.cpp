// Every real hybrid PDF of the shared corpus is read, checked and has its
// invoice XML chosen where one is embedded.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/invoice/parse_invoice.h"
#include "core/xml/sniff.h"
#include "core/pdf/container.h"
#include "core/pdf/read_pdf.h"
#include "core/xml/decode.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace lr {
namespace {

using lr::test::slurp;

TEST(PdfCorpus, EveryHybridIsReadAndItsXmlChosen) {
  fs::path root = fs::path(LR_CORPUS_DIR) / "zugferd";
  ASSERT_TRUE(fs::exists(root));
  int pdfs = 0, chosen = 0, parsed = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".pdf") continue;
    ++pdfs;
    SCOPED_TRACE(e.path().string());
    auto info = read_pdf(slurp(e.path()));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->pdfaChecks.size(), 9u);
    bool any_invoice = false;
    for (const auto& f : info->attachments) any_invoice |= sniff_xml_kind(f.content).has_value();
    EXPECT_EQ(info->invoiceAttachment.has_value(), any_invoice);
    if (info->invoiceAttachment) {
      ++chosen;
      const EmbeddedFile& a = info->attachments[*info->invoiceAttachment];
      EXPECT_TRUE(a.isInvoiceXml);
      EXPECT_EQ(a.sha256.size(), 64u);
      // The chosen file is what the invoice reading gets.
      auto text = xml::decode_xml_bytes(a.content);
      ASSERT_TRUE(text) << text.error();
      auto invoice = parse_invoice(*text);
      if (invoice) {
        ++parsed;
      } else {
        EXPECT_FALSE(invoice.error().empty());
      }
    }
    auto findings = container_findings(*info, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(findings.empty() || findings.front().rule != "HYB-01", info->invoiceAttachment.has_value());
  }
  EXPECT_GT(pdfs, 50);
  EXPECT_EQ(chosen, pdfs);
  // Two files of the corpus embed an XML that is broken or of another kind.
  EXPECT_GE(parsed, chosen - 2);
}

}  // namespace
}  // namespace lr
