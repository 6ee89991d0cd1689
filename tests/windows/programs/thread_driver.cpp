// thread_driver - loads a module with the system loader while threads of its
// own start and end, so that the module's entry point hears about real
// threads.
//
//   thread_driver MODULE
//
// In this order: starts thread 0; loads MODULE; starts threads 1, 2 and 3,
// each once the one before it runs; ends threads 3, 2, 1, then 0 (which
// started before the module was loaded); unloads MODULE.  Says "done", or
// "error: ..." with exit status 1.
#include <windows.h>

#include <cstdio>

namespace {

struct Worker {
    HANDLE thread  = nullptr;
    HANDLE running = nullptr;   // set by the thread once it runs
    HANDLE stop    = nullptr;   // set to end it
};

DWORD WINAPI worker_life(void* argument)
{
    auto* worker = static_cast<Worker*>(argument);
    SetEvent(worker->running);
    WaitForSingleObject(worker->stop, INFINITE);
    return 0;
}

bool start(Worker& worker)
{
    worker.running = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    worker.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (worker.running == nullptr || worker.stop == nullptr) return false;
    worker.thread = CreateThread(nullptr, 0, worker_life, &worker, 0, nullptr);
    return worker.thread != nullptr && WaitForSingleObject(worker.running, 10000) == WAIT_OBJECT_0;
}

bool end(Worker& worker)
{
    SetEvent(worker.stop);
    return WaitForSingleObject(worker.thread, 10000) == WAIT_OBJECT_0;
}

int fail(const char* what)
{
    std::printf("error: %s (system error %lu)\n", what, GetLastError());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return fail("usage: thread_driver MODULE");
    Worker workers[4];
    if (!start(workers[0])) return fail("cannot start thread 0");
    HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return fail("cannot load the module");
    for (int i = 1; i <= 3; ++i)
        if (!start(workers[i])) return fail("cannot start a thread");
    for (int i = 3; i >= 0; --i)
        if (!end(workers[i])) return fail("a thread does not end");
    if (!FreeLibrary(module)) return fail("cannot unload the module");
    std::printf("done\n");
    return 0;
}
