// The process's platform overrides record, for test programs that do not
// link the panel host (which defines its own).  Every slot starts null.
#include "platform/platform.h"

extern "C" {
__attribute__((visibility("default"))) PlatformOverrides panel_platform_overrides = {
    sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION, nullptr, nullptr, nullptr, nullptr, nullptr,
};
}
