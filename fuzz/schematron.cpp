// The Schematron text loader: parse, load with the embedded include, rewrite.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/artefacts/embedded.h"
#include "core/schematron/rule_set.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)lr::compile_schematron(std::string_view(reinterpret_cast<const char*>(data), size),
                               lr::rule_set_include_text());
  return 0;
}
