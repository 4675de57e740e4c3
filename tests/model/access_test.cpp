/*
 * Parses small XML invoices and checks how elements are found by local name, how their texts are
 * read and trimmed, and how read values are recorded together with their element paths. parse()
 * yields a document and its root; the finders turn a start node and a step or path into node ids,
 * which the readers take along with the same document. Within a test the recorder gathers entries
 * in call order, so the checks by index depend on the order of the reads before them.
 */
#include <gtest/gtest.h>

#include "core/model/access.h"

using namespace lr;

namespace {

struct Parsed {
  xml::Document doc;
  NodeId root;
};

// The text must be well-formed: the check reports a parse error but does not leave the function,
// and the result is dereferenced right after it.
Parsed parse(const std::string& text) {
  auto r = xml::parse_xml_no_dtd(text);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  // The root id is taken before the document is moved out of the result.
  NodeId root = r->document_element();
  return {std::move(*r), root};
}

// Holds the edge cases the tests rely on: a blank Note, an empty one and one split by a comment, a
// name ending in a no-break space, a blank schemeID, and two TaxTotals of which the first has no
// amount.
const char* kUbl = R"(<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
 <cbc:ID>R-1</cbc:ID>
 <cbc:Note>   </cbc:Note><cbc:Note/>
 <cbc:Note>12<!-- c -->34</cbc:Note>
 <cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name> ACME&#xA0;</cbc:Name></cac:PartyName>
   <cbc:EndpointID schemeID="  ">x@y.de</cbc:EndpointID>
   <cac:PartyIdentification><cbc:ID schemeID="0088">4000001</cbc:ID></cac:PartyIdentification>
 </cac:Party></cac:AccountingSupplierParty>
 <cac:InvoiceLine><cbc:ID>1</cbc:ID></cac:InvoiceLine>
 <cac:InvoiceLine><cbc:ID>2</cbc:ID></cac:InvoiceLine>
 <cac:InvoiceLine><cbc:ID>3</cbc:ID></cac:InvoiceLine>
 <cac:TaxTotal><cbc:TaxAmount/></cac:TaxTotal><cac:TaxTotal><cbc:TaxAmount>5</cbc:TaxAmount></cac:TaxTotal>
</Invoice>)";

TEST(TreeAccess, StepsMatchLocalNamesOnly) {
  EXPECT_TRUE(name_matches("cbc:ID", "ID"));
  EXPECT_TRUE(name_matches("ID", "ID"));
  EXPECT_TRUE(name_matches("ram:A|ram:B", "B"));
  EXPECT_FALSE(name_matches("cbc:ID", "id"));
  EXPECT_FALSE(name_matches("cac:Party/cbc:ID", "ID"));  // "/" is part of the step's name

  auto p = parse(kUbl);
  EXPECT_EQ(find_all(p.doc, p.root, "cac:InvoiceLine").size(), 3u);
  // find_first takes the whole text as one step and so finds nothing; find_path splits the same
  // text at the slash and reaches the ids of all three lines.
  EXPECT_FALSE(find_first(p.doc, p.root, "cac:InvoiceLine/cbc:ID"));
  EXPECT_EQ(find_path(p.doc, p.root, "cac:InvoiceLine/cbc:ID").size(), 3u);
  // Leading, doubled and trailing slashes add no steps of their own.
  EXPECT_EQ(find_path(p.doc, p.root, "/cac:InvoiceLine//cbc:ID/").size(), 3u);
  ASSERT_EQ(find_path(p.doc, p.root, "").size(), 1u);
  EXPECT_TRUE(find_path(p.doc, p.root, "cac:Nope/cbc:ID").empty());
  // Unprefixed or foreign-namespace elements match prefixed steps.
  auto q = parse("<Invoice><ID>7</ID></Invoice>");
  EXPECT_EQ(node_text(q.doc, find_path(q.doc, q.root, "cbc:ID")[0]), "7");
}

TEST(TreeAccess, TextsAndRecording) {
  auto p = parse(kUbl);
  FieldRecorder rec;
  auto notes = find_all(p.doc, p.root, "cbc:Note");
  EXPECT_FALSE(node_text(p.doc, notes[0]));
  EXPECT_FALSE(node_text(p.doc, notes[1]));
  EXPECT_EQ(node_text(p.doc, notes[2]), "1234");
  // The raw reader hands back the blanks of the first Note, for which node_text gave no value
  // above.
  EXPECT_EQ(raw_text_at(p.doc, p.root, "cbc:Note"), "   ");
  EXPECT_FALSE(raw_text_at(p.doc, p.root, "cbc:Missing"));

  // First element on the path is empty: absent, nothing recorded, later ones ignored.
  EXPECT_FALSE(read_bt_field(rec, p.doc, p.root, "cbc:Note", "BT-22"));
  EXPECT_FALSE(read_bt_field(rec, p.doc, p.root, "cac:TaxTotal/cbc:TaxAmount", "BT-110"));
  EXPECT_TRUE(rec.fields.empty());

  // U+00A0 is Unicode white space and is trimmed.
  EXPECT_EQ(read_bt_field(rec, p.doc, p.root, "cac:AccountingSupplierParty/cac:Party/cac:PartyName/cbc:Name", "BT-28"),
            "ACME");
  NodeId party = find_path(p.doc, p.root, "cac:AccountingSupplierParty/cac:Party")[0];
  auto endpoint = read_identifier(rec, p.doc, *find_first(p.doc, party, "cbc:EndpointID"), "BT-34");
  ASSERT_TRUE(endpoint);
  EXPECT_FALSE(endpoint->scheme);
  auto id = read_identifier(rec, p.doc, find_path(p.doc, party, "cac:PartyIdentification/cbc:ID")[0], "BT-29");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value, "4000001");
  EXPECT_EQ(id->scheme, "0088");

  // The context applies to entries recorded from here on; the three already recorded stay without
  // one.
  rec.context = "Position 2";
  NodeId line2 = find_all(p.doc, p.root, "cac:InvoiceLine")[1];
  read_bt_field(rec, p.doc, line2, "cbc:ID", "BT-126");
  push_field(rec, "BT-999", "x", p.doc, p.root);

  // Name, endpoint, party id, line id and the pushed field; the two absent reads left no entry.
  ASSERT_EQ(rec.fields.size(), 5u);
  EXPECT_EQ(rec.fields[0].path, "/Invoice/cac:AccountingSupplierParty/cac:Party/cac:PartyName/cbc:Name");
  EXPECT_EQ(rec.fields[1].value, "x@y.de");
  EXPECT_EQ(rec.fields[2].value, "4000001  [0088]");
  EXPECT_FALSE(rec.fields[2].context);
  // The index counts from 1 and is written where siblings share a local name, so the second
  // InvoiceLine gets [2] while its single ID gets none.
  EXPECT_EQ(rec.fields[3].path, "/Invoice/cac:InvoiceLine[2]/cbc:ID");
  EXPECT_EQ(rec.fields[3].context, "Position 2");
  EXPECT_EQ(rec.fields[4].label, "");
  EXPECT_EQ(rec.fields[4].path, "/Invoice");
}

TEST(TreeAccess, ElementPathsUseTheDocumentsPrefixes) {
  auto p = parse(
      "<x:Invoice xmlns:x='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2' xmlns:b='urn:b'>"
      "<b:ID>1</b:ID><Note xmlns=''>n</Note><b:L><b:ID>1</b:ID></b:L><L><b:ID/></L></x:Invoice>");
  NodeId id = find_first(p.doc, p.root, "ID").value();
  EXPECT_EQ(element_path(p.doc, id), "/x:Invoice/b:ID");
  EXPECT_EQ(element_path(p.doc, *find_first(p.doc, p.root, "Note")), "/x:Invoice/Note");
  // Same local name in different namespaces still counts as same-named siblings.
  auto ls = find_all(p.doc, p.root, "L");
  PathCache cache;
  // The later sibling is asked for first, then the earlier one through the same cache; the
  // uncached call at the end must give the same path.
  EXPECT_EQ(element_path(p.doc, find_path(p.doc, ls[1], "ID")[0], &cache), "/x:Invoice/L[2]/b:ID");
  EXPECT_EQ(element_path(p.doc, find_path(p.doc, ls[0], "ID")[0], &cache), "/x:Invoice/b:L[1]/b:ID");
  EXPECT_EQ(element_path(p.doc, find_path(p.doc, ls[0], "ID")[0]), "/x:Invoice/b:L[1]/b:ID");
}

TEST(TreeAccess, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trim_ws("\t\n\v\f\r x \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000"), "x");
  EXPECT_EQ(trim_ws("a  b"), "a  b");
  EXPECT_EQ(trim_ws("\u200Bx"), "\u200Bx");  // zero-width space is not White_Space
  EXPECT_EQ(trim_ws("   "), "");
}

}  // namespace
