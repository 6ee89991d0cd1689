// Finding the process's platform overrides on Windows: a host that provides
// them exports its record from its own executable, where a module finds it by
// name among the executable's exports.  A process without the export (the
// simulator itself) has no overrides.
#include "platform/platform.h"

#include <windows.h>

extern "C" const PlatformOverrides* platform_overrides(void)
{
    HMODULE program = GetModuleHandleA(nullptr);
    if (program == nullptr) return nullptr;
    FARPROC found = GetProcAddress(program, PLATFORM_OVERRIDES_SYMBOL);
    if (found == nullptr) return nullptr;
    const auto* overrides = reinterpret_cast<const PlatformOverrides*>(found);
    if (overrides->size < sizeof(uint32_t) * 2 || overrides->version < 1) return nullptr;
    return overrides;
}
