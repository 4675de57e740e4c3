#include "core/validate/rule_groups.h"

namespace lr {

void rules_vat(RuleRun& run) { (void)run; }

}  // namespace lr
