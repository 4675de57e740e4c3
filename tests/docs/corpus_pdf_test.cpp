#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"
#include "tests/support/support.h"

namespace lr {
namespace {

// Every hybrid PDF of the corpus goes the whole road: read, its invoice XML
// chosen, validated with own and official rules, and viewed.
TEST(CorpusPdfs, EveryPdfIsReadCheckedAndViewed) {
  std::vector<std::filesystem::path> pdfs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(test::corpus("zugferd")))
    if (e.is_regular_file() && e.path().extension() == ".pdf") pdfs.push_back(e.path());
  std::sort(pdfs.begin(), pdfs.end());
  ASSERT_GT(pdfs.size(), 50u);

  IdCounter counter;
  std::size_t with_xml = 0, validated = 0;
  for (const auto& path : pdfs) {
    auto errors = load_documents_each(counter, {path}, [&](Document doc) {
      ASSERT_TRUE(doc.pdf) << path;
      ASSERT_TRUE(doc.pdf->info) << path << ": " << doc.pdf->error.value_or("");
      if (doc.pdf->info->invoiceAttachment) {
        ++with_xml;
        EXPECT_TRUE(doc.validation || doc.xmlError) << path;
        if (doc.validation) ++validated;
      }
      const nlohmann::json view = to_json(document_view(doc));
      EXPECT_FALSE(view.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
    });
    EXPECT_TRUE(errors.empty()) << path;
  }
  // Only the plain PDF carries no invoice XML; two embed XML that is not a readable invoice.
  EXPECT_GE(with_xml, pdfs.size() - 1);
  EXPECT_GE(validated, with_xml - 2);
}

}  // namespace
}  // namespace lr
