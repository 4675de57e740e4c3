#pragma once
// Small helpers for the engine tests: run an expression and render the
// result as text, or the error code with "!" in front.

#include <memory>
#include <string>
#include <string_view>

#include "core/xpath/xpath.h"

namespace lr::xpath::testing {

inline StaticContext invoice_context() {
  StaticContext sc;
  sc.declare_namespace("cbc", "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
  sc.declare_namespace("cac", "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
  sc.declare_namespace("ubl", "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2");
  return sc;
}

inline std::shared_ptr<const xml::Document> doc(std::string_view text) {
  auto d = load_document(text);
  return d ? *d : nullptr;
}

// Items joined by one blank; atomic values as their string, nodes as their
// string value. Errors as "!CODE".
inline std::string show(const Result<Sequence>& r) {
  if (!r) return "!" + r.error().code;
  std::string s;
  for (std::size_t i = 0; i < r->size(); ++i) {
    if (i) s += ' ';
    s += (*r)[i].string_value();
  }
  return s;
}

inline std::string run(std::string_view expr, const xml::Document* d = nullptr,
                       const StaticContext& sc = invoice_context(), const RunOptions& o = {}) {
  auto p = compile(expr, sc);
  if (!p) return "!" + p.error().code;
  if (!d) return show((*p)->evaluate(nullptr, o));
  return show((*p)->evaluate(NodeRef{d, d->root()}, o));
}

}  // namespace lr::xpath::testing
