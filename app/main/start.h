#pragma once
// The starts that hold the single instance: the interface without a window,
// and the window's start up to the window program. Neither loads the
// window's libraries (GTK, WebKit); only the window program does.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/instance/instance.h"

namespace lr {

inline constexpr std::string_view kAppId = "de.lorva-edv.rudizodod";

// The running instance's claim, or the exit code of a later start, which
// hands its arguments over and ends without touching what the running
// instance owns (api.json, the upload folder, the temporary folders).
std::variant<std::unique_ptr<InstanceServer>, int> claim_or_hand_over(const std::vector<std::string>& args,
                                                                      std::ostream& err);

// Runs the interface without a window until SIGINT or SIGTERM, or until the
// idle watchdog asks for the end, then cleans up like the window's exit.
// Holds the single instance like the window does.
int run_api_only(const std::vector<std::string>& args, std::ostream& err);

// A start that wants the window. A later start hands its arguments over and
// answers its exit code; the first becomes the window program beside this
// one, with the same arguments and the same process id (a test driver that
// started this program keeps its process), and answers only when that failed.
int start_window(const std::vector<std::string>& args, std::ostream& err);

}  // namespace lr
