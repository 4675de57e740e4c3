/*
 * Passes the system registry to the Outlook add-in's codebase repair.
 */
#include "app/main/addin_repair.h"

#include "app/outlook/addin.h"

namespace lr {

void repair_outlook_addin_registration() { outlook::repair_addin_codebases(reg::system_registry()); }

}  // namespace lr
