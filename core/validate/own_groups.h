#pragma once
// The rule groups of check_plausibility besides those of rule_groups.h, in
// the order they run.

#include "core/validate/rule_groups.h"

namespace lr {

void rules_reader_warnings(RuleRun& run);   // PARSE
void rules_profile(RuleRun& run);           // PROFIL, BR-DE-21, ZF1
void rules_mandatory(RuleRun& run);         // BR-01 ... BR-16
void rules_dates(RuleRun& run);             // FORMAT-DATE, BR-29, BR-CO-3
void rules_currencies(RuleRun& run);        // BR-CL-04, BR-CL-05, BR-53
void rules_countries(RuleRun& run);         // BR-CL-14
void rules_type_codes(RuleRun& run);        // BR-CL-01, BR-CL-17
void rules_endpoints(RuleRun& run);         // BR-62/63, BR-CL-25, EAS-EM
void rules_lines(RuleRun& run);             // every line and sub-line, LINE-CALC
void rules_document_charges(RuleRun& run);  // BR-31 ... BR-38
void rules_future_date(RuleRun& run);       // DATE-FUTURE
void adjust_zugferd1(RuleRun& run);         // errors so far become warnings
void rules_closing(RuleRun& run);           // OK when nothing was found

}  // namespace lr
