#pragma once
// The task runtime: a bounded pool of workers for short jobs (asset requests)
// and a bounded blocking pool for jobs that wait on files, dialogs or the
// network. Both are made on first use and live until the process ends.

#include <cstddef>
#include <functional>

namespace lr {

class TaskPool {
 public:
  TaskPool(const char* name, std::size_t max_threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues job; a new thread starts while all are busy and the bound allows.
  void spawn(std::function<void()> job);

  struct State;

 private:
  State* state_;  // never freed: workers may still run at process exit
};

TaskPool& worker_pool();
TaskPool& blocking_pool();

}  // namespace lr
