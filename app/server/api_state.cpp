/*
 * Holds the interface's shared state behind atomics, a once flag and mutexes, so that its methods
 * can be called from several threads. A request takes a place with try_admit and, if that
 * succeeded, returns it with release_admission, which also stamps the activity time.
 */
#include "app/server/api_state.h"

#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/lib/text.h"
#include "core/sys/memory_budget.h"
#include "core/sys/process.h"

namespace lr {

bool ApiState::set_port(std::uint16_t port) {
  std::uint16_t unset = 0;
  // Only the change from 0 succeeds: after set_port(5000), a later set_port(6000) returns false
  // and 5000 stays.
  return port != 0 && port_.compare_exchange_strong(unset, port);
}

const std::string& ApiState::token() {
  // If random_hex throws, the once flag stays unset and the next call tries again.
  std::call_once(token_once_, [this] { token_ = random_hex(32); });
  return token_;
}

bool ApiState::try_admit() { return try_take_place(inFlight, kMaxRunningChecks); }

void ApiState::release_admission() {
  give_back_place(inFlight);
  lastActivity.store(unix_now());
}

void ReadyFlag::store(bool value) {
  {
    std::lock_guard lock(mutex_);
    value_ = value;
  }
  // The value changed under the mutex, so a waiter cannot miss it between its test and its sleep.
  changed_.notify_all();
}

bool ReadyFlag::load() const {
  std::lock_guard lock(mutex_);
  return value_;
}

bool ReadyFlag::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The condition is tested before waiting, so a flag already set returns at once, and a spurious
  // wake-up does not end the wait.
  return changed_.wait_for(lock, limit, [&] { return value_; });
}

bool ApiState::set_compose_mail(ComposeMail callback) {
  std::lock_guard lock(compose_mutex_);
  if (compose_) return false;
  compose_ = std::make_shared<const ComposeMail>(std::move(callback));
  return true;
}

std::shared_ptr<const ComposeMail> ApiState::compose_mail() const {
  std::lock_guard lock(compose_mutex_);
  // The caller gets its own share and can run the callback without holding the lock.
  return compose_;
}

ApiState& api_state() {
  static ApiState state;
  return state;
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count would become a huge number in the unsigned type.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

std::string random_hex(std::size_t n) {
  std::vector<unsigned char> bytes(n);
  // Without random bytes there is no safe token or folder name.
  if (!system_random_bytes(bytes)) throw std::runtime_error("Zufallszahlen des Systems nicht verfügbar");
  return hex_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace lr
