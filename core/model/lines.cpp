#include "core/model/lines.h"

namespace lr {

std::vector<const InvoiceLine*> flatten_lines(const std::vector<InvoiceLine>& lines) {
  // Explicit stack instead of recursion: a hostile document may nest sub-lines
  // deeper than the call stack allows. Children are pushed in reverse so they
  // come off in document order, each line before its own sub-lines.
  std::vector<const InvoiceLine*> out;
  std::vector<const InvoiceLine*> pending;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    const InvoiceLine* line = pending.back();
    pending.pop_back();
    out.push_back(line);
    for (auto it = line->subLines.rbegin(); it != line->subLines.rend(); ++it) {
      pending.push_back(&*it);
    }
  }
  return out;
}

}  // namespace lr
