#include "core/validate/rule_groups.h"

namespace lr {

void rules_totals(RuleRun& run) { (void)run; }

}  // namespace lr
