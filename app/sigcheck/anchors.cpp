#include "app/sigcheck/anchors.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

// The PEM file, placed in read-only data by the assembler.
asm(".section .rodata\n"
    ".global lr_trust_anchors_begin\n"
    ".global lr_trust_anchors_end\n"
    "lr_trust_anchors_begin:\n"
    ".incbin \"" LR_TRUST_ANCHORS_FILE
    "\"\n"
    "lr_trust_anchors_end:\n"
    ".previous\n");
// The labels are named in the assembly above, not by the C++ naming rules.
extern "C" const char lr_trust_anchors_begin[];  // NOLINT(readability-identifier-naming)
extern "C" const char lr_trust_anchors_end[];    // NOLINT(readability-identifier-naming)

namespace lr {

std::string_view builtin_trust_anchors() {
  return {lr_trust_anchors_begin, static_cast<std::size_t>(lr_trust_anchors_end - lr_trust_anchors_begin)};
}

std::string update_trust_anchors() {
  std::string pem(builtin_trust_anchors());
#ifdef LR_UPDATE_TEST_TRUST
  if (const char* extra = std::getenv("LR_UPDATE_TEST_CA"); extra && *extra) {
    std::ifstream in(extra, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    pem += '\n';
    pem += s.str();
  }
#endif
  return pem;
}

}  // namespace lr
