#pragma once
// A channel that carries exactly one message from a worker thread to the
// thread waiting for it. Either side may go away first: a send to a receiver
// that stopped waiting is dropped, and a receiver learns when the sender
// ended without sending.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace lr {

template <class T>
class OneShotSender;
template <class T>
class OneShotReceiver;

namespace detail {
template <class T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> message;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&&) = delete;
  OneShotSender(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // False when the receiver no longer waits (the message is discarded) or a
  // message was already sent.
  bool send(T message) {
    if (!s_) return false;
    std::lock_guard lock(s_->mutex);
    if (s_->receiver_gone || s_->message || s_->sender_gone) return false;
    s_->message = std::move(message);
    s_->sender_gone = true;
    s_->ready.notify_all();
    return true;
  }

 private:
  void close() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->sender_gone = true;
    s_->ready.notify_all();
  }
  std::shared_ptr<detail::OneShotState<T>> s_;
};

enum class ReceiveStatus { Received, SenderGone, TimedOut };

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : s_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver(const OneShotReceiver&) = delete;
  ~OneShotReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_gone = true;
    s_->message.reset();
  }

  ReceiveStatus wait_until(std::chrono::steady_clock::time_point deadline, std::optional<T>& out) {
    std::unique_lock lock(s_->mutex);
    s_->ready.wait_until(lock, deadline, [&] { return s_->message.has_value() || s_->sender_gone; });
    if (s_->message) {
      out = std::move(s_->message);
      s_->message.reset();
      return ReceiveStatus::Received;
    }
    return s_->sender_gone ? ReceiveStatus::SenderGone : ReceiveStatus::TimedOut;
  }

 private:
  std::shared_ptr<detail::OneShotState<T>> s_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto s = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(s), OneShotReceiver<T>(s)};
}

}  // namespace lr
