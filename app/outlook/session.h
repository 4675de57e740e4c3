#pragma once
// Who runs the program, for the installer's probe of the Outlook add-in: the
// user of the current Windows session and the user of this process. Where
// there are no such sessions (Linux), both are the current user.

#include <optional>
#include <string>

namespace lr::outlook {

struct SessionUsers {
  std::optional<std::string> session;  // absent: unknown or empty
  std::optional<std::string> process;
};
SessionUsers current_session_users();

}  // namespace lr::outlook
