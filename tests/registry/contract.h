#pragma once
// What the Outlook add-in code relies on of a registry, as cases that run
// against every implementation: the Linux store natively, the Windows
// registry through the cross-built program under wine. No test framework
// here, so that the cross build needs nothing but the compiler.

#include <string>
#include <vector>

#include "app/outlook/registry.h"

namespace lr::reg::contract {

struct Check {
  std::vector<std::string> failures;
  void expect(bool ok, const std::string& what, int line) {
    if (!ok) failures.push_back("line " + std::to_string(line) + ": " + what);
  }
};

#define LR_EXPECT(check, cond) (check).expect((cond), #cond, __LINE__)
#define LR_EXPECT_EQ(check, a, b) (check).expect((a) == (b), #a " == " #b, __LINE__)

struct Case {
  const char* name;
  void (*run)(Registry&, Check&);
};

// Each case works below HKEY_CURRENT_USER "Software\LrContract\<name>" (and
// the same path below HKEY_LOCAL_MACHINE) and removes it before and after.
const std::vector<Case>& cases();

}  // namespace lr::reg::contract
