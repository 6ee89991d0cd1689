// The threads a script starts and ends, last started first ended; threads
// still running when the process ends are ended then, in reverse order,
// each with its detach notifications.  Starting and ending one is the
// platform's (script_threads.h).
#include "host/core/loader_standin.h"
#include "host/core/script_threads.h"

#include <string>
#include <vector>

namespace panel {

namespace {

struct Threads {
    std::vector<NotifyingThread*> running;
    ~Threads()
    {
        while (!running.empty()) {
            end_thread(running.back());
            running.pop_back();
        }
    }
};

Threads& threads()
{
    static Threads t;
    return t;
}

}  // namespace

std::string start_notifying_thread()
{
    std::string why;
    NotifyingThread* thread = begin_thread(why);
    if (thread == nullptr) return why;
    threads().running.push_back(thread);
    return "";
}

std::string stop_notifying_thread()
{
    auto& running = threads().running;
    if (running.empty()) return "no thread started by the script is running";
    end_thread(running.back());
    running.pop_back();
    return "";
}

int notifying_threads() { return static_cast<int>(threads().running.size()); }

}  // namespace panel
