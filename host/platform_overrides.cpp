// The platform overrides record of the host process.  Modules find it by
// name in the process's global symbol scope (platform/platform_posix.cpp);
// the build exports it from every executable that links the host core.
#include "host/host.h"
#include "host/systems_state.h"

// C linkage comes from the declaration in host.h.
__attribute__((visibility("default"))) PlatformOverrides panel_platform_overrides = {
    sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// The systems side of the host (the loader stand-in that delivers thread
// notifications, the systems block and GPS fields of the JSON state)
// registers itself when its object is linked.  Referring to it from this
// always-linked object links it into every program that links the host core,
// whether or not that program runs scripts.
__attribute__((used)) static const PlatformLoader* (*const link_systems_state)() = &panel::host_loader;
