// The XPath compiler: any expression text compiles or is refused with an
// XPath error whose span lies inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/xpath/xpath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const lr::xpath::StaticContext context = [] {
    lr::xpath::StaticContext c;
    c.declare_namespace("cbc", "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2");
    c.declare_namespace("cac", "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2");
    c.declare_namespace("ram", "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100");
    c.declare_variable("v");
    return c;
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto program = lr::xpath::compile(text, context);
  if (!program && (program.error().start > program.error().end || program.error().end > text.size() + 1))
    std::abort();  // an error span outside the expression
  return 0;
}
