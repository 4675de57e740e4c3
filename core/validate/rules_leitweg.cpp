#include "core/validate/rule_groups.h"

namespace lr {

void rules_leitweg(RuleRun& run) { (void)run; }

}  // namespace lr
