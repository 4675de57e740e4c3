#include "app/outlook/session.h"

#ifdef _WIN32
#include <windows.h>
#include <wtsapi32.h>

#include "app/outlook/registry.h"
#else
#include "core/sys/files.h"
#endif

namespace lr::outlook {

#ifdef _WIN32

namespace {

std::string to_utf8(const wchar_t* s, std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) {
    bytes += static_cast<char>(s[i] & 0xFF);
    bytes += static_cast<char>((s[i] >> 8) & 0xFF);
  }
  return reg::utf16le_to_utf8(bytes);
}

}  // namespace

SessionUsers current_session_users() {
  SessionUsers users;
  LPWSTR buf = nullptr;
  DWORD bytes = 0;
  if (WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSUserName, &buf, &bytes) && buf) {
    std::size_t n = bytes / sizeof(wchar_t);
    if (n && buf[n - 1] == L'\0') --n;  // the length counts the terminating zero
    if (n) users.session = to_utf8(buf, n);
  }
  if (buf) WTSFreeMemory(buf);
  wchar_t name[257];
  DWORD len = 257;
  if (GetUserNameW(name, &len) && len) users.process = to_utf8(name, len - 1);
  return users;
}

#else

SessionUsers current_session_users() {
  SessionUsers users;
  // Linux has no desktop session that belongs to someone else: the session
  // is the current user's.
  if (auto name = account_name()) users.session = users.process = *name;
  return users;
}

#endif

}  // namespace lr::outlook
