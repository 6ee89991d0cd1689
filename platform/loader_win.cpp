// Loader notifications on Windows: the system loader calls each library's
// entry point itself, with process attach while the library is being loaded,
// process detach while it is being unloaded (or the process ends), and
// thread attach and detach on every thread that starts or ends in the
// process meanwhile.  PLATFORM_MODULE_ENTRY makes that entry point and hands
// each notification to the module's entry routine; no stand-in is involved,
// so the thread notifications are those of the threads that really run.
#include "platform/loader.h"
#include "platform/platform.h"

namespace {

int builtin_register(PlatformEntryFn /*entry*/)
{
    return 1;   // the system loader delivers them to the entry point
}

void builtin_unregister(PlatformEntryFn /*entry*/) {}

}  // namespace

extern "C" const PlatformLoader platform_loader_builtin = {
    sizeof(PlatformLoader), PLATFORM_LOADER_VERSION, builtin_register, builtin_unregister,
};

extern "C" void platform_module_loaded(PlatformEntryFn entry)
{
    if (entry != nullptr) (void)entry(PLATFORM_PROCESS_ATTACH);
}

extern "C" void platform_module_unloading(PlatformEntryFn entry)
{
    if (entry != nullptr) (void)entry(PLATFORM_PROCESS_DETACH);
}

extern "C" int platform_module_notified(PlatformEntryFn entry, uint32_t reason)
{
    if (entry == nullptr) return 1;
    switch (reason) {
    case PLATFORM_PROCESS_ATTACH:
        // A refusal here would make the loader refuse the library.
        return entry(PLATFORM_PROCESS_ATTACH) != 0 ? 1 : 0;
    case PLATFORM_PROCESS_DETACH:
    case PLATFORM_THREAD_ATTACH:
    case PLATFORM_THREAD_DETACH:
        (void)entry(reason);
        return 1;
    default:
        return 1;   // notifications of later systems: not ours
    }
}
