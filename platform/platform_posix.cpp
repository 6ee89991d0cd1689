// Finding the process's platform overrides on a POSIX loader: the host
// exports its record as a dynamic symbol of the executable, which a module
// finds through the global symbol scope.
#include "platform/platform.h"

#include <dlfcn.h>

extern "C" const PlatformOverrides* platform_overrides(void)
{
    void* found = dlsym(RTLD_DEFAULT, PLATFORM_OVERRIDES_SYMBOL);
    if (found == nullptr) return nullptr;
    const auto* overrides = static_cast<const PlatformOverrides*>(found);
    if (overrides->size < sizeof(uint32_t) * 2 || overrides->version < 1) return nullptr;
    return overrides;
}
