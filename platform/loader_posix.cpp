// Loader notifications on a POSIX system.  The dynamic loader runs library
// constructors and destructors but tells a library nothing about threads, so
// process attach and detach are sent from the constructor and destructor,
// and thread notifications only by a stand-in loader that the process
// provides (see loader.h).
#include "platform/loader.h"
#include "platform/platform.h"

namespace {

int builtin_register(PlatformEntryFn /*entry*/)
{
    return 0;   // nothing on this platform would ever call it
}

void builtin_unregister(PlatformEntryFn /*entry*/) {}

}  // namespace

extern "C" const PlatformLoader platform_loader_builtin = {
    sizeof(PlatformLoader), PLATFORM_LOADER_VERSION, builtin_register, builtin_unregister,
};

extern "C" const PlatformLoader* platform_loader(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, loader), &platform_loader_builtin,
                                            sizeof(PlatformLoader), PLATFORM_LOADER_VERSION);
    return static_cast<const PlatformLoader*>(table);
}

extern "C" void platform_module_loaded(PlatformEntryFn entry)
{
    if (entry == nullptr) return;
    (void)entry(PLATFORM_PROCESS_ATTACH);
    (void)platform_loader()->register_entry(entry);
}

extern "C" void platform_module_unloading(PlatformEntryFn entry)
{
    if (entry == nullptr) return;
    platform_loader()->unregister_entry(entry);
    (void)entry(PLATFORM_PROCESS_DETACH);
}
