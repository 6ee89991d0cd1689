// The loader stand-in's threads on Windows: the system loader notifies
// every loaded module itself, so the host needs no stand-in (the overrides
// record leaves the loader slot empty) and the threads a script starts and
// ends are real threads of the process, which the system announces to each
// module (thread attach when one starts, thread detach when it ends).  Each
// waits until the script ends it (script_threads.h).  The threads are the
// system's own: the compilers' win32 thread model has no std::thread.
#include "host/core/loader_standin.h"
#include "host/core/script_threads.h"

#include <windows.h>

#include <memory>
#include <string>

namespace panel {

struct NotifyingThread {
    HANDLE thread  = nullptr;
    HANDLE running = nullptr;   // set by the thread once it runs
    HANDLE stop    = nullptr;   // set to end it
    ~NotifyingThread()
    {
        for (HANDLE h : {thread, running, stop})
            if (h != nullptr) CloseHandle(h);
    }
};

namespace {

DWORD WINAPI thread_life(void* argument)
{
    auto* t = static_cast<NotifyingThread*>(argument);
    SetEvent(t->running);
    WaitForSingleObject(t->stop, INFINITE);
    return 0;
}

}  // namespace

NotifyingThread* begin_thread(std::string& why)
{
    auto t = std::make_unique<NotifyingThread>();
    t->running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t->stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (t->running == nullptr || t->stop == nullptr) {
        why = "cannot start a thread: no event";
        return nullptr;
    }
    t->thread = CreateThread(nullptr, 0, thread_life, t.get(), 0, nullptr);
    if (t->thread == nullptr) {
        why = "cannot start a thread (system error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    // Once it runs, every module has heard of it.
    WaitForSingleObject(t->running, INFINITE);
    return t.release();
}

void end_thread(NotifyingThread* t)
{
    SetEvent(t->stop);
    WaitForSingleObject(t->thread, INFINITE);
    delete t;
}

}  // namespace panel
