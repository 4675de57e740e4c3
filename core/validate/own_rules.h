#pragma once
// The program's own plausibility rules over the invoice model.

#include <chrono>

#include "core/model/invoice.h"
#include "core/finding/finding.h"

namespace lr {

// Today's date in the machine's local time zone.
std::chrono::year_month_day local_today();

// Runs every rule group in order; never fails. `today` decides DATE-FUTURE.
Findings check_plausibility(const Invoice& inv, std::chrono::year_month_day today);
inline Findings check_plausibility(const Invoice& inv) { return check_plausibility(inv, local_today()); }

}  // namespace lr
