#pragma once
// The Outlook add-in's part in the window's start.

namespace lr {

// Repairs the current user's registration of the add-in, if there is one.
// Never fails.
void repair_outlook_addin_registration();

}  // namespace lr
