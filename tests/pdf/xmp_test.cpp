// Single XMP properties on the tree path and on the text-search path.
#include <gtest/gtest.h>

#include "core/pdfa/xmp.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using test::xmp_packet;

// Both paths go through parse_xmp, and the form of the input picks one. In well-formed XML the
// asked prefix stands for a namespace, so t:title bound to the Dublin Core URI answers dc:title,
// while pdfaid bound to another URI answers nothing. The text search compares literally:
// <dc:titleX> passes as an opening dc:title, and a single-quoted attribute is not found.
TEST(Xmp, PropertyLookup) {
  // Each container holds two items, so joining them or taking the last one would show: dc:title
  // must give "Rechnung 1", not "Invoice 1".
  const std::string alt =
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Rechnung 1</rdf:li><rdf:li>Invoice "
      "1</rdf:li></rdf:Alt></dc:title>"
      "<dc:creator><rdf:Seq><rdf:li>Anna</rdf:li><rdf:li>Ben</rdf:li></rdf:Seq></dc:creator>";
  struct Case {
    const char* what;
    std::string xmp;
    // Needs a prefix the lookup knows: "part" and "fx:Version" answer nullopt although the packet
    // carries such an attribute.
    const char* name;
    // nullopt means the property is absent; an empty string means it is there without content, as
    // with <xmp:CreateDate/>.
    std::optional<std::string> value;
  } cases[] = {
      {"attributes", xmp_packet("pdfaid:part=\"3\" pdfaid:conformance=\"B\""), "pdfaid:conformance", "B"},
      {"attribute keeps blanks", xmp_packet("pdfaid:part=\" 3 \""), "pdfaid:part", " 3 "},
      {"element is trimmed", xmp_packet("", "<pdfaid:part> 3 </pdfaid:part>"), "pdfaid:part", "3"},
      {"first item of an Alt", xmp_packet("", alt), "dc:title", "Rechnung 1"},
      {"first item of a Seq", xmp_packet("", alt), "dc:creator", "Anna"},
      {"mixed content", xmp_packet("", "<pdf:Producer>a<x:y xmlns:x=\"u:x\">b</x:y>c</pdf:Producer>"), "pdf:Producer",
       "abc"},
      {"empty element is present", xmp_packet("", "<xmp:CreateDate/>"), "xmp:CreateDate", ""},
      {"earlier attribute wins over later element",
       xmp_packet("pdf:Producer=\"attr\"", "<pdf:Producer>elem</pdf:Producer>"), "pdf:Producer", "attr"},
      {"other prefix, same namespace",
       "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><t:title "
       "xmlns:t=\"http://purl.org/dc/elements/1.1/\">T</t:title></r:RDF>",
       "dc:title", "T"},
      {"pdfaid bound to another namespace",
       "<x:a xmlns:x=\"u:x\" xmlns:pdfaid=\"http://example.com/id/\"><pdfaid:part>3</pdfaid:part></x:a>", "pdfaid:part",
       std::nullopt},
      {"no colon", xmp_packet("pdfaid:part=\"3\""), "part", std::nullopt},
      {"prefix not in the table", xmp_packet("fx:Version=\"1\""), "fx:Version", std::nullopt},
      {"missing property", xmp_packet(""), "dc:title", std::nullopt},
      // Not well-formed: the literal text search answers.
      {"text search, double quotes", "<broken pdfaid:part=\"3\"", "pdfaid:part", "3"},
      {"text search, single quotes", "<broken pdfaid:part='3'", "pdfaid:part", std::nullopt},
      {"text search, entities", "<x pdf:Producer=\"a &amp;lt; b\"", "pdf:Producer", "a &lt; b"},
      {"text search, element", "<a><dc:title> <rdf:Alt><rdf:li>X &amp; Y</rdf:li></rdf:Alt> </dc:title>", "dc:title",
       "X & Y"},
      {"text search, empty element", "<a><xmp:ModifyDate/>", "xmp:ModifyDate", ""},
      {"text search, unclosed", "<a><dc:title>open", "dc:title", std::nullopt},
      {"text search, longer name matches", "<a><dc:titleX>v</dc:title>", "dc:title", "v"},
      {"text search, end tag before item opens", "<a><dc:title><rdf:li</rdf:li>></dc:title>", "dc:title", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_xmp(c.xmp, c.name), c.value);
  }
}

// The cut runs from behind the begin marker, if there is one, to the last end marker, so an
// earlier end marker stays in the packet. Outer blanks go; a blank rest, or an end marker ahead of
// the begin marker, gives nullopt.
TEST(Xmp, PacketCut) {
  struct Case {
    const char* text;
    std::optional<std::string> packet;
  } cases[] = {
      {"  <?xpacket begin=\"\"?> <a/> <?xpacket end=\"w\"?>", "<a/>"},
      {"<a/><?xpacket end=\"r\"?>", "<a/>"},
      {"<?xpacket begin?> <a/> <?xpacket end=\"w\"?> <b/> <?xpacket end=\"w\"?>", "<a/> <?xpacket end=\"w\"?> <b/>"},
      {"<?xpacket begin?>   <?xpacket end=\"w\"?>", std::nullopt},
      {"<?xpacket end=\"w\"?><?xpacket begin?>", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = extract_xmp_packet(c.text);
    EXPECT_EQ(p ? std::optional<std::string>(*p) : std::nullopt, c.packet) << c.text;
  }
}

TEST(Xmp, UnescapeReplacesAmpersandLast) {
  // Replacing &amp; first would turn &amp;lt; into &lt; and then into <, decoding twice. Numeric
  // references such as &#65; stay as they are.
  EXPECT_EQ(xml_unescape("&lt;&gt;&quot;&apos;&amp;lt;&#65;"), "<>\"'&lt;&#65;");
}

}  // namespace
}  // namespace lr
