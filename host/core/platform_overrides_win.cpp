// The platform overrides record of the host process on Windows.  Modules
// find it by name among the exports of the program itself
// (platform/platform_win.cpp).  Every slot starts null: the modules use the
// built-in services, and the system loader sends them their library and
// thread notifications, so no loader stand-in is needed.
#include "host/core/host.h"
#include "host/core/block_notices.h"

// C linkage comes from the declaration in host.h.
__declspec(dllexport) PlatformOverrides panel_platform_overrides = {
    sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION,
    nullptr,   // library
    nullptr,   // shm
    nullptr,   // clock
    nullptr,   // text_file
    nullptr,   // loader: the system's own
    &panel::kBlockNotices,   // notices: said as warnings (block_notices.h)
};
