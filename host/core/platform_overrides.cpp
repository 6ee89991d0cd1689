// The platform overrides record of the host process.  Modules find it by
// name in the process's global symbol scope (platform/platform_posix.cpp);
// the build exports it from every executable that links the host core.
// Every service slot but the loader starts null (the built-in services); the
// loader is the host's stand-in from the start, before any module loads,
// and the host listens to the platform's notices from the start too.
#include "host/core/host.h"
#include "host/core/block_notices.h"
#include "host/core/loader_standin.h"

// C linkage comes from the declaration in host.h.
__attribute__((visibility("default"))) PlatformOverrides panel_platform_overrides = {
    sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION,
    nullptr,                  // library
    nullptr,                  // shm
    nullptr,                  // clock
    nullptr,                  // text_file
    &panel::kLoaderStandIn,   // loader
    &panel::kBlockNotices,    // notices: said as warnings (block_notices.h)
};
