/*
 * Finds the value of one XMP property, first in the parsed XML tree and, if the packet does not
 * parse, by plain search in the text. The tree search compares namespace URIs, so it works
 * whatever prefixes the packet declares, while the text search needs the prefix written exactly as
 * asked. Both accept a property written as an attribute or as an element and take the first list
 * item of an element that holds a list.
 */
#include "core/pdfa/xmp.h"

#include <array>
#include <utility>

#include "core/lib/text.h"
#include "core/model/access.h"
#include "core/xml/tree.h"

namespace lr {

namespace {

constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kPrefixes = {{
    {"pdfaid", "http://www.aiim.org/pdfa/ns/id/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
}};

std::optional<std::string_view> namespace_of(std::string_view prefix) {
  for (const auto& [p, ns] : kPrefixes) {
    if (p == prefix) return ns;
  }
  return std::nullopt;
}

// Goes through the text once and does not look at inserted text again. from must not be empty, or
// the position would never advance.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out += to;
  }
  out.append(s, pos);
  s = std::move(out);
}

std::optional<std::string> from_tree(const xml::Document& doc, std::string_view ns, std::string_view local) {
  for (xml::NodeId n = 0; n < doc.size(); ++n) {
    if (!doc.is_element(n)) continue;
    // XMP may write a simple property as an attribute of its description element. The first match
    // in document order wins.
    for (xml::NodeId a : doc.attributes(n)) {
      if (doc.namespace_uri(a) == ns && doc.local_name(a) == local) return std::string(doc.value(a));
    }
    if (doc.namespace_uri(n) != ns || doc.local_name(n) != local) continue;
    xml::NodeId value = n;
    // The node ids after n up to subtree_end are its descendants. A title in several languages
    // thus gives its first entry; without a list the property's own text is used.
    for (xml::NodeId d = n + 1; d < doc.subtree_end(n); ++d) {
      if (doc.is_element(d) && doc.local_name(d) == "li" && doc.namespace_uri(d) == kRdfNs) {
        value = d;
        break;
      }
    }
    return std::string(trim_ws(doc.string_value(value)));
  }
  return std::nullopt;
}

std::optional<std::string> from_text(std::string_view text, std::string_view name) {
  // For pdfaid:part="3" the search text ends with the opening quote, so the value starts right
  // behind it and runs to the next quote.
  std::string attr = std::string(name) + "=\"";
  if (auto a = text.find(attr); a != std::string_view::npos) {
    std::size_t start = a + attr.size();
    auto end = text.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return xml_unescape(text.substr(start, end - start));
  }
  auto open = text.find("<" + std::string(name));
  if (open == std::string_view::npos) return std::nullopt;
  auto gt = text.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  // A self-closing element is present but empty, which differs from nullopt for a missing one.
  if (text[gt - 1] == '/') return std::string();
  std::size_t start = gt + 1;
  auto close = text.find("</" + std::string(name) + ">", start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view content = text.substr(start, close - start);
  if (auto li = content.find("<rdf:li"); li != std::string_view::npos) {
    auto li_gt = content.find('>', li);
    auto li_end = content.find("</rdf:li>", li);
    // An item whose end tag comes before its opening tag is closed has no value.
    if (li_gt == std::string_view::npos || li_end == std::string_view::npos || li_end < li_gt) return std::nullopt;
    content = content.substr(li_gt + 1, li_end - li_gt - 1);
  }
  return xml_unescape(trim_ws(content));
}

}  // namespace

std::optional<std::string_view> extract_xmp_packet(std::string_view text) {
  std::size_t start = 0;
  std::string_view trimmed = trim_ws(text);
  // Leading blanks are skipped by turning the trimmed view's address into an offset. An empty view
  // is kept as it is, because its pointer need not lie within text.
  std::string_view rest =
      trimmed.empty() ? trimmed : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
  if (rest.substr(0, 9) == "<?xpacket") {
    if (auto q = text.find("?>"); q != std::string_view::npos) start = q + 2;
  }
  std::size_t end = text.rfind("<?xpacket end");
  if (end == std::string_view::npos) end = text.size();
  // Text that holds only the closing instruction gets here with start behind it and end at 0, for
  // example 19 and 0 for <?xpacket end="w"?>.
  if (end <= start) return std::nullopt;
  std::string_view body = trim_ws(text.substr(start, end - start));
  if (body.empty()) return std::nullopt;
  // A view into the caller's text, valid only as long as that text lives.
  return body;
}

std::optional<std::string> parse_xmp(std::string_view xmp, std::string_view qualified_name) {
  auto colon = qualified_name.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto ns = namespace_of(qualified_name.substr(0, colon));
  if (!ns) return std::nullopt;
  if (auto packet = extract_xmp_packet(xmp)) {
    auto tree = xml::parse_xml_no_dtd(*packet);
    // The tree's answer is final, even nullopt: a well-formed packet without the property is not
    // searched as text.
    if (tree) return from_tree(*tree, *ns, qualified_name.substr(colon + 1));
  }
  return from_text(xmp, qualified_name);
}

std::string xml_unescape(std::string_view text) {
  std::string s(text);
  replace_all(s, "&lt;", "<");
  replace_all(s, "&gt;", ">");
  replace_all(s, "&quot;", "\"");
  replace_all(s, "&apos;", "'");
  // Done earlier, this would turn "&amp;lt;" into "&lt;" and then into "<", decoding it twice.
  replace_all(s, "&amp;", "&");
  return s;
}

}  // namespace lr
