// The loader stand-in's threads on Windows: the system loader notifies
// every loaded module itself, so the host needs no stand-in (the overrides
// record leaves the loader slot empty) and the threads a script starts and
// ends are real threads of the process, which the system announces to each
// module (thread attach when one starts, thread detach when it ends).  Each
// waits until the script ends it; those still running when the process
// ends are ended then, in reverse order.  The threads are the system's own
// (the compilers' win32 thread model has no std::thread).
#include "host/core/loader_standin.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace panel {

namespace {

struct ScriptThread {
    HANDLE thread  = nullptr;
    HANDLE running = nullptr;   // set by the thread once it runs
    HANDLE stop    = nullptr;   // set to end it
    ~ScriptThread()
    {
        for (HANDLE h : {thread, running, stop})
            if (h != nullptr) CloseHandle(h);
    }
};

DWORD WINAPI thread_life(void* argument)
{
    auto* t = static_cast<ScriptThread*>(argument);
    SetEvent(t->running);
    WaitForSingleObject(t->stop, INFINITE);
    return 0;
}

void end_thread(ScriptThread& t)
{
    SetEvent(t.stop);
    WaitForSingleObject(t.thread, INFINITE);
}

struct Threads {
    std::vector<std::unique_ptr<ScriptThread>> running;
    ~Threads()
    {
        while (!running.empty()) {
            end_thread(*running.back());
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
    auto t = std::make_unique<ScriptThread>();
    t->running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (t->running == nullptr || t->stop == nullptr) return "cannot start a thread: no event";
    t->thread = CreateThread(nullptr, 0, thread_life, t.get(), 0, nullptr);
    if (t->thread == nullptr) return "cannot start a thread (system error " + std::to_string(GetLastError()) + ")";
    // Once it runs, every module has heard of it.
    WaitForSingleObject(t->running, INFINITE);
    threads().running.push_back(std::move(t));
    return "";
}

std::string stop_notifying_thread()
{
    auto& running = threads().running;
    if (running.empty()) return "no thread started by the script is running";
    end_thread(*running.back());
    running.pop_back();
    return "";
}

int notifying_threads() { return static_cast<int>(threads().running.size()); }

}  // namespace panel
