// The platform overrides record of the host process.  Modules find it by
// name in the process's global symbol scope (platform/platform_posix.cpp);
// the build exports it from every executable that links the host core.
#include "host/host.h"

// C linkage comes from the declaration in host.h.
__attribute__((visibility("default"))) PlatformOverrides panel_platform_overrides = {
    sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr,
};
