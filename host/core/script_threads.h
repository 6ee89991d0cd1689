// script_threads.h - one thread that a script starts and ends
// (start_notifying_thread, loader_standin.h): the platform's part
// (loader_standin_posix.cpp, loader_standin_win.cpp).  script_threads.cpp
// keeps the running ones in order.
#pragma once

#include <string>

namespace panel {

// The platform's record of one running thread.
struct NotifyingThread;

// Starts a thread and returns once every loaded module has heard of it;
// nullptr and `why` when it could not start.
NotifyingThread* begin_thread(std::string& why);

// Ends the thread, returns once it has ended, and frees its record.
void end_thread(NotifyingThread* thread);

}  // namespace panel
