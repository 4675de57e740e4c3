/*
 * Starts pthreads with a chosen stack size and name, detached or joinable. create_thread does the
 * work for both kinds and passes name and body to run_thread in a heap object. JoinableThread
 * keeps the pthread handle in native_; a null native_ means there is nothing left to join or
 * detach.
 */
#include "core/sys/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace lr {

namespace {

struct ThreadStart {
  std::string name;
  std::function<void()> body;
};

void* run_thread(void* arg) {
  // The new thread takes ownership here, so the start data is freed when the body returns.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  if (!start->name.empty()) pthread_setname_np(pthread_self(), start->name.c_str());
  start->body();
  return nullptr;
}

// Starts body on a new thread; detached or joinable as asked.
std::optional<std::string> create_thread(const char* name, std::size_t stack_bytes, std::function<void()> body,
                                         bool detached, pthread_t& thread) {
  // Linux refuses a name longer than 15 bytes outright instead of cutting it, so it is cut here.
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{name ? std::string(name).substr(0, 15) : std::string(), std::move(body)});
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return std::string(std::strerror(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  if (rc == 0) rc = pthread_attr_setdetachstate(&attr, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
  if (rc == 0) rc = pthread_create(&thread, &attr, run_thread, start.get());
  pthread_attr_destroy(&attr);
  // On failure no thread took the start data, and the unique_ptr still frees it.
  if (rc != 0) return std::string(std::strerror(rc));
  (void)start.release();  // owned by the thread now
  return std::nullopt;
}

}  // namespace

std::optional<std::string> start_detached_thread(const char* name, std::size_t stack_bytes,
                                                 std::function<void()> body) {
  pthread_t thread;
  return create_thread(name, stack_bytes, std::move(body), true, thread);
}

struct JoinableThread::Native {
  pthread_t thread;
};

JoinableThread::JoinableThread() noexcept = default;
JoinableThread::JoinableThread(JoinableThread&& other) noexcept = default;

JoinableThread& JoinableThread::operator=(JoinableThread&& other) noexcept {
  if (this != &other) {
    // The thread held so far runs on by itself; dropping its handle without detaching would leak
    // its resources once it ends.
    if (native_) pthread_detach(native_->thread);
    native_ = std::move(other.native_);
  }
  return *this;
}

JoinableThread::~JoinableThread() {
  if (native_) pthread_detach(native_->thread);
}

Expected<JoinableThread> JoinableThread::start(const char* name, std::size_t stack_bytes, std::function<void()> body) {
  auto native = std::make_unique<Native>();
  // pthread_create writes the handle into native, so that is allocated first and moved into the
  // result only on success.
  if (auto error = create_thread(name, stack_bytes, std::move(body), false, native->thread)) return fail(*error);
  JoinableThread t;
  t.native_ = std::move(native);
  return t;
}

void JoinableThread::join() {
  if (!native_) return;
  pthread_join(native_->thread, nullptr);
  // Clearing the handle keeps the destructor from detaching a thread already joined, and makes a
  // second join() do nothing.
  native_.reset();
}

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

std::optional<StackBounds> current_thread_stack() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return std::nullopt;
  void* addr = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &addr, &size);
  // The attributes own memory of their own, so they are destroyed before the result is checked.
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return StackBounds{reinterpret_cast<std::uintptr_t>(addr), size};
}

}  // namespace lr
