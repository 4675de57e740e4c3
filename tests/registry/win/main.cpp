// The registry contract against the Windows registry, run under wine.
#include <cstdio>

#include "app/outlook/session.h"
#include "tests/registry/contract.h"

int main() {
  int failed = 0;
  for (const auto& c : lr::reg::contract::cases()) {
    lr::reg::contract::Check check;
    c.run(lr::reg::system_registry(), check);
    std::printf("[%s] %s\n", check.failures.empty() ? "  OK  " : "FAILED", c.name);
    for (const auto& f : check.failures) std::printf("    %s\n", f.c_str());
    failed += !check.failures.empty();
  }
  // The probe's user names: this process's at least.
  const auto users = lr::outlook::current_session_users();
  std::printf("[%s] ProcessUserName\n", users.process && !users.process->empty() ? "  OK  " : "FAILED");
  failed += !(users.process && !users.process->empty());
  std::printf("%d failed\n", failed);
  return failed ? 1 : 0;
}
