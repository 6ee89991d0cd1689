// block_notices.h - what the platform layer tells the host about shared
// blocks (platform/notices.h), as warnings for standard error.
//
// The layer's copy in each module prints nothing: it tells the process's
// notices table, which is this one from the start (platform_overrides.cpp).
// A notice may come on any thread, also from a module's constructor while
// the module loads; it waits here until the loader or the placing of a
// gauge hands it on with its warnings, so that the script runner prints it
// as a warning of the line that caused it.
#pragma once

#include "platform/notices.h"

#include <string>
#include <vector>

namespace panel {

extern const PlatformNotices kBlockNotices;

// The lines told since the last call: a block refused and why ("shared
// block "KeloV600" not used: ..."), or the SystemsBlock held by another
// process as well (another host under the same name prefix; the GPS
// program holding its own blocks is as it should be and says nothing).
// Each line is given once per process however often it is told; names in
// it are made safe for one line.
std::vector<std::string> take_block_notices();

}  // namespace panel
