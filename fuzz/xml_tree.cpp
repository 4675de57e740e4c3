// XML decoding and tree building: any bytes end in a tree or a German error.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/xml/decode.h"
#include "core/xml/tree.h"

// Decodes the bytes, parses the text and, if both succeed, calls the tree's accessors on each node
// and on the root, so that a bad index or string view shows up as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)lr::xml::utf8_lossy(bytes.substr(0, 200));
  auto text = lr::xml::decode_xml_bytes(bytes);
  if (!text) return 0;
  auto doc = lr::xml::parse_xml_no_dtd(*text);
  if (!doc) return 0;
  std::size_t sink = doc->string_value(doc->root()).size();
  for (lr::xml::NodeId n = 0; n < doc->size(); ++n) {
    sink += doc->local_name(n).size() + doc->namespace_uri(n).size() + doc->prefix(n).size() + doc->value(n).size();
    if (doc->is_element(n)) sink += doc->attribute_count(n) + (doc->first_child(n) != lr::xml::kNoNode);
  }
  const lr::xml::NodeId root = doc->document_element();
  sink += doc->in_scope_namespaces(root).size();
  if (auto p = doc->lookup_prefix(root, doc->namespace_uri(root))) sink += p->size();
  sink += doc->find_string(doc->local_name(root)) != lr::xml::kNoString;
  // The return value depends on sink, which keeps the accessor calls from being optimised away;
  // libFuzzer leaves an input out of its corpus on -1.
  return sink == 0xFFFFFFFF ? -1 : 0;
}
