#include "core/validate/rule_groups.h"

namespace lr {

void rules_national(RuleRun& run) { (void)run; }

}  // namespace lr
