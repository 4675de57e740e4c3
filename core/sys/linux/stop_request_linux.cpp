/*
 * Blocks SIGINT and SIGTERM in the calling thread, whose later threads inherit the mask, and lets
 * one thread collect them with sigwait.
 */
#include "core/sys/stop_request.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>

namespace lr {

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void hold_stop_requests() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop_request() {
  const sigset_t set = stop_signals();
  int signal = 0;
  while (sigwait(&set, &signal) != 0) {
  }
}

// Sent to the process, not to one thread, so the thread in sigwait can take it.
void request_stop() { ::kill(::getpid(), SIGTERM); }

}  // namespace lr
