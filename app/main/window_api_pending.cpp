// Stand-ins until the local interface and the Outlook add-in join the
// program: the window starts without them.
#include "app/main/window_api.h"

namespace lr {

void start_window_api(const WindowHooks&) {}

void repair_outlook_addin_registration() {}

}  // namespace lr
