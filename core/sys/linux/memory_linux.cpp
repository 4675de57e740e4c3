#include <malloc.h>

#include "core/sys/memory_budget.h"

namespace lr {

void return_free_memory() {
  // Each thread's arena keeps what a large check freed; without this the
  // process's resident size grows by one check's peak per worker thread.
  malloc_trim(0);
}

}  // namespace lr
