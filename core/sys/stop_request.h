#pragma once
// The system's requests to end the program (SIGINT and SIGTERM on Linux),
// taken by one waiting thread instead of interrupting whichever thread they
// meet. The Linux implementation is in linux/.

namespace lr {

// Holds the requests back from the calling thread and every thread it starts
// afterwards, so that wait_for_stop_request takes them. Call it before any
// other thread starts.
void hold_stop_requests();

// Blocks until a request to end arrives (after hold_stop_requests).
void wait_for_stop_request();

// Asks this process to end, the same way an outside request does.
void request_stop();

}  // namespace lr
