// loader_standin.h - the host's stand-in for the platform loader: modules
// that name an entry routine register it while they load, and threads the
// host starts and ends tell them so (thread attach and detach).
//
// This belongs to the host process, not to one Host record: the loader is
// process-wide, as it is on the simulator's platform.  Every function is
// called on the panel thread.  The implementation is the platform's own
// (loader_standin_posix.cpp): where the platform's loader notifies modules
// itself, its file starts and ends real threads and the loader does the rest.
#pragma once

#include "platform/loader.h"

#include <string>

namespace panel {

// The stand-in.  The process's overrides record (platform_overrides.cpp)
// holds it from the start; tests that replace the record put it back.
extern const PlatformLoader kLoaderStandIn;

// Starts a thread that runs the thread attach notification of every
// registered module on itself; returns once they ran.  "" or the failure.
std::string start_notifying_thread();

// Ends the thread started last: it runs the thread detach notifications of
// the modules registered now, on itself, and ends; returns once it ended.
// Fails when no such thread runs.
std::string stop_notifying_thread();

// Threads started and not yet stopped.
int notifying_threads();

}  // namespace panel
