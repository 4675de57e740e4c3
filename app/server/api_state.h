#pragma once
// The process-wide state of the local HTTP interface and the small helpers
// that every part of it shares.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lr {

// Hands paths to the window ("open-files"); may be called from any thread.
using OpenFiles = std::function<void(const std::vector<std::string>& paths)>;
// Sends "compose-mail" with a ComposeMailRequest to the front end.
using ComposeMail = std::function<void(const nlohmann::json& request)>;

inline constexpr std::uint64_t kMaxRunningChecks = 4;

// How long a defect-mail request waits for the front end: up to ready until
// it listens, then up to reply for the answer. Tests shorten them.
struct MailWaits {
  std::chrono::milliseconds ready{20000};
  std::chrono::milliseconds reply{30000};
};

// A flag set once that others can wait for; reads like an atomic bool.
class ReadyFlag {
 public:
  void store(bool value);
  bool load() const;
  ReadyFlag& operator=(bool value) {
    store(value);
    return *this;
  }
  // True as soon as the flag is set, false when limit passed first.
  bool wait_for(std::chrono::milliseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool value_ = false;
};

class ApiState {
 public:
  // Set once, by the start-up once the server listens; 0 while unset.
  std::uint16_t port() const { return port_.load(); }
  bool set_port(std::uint16_t port);

  // 64 lower-case hexadecimal digits, made on first use and kept for the
  // life of the process.
  const std::string& token();

  // Running checks and the time of the last request (unix_now seconds).
  std::atomic<std::uint64_t> inFlight{0};
  std::atomic<std::uint64_t> lastActivity{0};

  // One place among the running checks, taken only while fewer than four run
  // (never waits). The checks of an admitted request then wait their turn in
  // the process's memory budget (memory_budget), as those of the window and
  // the command line do; a request that holds memory of its own before its
  // checks, such as a large body, can reserve it there with try_acquire.
  bool try_admit();
  // Gives the place back and counts as activity.
  void release_admission();

  // The defect-mail exchange with the front end.
  bool set_compose_mail(ComposeMail callback);  // first write wins
  std::shared_ptr<const ComposeMail> compose_mail() const;
  ReadyFlag uiReady;
  MailWaits mailWaits;
  std::atomic<std::uint64_t> nextMailId{1};
  std::mutex pendingMailsMutex;
  std::vector<std::pair<std::uint64_t, std::promise<nlohmann::json>>> pendingMails;

 private:
  std::atomic<std::uint16_t> port_{0};
  std::once_flag token_once_;
  std::string token_;
  mutable std::mutex compose_mutex_;
  std::shared_ptr<const ComposeMail> compose_;
};

// The one state of this process.
ApiState& api_state();

// Whole seconds since 1970-01-01 UTC; 0 for a clock before that.
std::uint64_t unix_now();

// n bytes of the system's random source as 2·n lower-case hexadecimal digits.
std::string random_hex(std::size_t n);

}  // namespace lr
