/*
 * Runs XML text through parse_xml_no_dtd and checks either the resulting Document or the exact
 * German error. The accepted texts cover node order, names, namespaces and string values; the
 * refused ones cover DTDs, malformed markup and the limits on bytes, nodes and attributes. Two
 * tests go beyond the parser: one passes the output of decode_xml_bytes on to it, another compares
 * the estimate of scan_markup with the size of the parsed tree. The inputs are built inside the
 * tests, which share only the DTD message and a helper for repeated text.
 */
#include <gtest/gtest.h>

#include "core/xml/decode.h"
#include "core/xml/tree.h"

using namespace lr::xml;

namespace {

// The whole message expected for a refused DTD. The tests compare it in full, so a change of
// wording in the parser must be repeated here.
const std::string kDtdText =
    "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht verarbeitet – "
    "R-Udizododen benötigen keine DTD.";

TEST(ParseXml, BuildsTreeInDocumentOrder) {
  auto r = parse_xml_no_dtd(
      "<?xml version='1.0'?>\n<a xmlns='urn:a' xmlns:p='urn:p' x='1'>h&amp;i<p:b y='&lt;'>t"
      "<![CDATA[<c>]]></p:b><!--c--><?pi d?>&#228;</a>");
  ASSERT_TRUE(r) << r.error();
  const Document& d = *r;
  NodeId a = d.document_element();
  // Nodes are addressed by number; the document element comes right after the root node that
  // stands for the document.
  ASSERT_EQ(a, 1u);
  EXPECT_EQ(d.local_name(a), "a");
  EXPECT_EQ(d.namespace_uri(a), "urn:a");
  EXPECT_EQ(d.line(a), 2u);
  // Of the three attributes written in the tag only x counts; xmlns and xmlns:p are namespace
  // declarations.
  EXPECT_EQ(d.attribute_count(a), 1u);
  // An attribute is a node of its own with the element as parent, yet it is not among the
  // children, as the list of kinds below shows.
  NodeId x = *d.attributes(a).begin();
  EXPECT_EQ(d.kind(x), NodeKind::Attribute);
  EXPECT_EQ(d.value(x), "1");
  EXPECT_EQ(d.parent(x), a);

  std::vector<NodeKind> kinds;
  for (NodeId c : d.children(a)) kinds.push_back(d.kind(c));
  EXPECT_EQ(kinds, (std::vector<NodeKind>{NodeKind::Text, NodeKind::Element, NodeKind::Comment,
                                          NodeKind::ProcessingInstruction, NodeKind::Text}));
  // The first child is the text "h&i", so its next sibling is p:b.
  NodeId b = d.next_sibling(d.first_child(a));
  EXPECT_EQ(d.prefix(b), "p");
  EXPECT_EQ(d.namespace_uri(b), "urn:p");
  EXPECT_EQ(d.string_value(b), "t<c>");  // CDATA arrives as text, merged
  EXPECT_EQ(d.value(*d.attributes(b).begin()), "<");
  // Joins the text below the element in document order, "h&i" + "t<c>" + "ä"; the comment and the
  // processing instruction add nothing.
  EXPECT_EQ(d.string_value(a), "h&it<c>ä");
  EXPECT_EQ(d.previous_sibling(b), d.first_child(a));
  EXPECT_TRUE(d.is_ancestor_or_self(a, b));
  EXPECT_EQ(d.lookup_prefix(b, "urn:p"), std::optional<std::string_view>("p"));
  // An empty prefix means the default namespace, which differs from an empty optional.
  EXPECT_EQ(d.lookup_prefix(b, "urn:a"), std::optional<std::string_view>(""));
  EXPECT_EQ(d.lookup_namespace(b, "p"), std::optional<std::string_view>("urn:p"));
  // The xml prefix is bound by the XML standard and found without a declaration.
  EXPECT_EQ(d.lookup_prefix(b, "http://www.w3.org/XML/1998/namespace"), std::optional<std::string_view>("xml"));
  // Looks the text up among the strings the document holds. A name in use answers the same id as
  // the node's local name, so names can be compared by id.
  EXPECT_EQ(d.find_string("nope"), kNoString);
  EXPECT_EQ(d.find_string("b"), d.local_name_id(b));
}

TEST(ParseXml, IgnoresDeclaredEncoding) {
  // Decoded text is UTF-8 even when the declaration says otherwise.
  auto r = parse_xml_no_dtd("<?xml version='1.0' encoding='UTF-16'?><a>ä€</a>");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->string_value(r->root()), "ä€");
  // Decoding leaves the declaration in place, so the text still claims ISO-8859-1 while it is
  // UTF-8. If the parser followed the claim, the two bytes of "ä" would become two characters.
  auto latin = decode_xml_bytes(std::string("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE4</a>"));
  ASSERT_TRUE(latin);
  auto t = parse_xml_no_dtd(*latin);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->string_value(t->root()), "ä");
}

TEST(ParseXml, HostileInputs) {
  struct Case {
    const char* name;
    std::string text;
    std::string error_prefix;
  };
  // Nine entities, b to j, each name the one before twice, so &j; would expand to 2^9 = 512 copies
  // of "lol". The DTD is refused, whatever the expansion would be.
  std::string laughs = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a 'lol'>";
  for (int i = 1; i < 10; ++i)
    laughs += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " '&" +
              std::string(1, static_cast<char>('a' + i - 1)) + ";&" + std::string(1, static_cast<char>('a' + i - 1)) +
              ";'>";
  laughs += "]><l>&j;</l>";
  // The text with the NUL character gives its length, 3 + 1 + 4 = 8, because without it the string
  // would end after "<a>".
  const Case cases[] = {
      {"internal subset", "<!DOCTYPE a [<!ENTITY x SYSTEM 'file:///etc/passwd'>]><a>&x;</a>", kDtdText},
      {"plain doctype", "<!DOCTYPE Invoice><Invoice/>", kDtdText},
      {"billion laughs", laughs, kDtdText},
      {"undeclared entity", "<a>&foo;</a>", "XML ist nicht wohlgeformt: "},
      {"empty", "", "Die XML-Datei ist leer."},
      {"mismatched tags", "<a><b></a>", "XML ist nicht wohlgeformt: "},
      {"undefined prefix", "<p:a/>", "XML ist nicht wohlgeformt: "},
      {"nul character", std::string("<a>\0</a>", 8), "XML ist nicht wohlgeformt: "},
  };
  for (const auto& c : cases) {
    auto r = parse_xml_no_dtd(c.text);
    ASSERT_FALSE(r) << c.name;
    // Compares only the start of the message, as the details after the colon vary with the fault.
    EXPECT_EQ(r.error().substr(0, c.error_prefix.size()), c.error_prefix) << c.name;
  }
}

// A document type declaration is told by what the parser met, not by the
// letters "DTD" in its message, which may quote the document's own text.
TEST(ParseXml, DtdToldByTheParserNotByItsMessage) {
  // Messages are compared in full, place included. In "<!-- siehe DTD -- hier -->" the double
  // hyphen begins at column 16, and in "<a x='<!DOCTYPE x>'/>" the "<" of the value stands at
  // column 7.
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"DTD in a comment with a double hyphen", "<a>\n<!-- siehe DTD -- hier -->\n</a>",
       "XML ist nicht wohlgeformt: Zeile 2, Spalte 16: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"DTD in the prolog's comment", "<!-- siehe DTD -- hier --><a/>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 16: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"element named DTD, end tag mismatch", "<DTD></x>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 10: End-Tag passt nicht zum Start-Tag (libxml2-Fehler 76)"},
      {"DOCTYPE in a comment", "<a><!-- x --<!DOCTYPE a> --></a>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 11: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"system id", "<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", kDtdText},
      {"public id", "<!DOCTYPE a PUBLIC \"-//X//Y//EN\" \"a.dtd\"><a/>", kDtdText},
      {"system id missing", "<!-- c --><!DOCTYPE a SYSTEM><a/>", kDtdText},
      {"no name", "<!DOCTYPE", kDtdText},
      {"internal subset not finished", "<!DOCTYPE a [<!ELEMENT a ANY>", kDtdText},
      {"broken declaration in the subset", "<!DOCTYPE a [<!FOO>]><a/>", kDtdText},
      {"broken attribute list", "<!DOCTYPE a [<!ATTLIST a b CDATA>]><a/>", kDtdText},
      {"double hyphen in the subset", "<!DOCTYPE a [<!-- x -- y -->]><a/>", kDtdText},
      {"after the root element", "<a/>\n<!DOCTYPE a>", kDtdText},
      {"inside the root element", "<a><!DOCTYPE a></a>", kDtdText},
      // The parser stops before the doctype, at the fault of what stands before it.
      {"DOCTYPE in an attribute value",
       "<r xmlns:ram=\"urn:r\">\n  <ram:Content languageID=\"<!DOCTYPE x>\">de</ram:Content>\n</r>",
       "XML ist nicht wohlgeformt: Zeile 2, Spalte 28: Zeichen „<“ in einem Attributwert (libxml2-Fehler 38)"},
      {"DOCTYPE in the root's attribute value, single quotes", "<a x='<!DOCTYPE x>'/>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 7: Zeichen „<“ in einem Attributwert (libxml2-Fehler 38)"},
      {"DOCTYPE as an unquoted attribute value", "<a><b x=<!DOCTYPE x>/></a>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 9: Attributwert beginnt nicht mit \" oder ' (libxml2-Fehler 39)"},
      {"DOCTYPE where an attribute should be", "<a><b <!DOCTYPE x>/></a>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 7: Name erwartet (libxml2-Fehler 68)"},
      {"DOCTYPE after a bare ampersand", "<a>&<!DOCTYPE a></a>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 5: Name erwartet (libxml2-Fehler 68)"},
  };
  for (const auto& c : cases) {
    auto r = parse_xml_no_dtd(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// Reserves the full length first, so the long inputs below are built without reallocating.
std::string repeated(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// libxml2 copies the whole comment read so far for every "--" inside it: the
// parse stops at the first one and answers as before, the same text and place.
TEST(ParseXml, HyphensInCommentsAreOneFault) {
  const std::string head = "<?xml version=\"1.0\"?>\n<Invoice>\n  <Note>x</Note>\n  ";
  const std::string tail = "\n</Invoice>\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // empty: the text is well-formed
  };
  const Case cases[] = {
      {"300 KB of hyphens", head + "<!--" + repeated("-", 300000) + "-->" + tail,
       "XML ist nicht wohlgeformt: Zeile 4, Spalte 7: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"100,000 times a--", head + "<!--" + repeated("a--", 100000) + "-->" + tail,
       "XML ist nicht wohlgeformt: Zeile 4, Spalte 8: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"hyphens after two lines of comment", head + "<!-- eins\nzwei\ndrei--" + repeated("x--", 50000) + "-->" + tail,
       "XML ist nicht wohlgeformt: Zeile 6, Spalte 5: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"non-ASCII comment", head + "<!--" + repeated("\u00e4--", 100000) + "-->" + tail,
       "XML ist nicht wohlgeformt: Zeile 4, Spalte 10: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"comment never closed", head + "<!--" + repeated("a--", 100000) + tail,
       "XML ist nicht wohlgeformt: Zeile 4, Spalte 8: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"earlier fault wins", "<a><b></c>" + ("<!--" + repeated("a--", 100000) + "-->") + "</a>",
       "XML ist nicht wohlgeformt: Zeile 1, Spalte 11: End-Tag passt nicht zum Start-Tag (libxml2-Fehler 76)"},
      {"hyphens in a CDATA section", head + "<Text><![CDATA[<!-- a--b -->]]></Text>" + tail, ""},
      {"comment ending in three hyphens", head + "<!-- a --->" + tail,
       "XML ist nicht wohlgeformt: Zeile 4, Spalte 10: „--“ innerhalb eines Kommentars (libxml2-Fehler 80)"},
      {"ordinary comments", head + "<!-- a - b --><!----><!-- -c- -->" + tail, ""},
  };
  for (const auto& c : cases) {
    auto r = parse_xml_no_dtd(c.text);
    // The well-formed cases show that hyphens in a CDATA section and single hyphens in comments
    // are not taken for the fault.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(ParseXml, SizeLimitCountsDecodedBytes) {
  // Exactly the limit is parsed; one byte more is refused before parsing.
  std::string text = "<a>";
  // 7 is the length of "<a>" and "</a>" together, so the text ends up exactly at the limit.
  text.append(kMaxXmlTextBytes - 7, 'x');
  text += "</a>";
  ASSERT_EQ(text.size(), kMaxXmlTextBytes);
  auto ok = parse_xml_no_dtd(text);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->string_value(ok->document_element()).size(), kMaxXmlTextBytes - 7);
  // Goes in right after "<a>", so the text stays well-formed and its size is the only reason to
  // refuse it.
  text.insert(3, "y");
  auto big = parse_xml_no_dtd(text);
  ASSERT_FALSE(big);
  // The size is shown in whole megabytes, so one byte too many still reads as 64 MB.
  EXPECT_EQ(big.error(), "XML-Datei ist zu groß (64 MB, Grenze 64 MB)");
}

// Both outcomes are accepted, a complete tree or a refusal as not well-formed. What must not
// happen is that 100,000 levels exhaust the stack while parsing, reading the text or freeing the
// tree.
TEST(ParseXml, DeepNestingDoesNotCrash) {
  const int depth = 100000;
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</e>";
  auto r = parse_xml_no_dtd(text);
  if (r) {
    EXPECT_EQ(r->string_value(r->root()), "x");
    // The elements, the one text node and the root node: 100,000 + 2.
    EXPECT_EQ(r->size(), static_cast<size_t>(depth) + 2);
  } else {
    // rfind with position 0 tests whether the message starts with this text.
    EXPECT_EQ(r.error().rfind("XML ist nicht wohlgeformt: ", 0), 0u) << r.error();
  }
}

TEST(ParseXml, NodeLimit) {
  // Just past 20,000,000 nodes within the size limit: an element and a text node per 5 bytes.
  std::string text = "<a>";
  // Every round adds 5 bytes and two nodes, so half the limit in rounds reaches the limit, and <a>
  // and the root node exceed it. The 16 spare bytes hold the 7 of the outer tags.
  text.reserve(kMaxXmlNodes / 2 * 5 + 16);
  for (size_t i = 0; i < kMaxXmlNodes / 2; ++i) text += "<b/>x";
  text += "</a>";
  // Makes sure that the node limit is what refuses the text, not the size limit.
  ASSERT_LE(text.size(), kMaxXmlTextBytes);
  auto r = parse_xml_no_dtd(text);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("Knoten"), std::string::npos) << r.error();
}

TEST(ParseXml, SharesIndentationText) {
  std::string text = "<a>";
  for (int i = 0; i < 1000; ++i) text += "\n    <b>v</b>";
  text += "\n</a>";
  auto r = parse_xml_no_dtd(text);
  ASSERT_TRUE(r);
  // Each round gives a line break, four blanks and "v", 6 characters; the last line break adds 1,
  // in total 6001.
  EXPECT_EQ(r->string_value(r->root()).size(), 1000u * 6 + 1);
  // 1001 indentation runs and 1000 "v" share a few bytes of stored text.
  EXPECT_LT(r->memory_bytes(), 3003 * 24 + 4096);
}

// Looks for parts of the message. The first two cases use the same text, once for the line and
// once for the wording and code.
TEST(ParseXml, FaultsInGermanWithLineAndCode) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"<a>\n<b x=\"1></b></a>", "XML ist nicht wohlgeformt: Zeile 2, Spalte "},
      {"<a>\n<b x=\"1></b></a>", "Zeichen „<“ in einem Attributwert (libxml2-Fehler 38)"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\n<a/>", "Wert nicht mit \" oder ' abgeschlossen (libxml2-Fehler 34)"},
      {"<a><b></a>", "End-Tag passt nicht zum Start-Tag (libxml2-Fehler 76)"},
      {"<p:a/>", "Namensraum-Präfix nicht deklariert (libxml2-Fehler 201)"},
      {"<a>&foo;</a>", "Verweis auf eine nicht deklarierte Entität (libxml2-Fehler 26)"},
      {"<a/><b/>", "Nach dem Wurzelelement folgt weiterer Inhalt (libxml2-Fehler 5)"},
      {"<a>x & y</a>", "(libxml2-Fehler 68)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_xml_no_dtd(c.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    // These two words would show that an English message of libxml2 had slipped into the German
    // one.
    EXPECT_EQ(r.error().find("expected"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("not "), std::string::npos) << r.error();
  }
}

}  // namespace

TEST(ParseXml, AttributesPerElementAreBounded) {
  // Builds one empty element with n attributes of different names, since a repeated name would be
  // a fault of its own. A given first attribute counts as one of the n, so numbering then starts
  // at 1.
  auto tag = [](std::size_t n, const std::string& first = "") {
    std::string t = "<a " + first;
    for (std::size_t i = first.empty() ? 0 : 1; i < n; ++i) t += " a" + std::to_string(i) + "=\"v\"";
    return t + "/>";
  };
  auto ok = parse_xml_no_dtd(tag(kMaxXmlAttributes));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->attribute_count(ok->document_element()), kMaxXmlAttributes);
  // "=" and ">" inside quoted values are no attributes and end no tag.
  auto quoted = parse_xml_no_dtd(tag(kMaxXmlAttributes, "q='x=y>z=\"'"));
  ASSERT_TRUE(quoted) << quoted.error();
  auto refused = parse_xml_no_dtd("<r>\n\n" + tag(80000) + "</r>");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Die XML-Datei enthält in Zeile 3 ein Element mit 80000 Attributen; verarbeitet werden höchstens 1000 "
            "Attribute je Element.");
}

// scan_markup estimates the nodes from the text alone. The estimate may be too high but never too
// low, or a tree could grow larger than it announced.
TEST(ParseXml, MarkupScanBoundsTheNodeCount) {
  // The second text has all the sources of surplus: blanks before the root, a line break after it
  // and one xmlns. That makes the 3 allowed below. The last one hides tags in a comment and a
  // CDATA section, which must not count as elements.
  const std::string texts[] = {
      "<a/>",
      "  <?p d?><!-- c --><a x='1' y=\"2\">t<![CDATA[<b>]]>u<b/>&amp;<c xmlns='u'>v</c><?q?></a>\n",
      "<a>\n  <b>1</b>\n  <b>2</b>\n</a>",
      "<a><!-- <b x='1'> --><![CDATA[<c y='2'/>]]></a>",
  };
  for (const auto& t : texts) {
    auto d = parse_xml_no_dtd(t);
    ASSERT_TRUE(d) << d.error();
    const auto scan = scan_markup(t);
    EXPECT_FALSE(scan.refusal);
    EXPECT_GE(scan.max_nodes, d->size()) << t;
    // Blanks outside the root and namespace declarations count as well.
    EXPECT_LE(scan.max_nodes, d->size() + 3) << t;
  }
}

TEST(ParseXml, LibraryMessagesStayOffStandardError) {
  // UTF-32 without a byte-order mark: libxml2 fails the input conversion and
  // would print that on standard error.
  std::string utf32;
  // Three zero bytes after each character give UTF-32 little-endian: "<" becomes 3C 00 00 00.
  for (char c : std::string("<?xml version='1.0'?><a>x</a>")) utf32 += std::string(1, c) + std::string(3, '\0');
  ::testing::internal::CaptureStderr();
  auto r = parse_xml_no_dtd(utf32);
  // Ends the capture before the first assertion, which may leave the test early; otherwise
  // standard error would stay redirected.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("XML ist nicht wohlgeformt: ", 0), 0u) << r.error();
  EXPECT_EQ(err, "");
}
