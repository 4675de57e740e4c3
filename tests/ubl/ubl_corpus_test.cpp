/*
 * Runs the reading chain on XML files from disk: bytes are decoded to text, parsed, filtered by
 * root element and passed to parse_invoice. The corpus walk checks general properties of the UBL
 * files it finds, while the golden test compares the full JSON of two chosen files with stored
 * results. Both look for their input under LR_CORPUS_DIR.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/invoice/parse_invoice.h"
#include "core/model/invoice_json.h"
#include "core/xml/decode.h"
#include "core/xml/tree.h"
#include "tests/support/support.h"

namespace lr {
namespace {

using lr::test::slurp;

namespace fs = std::filesystem;

// Name and namespace must match as a pair, so an Invoice root in the CreditNote-2 namespace is
// refused.
bool is_ubl_root(const xml::Document& doc) {
  const xml::NodeId root = doc.document_element();
  if (root == xml::kNoNode) return false;
  const auto ns = doc.namespace_uri(root);
  return (doc.local_name(root) == "Invoice" && ns == "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2") ||
         (doc.local_name(root) == "CreditNote" && ns == "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2");
}

// Sub-lines sit below a line element, so their paths contain the same piece and count as inside
// too.
bool inside_line(const std::string& path) {
  return path.find("/cac:InvoiceLine") != std::string::npos || path.find("/cac:CreditNoteLine") != std::string::npos;
}

TEST(UblCorpus, EveryUblInvoiceReads) {
  std::size_t read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(LR_CORPUS_DIR)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
    auto text = xml::decode_xml_bytes(slurp(entry.path()));
    // Undecodable or unparsable files and other formats are skipped without failing; the count at
    // the end catches a walk that skipped too much.
    if (!text) continue;
    auto doc = xml::parse_xml_no_dtd(*text);
    if (!doc || !is_ubl_root(*doc)) continue;
    const std::string name = fs::relative(entry.path(), LR_CORPUS_DIR).string();
    auto inv = parse_invoice(*text);
    ASSERT_TRUE(inv.has_value()) << name << ": " << inv.error();
    EXPECT_EQ(lr::to_text(inv->format.syntax), "UBL") << name;
    // Fields inside lines carry their position, header fields none.
    for (const auto& f : inv->fields) {
      ASSERT_EQ(f.context.has_value(), inside_line(f.path)) << name << " " << f.bt << " " << f.path;
    }
    EXPECT_FALSE(to_json(*inv).dump().empty());
    ++read;
  }
  EXPECT_GT(read, 250u) << "corpus not found under " << LR_CORPUS_DIR;
}

// Golden JSON of whole invoices, checked by hand once. LR_UPDATE_GOLDEN=1 rewrites them.
TEST(UblCorpus, GoldenJson) {
  struct Case {
    const char* corpus_file;
    const char* golden;
  };
  const Case cases[] = {
      {"xrechnung-testsuite/business-cases/standard/01.14a-INVOICE_ubl.xml", "xrechnung-01.14a-invoice.json"},
      {"en16931/ubl/examples/ubl-tc434-creditnote1.xml", "en16931-creditnote1.json"},
  };
  for (const auto& c : cases) {
    auto text = xml::decode_xml_bytes(slurp(fs::path(LR_CORPUS_DIR) / c.corpus_file));
    ASSERT_TRUE(text.has_value()) << c.corpus_file;
    auto inv = parse_invoice(*text);
    ASSERT_TRUE(inv.has_value()) << c.corpus_file << ": " << inv.error();
    // The added newline must also stand at the end of the golden files.
    const std::string actual = to_json(*inv).dump(2) + "\n";
    test::expect_golden(actual, fs::path(LR_SOURCE_DIR) / "tests/ubl/golden" / c.golden, c.corpus_file);
  }
}

}  // namespace
}  // namespace lr
