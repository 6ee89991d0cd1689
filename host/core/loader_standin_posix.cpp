// The host's loader stand-in: the entry routines modules register while
// they load, and threads that run their thread notifications.  On this
// platform the loader tells modules nothing of threads, so the host's
// threads run the notifications themselves.
#include "host/core/loader_standin.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace panel {

namespace {

// Registered entry routines.  Never destroyed: modules still loaded when the
// process ends withdraw their entry from their destructors, after the
// program's own objects are gone.
struct Registry {
    std::mutex                   mutex;
    std::vector<PlatformEntryFn> entries;
};

Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

int host_register_entry(PlatformEntryFn entry)
{
    if (entry == nullptr) return 0;
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().entries.push_back(entry);
    return 1;
}

void host_unregister_entry(PlatformEntryFn entry)
{
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& e = registry().entries;
    for (auto it = e.begin(); it != e.end();) it = *it == entry ? e.erase(it) : it + 1;
}

// Runs every registered entry with `reason`, on the calling thread.  The
// lock keeps modules from withdrawing meanwhile.
void notify_modules(uint32_t reason)
{
    std::lock_guard<std::mutex> guard(registry().mutex);
    for (PlatformEntryFn entry : registry().entries) (void)entry(reason);
}

// ------------------------------------------------------- notifying threads

struct NotifyingThread {
    std::mutex              mutex;
    std::condition_variable changed;
    bool                    attached = false;
    bool                    stop     = false;
    std::thread             thread;
};

void thread_life(NotifyingThread* t)
{
    notify_modules(PLATFORM_THREAD_ATTACH);
    std::unique_lock<std::mutex> lock(t->mutex);
    t->attached = true;
    t->changed.notify_all();
    t->changed.wait(lock, [t] { return t->stop; });
    lock.unlock();
    notify_modules(PLATFORM_THREAD_DETACH);
}

void end_thread(NotifyingThread& t)
{
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        t.stop = true;
    }
    t.changed.notify_all();
    t.thread.join();
}

// Threads still running when the process ends are ended then, each with
// its detach notifications.
struct Threads {
    std::vector<std::unique_ptr<NotifyingThread>> running;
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

const PlatformLoader kLoaderStandIn = {
    sizeof(PlatformLoader), PLATFORM_LOADER_VERSION, host_register_entry, host_unregister_entry,
};

std::string start_notifying_thread()
{
    auto t = std::make_unique<NotifyingThread>();
    NotifyingThread* raw = t.get();
    try {
        raw->thread = std::thread(thread_life, raw);
    } catch (const std::system_error& e) {
        return std::string("cannot start a thread: ") + e.what();
    }
    {
        std::unique_lock<std::mutex> lock(raw->mutex);
        raw->changed.wait(lock, [raw] { return raw->attached; });
    }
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
