#include "core/validate/rule_groups.h"

namespace lr {

void rules_payment(RuleRun& run) { (void)run; }

}  // namespace lr
