// systems_state.h - what the host adds for the aircraft systems modules:
// the platform loader's thread notifications, the GPS stand-in program, and
// the SystemsBlock as the host sees it.
//
// These belong to the host process, not to one Host record: the loader, the
// named blocks and the GPS program are process-wide, as they would be on the
// simulator's platform.  Every function is called on the panel thread.
#pragma once

#include "platform/loader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace panel {

// ------------------------------------------------------ thread notifications

// The host's stand-in for the platform loader: modules that name an entry
// routine register it while they load.  Put into the process's overrides
// (PlatformOverrides.loader) before main runs; tests that replace the
// overrides record put it back from here.
const PlatformLoader* host_loader();

// Starts a thread that runs the thread attach notification of every
// registered module on itself; returns once they ran.  "" or the failure.
std::string start_notifying_thread();

// Ends the thread started last: it runs the thread detach notifications of
// the modules registered now, on itself, and ends; returns once it ended.
// Fails when no such thread runs.
std::string stop_notifying_thread();

// Threads started and not yet stopped.
int notifying_threads();

// ------------------------------------------------------------ GPS stand-in

// The GPS stand-in as the host sees it; the flags are what the stand-in
// reads in its GpsComBlock (absent while it does not run).
struct GpsStatus {
    bool                   running = false;
    std::optional<int32_t> steering_flag;
    std::optional<int32_t> power_off_flag;
};

// Starts the GPS stand-in (program $PANEL_GPS_STANDIN, else the one the
// build made), which creates the two GPS blocks, and waits until they exist.
std::string gps_start(std::optional<int32_t> steering);
// Sets steering_flag in the stand-in's GpsComBlock.
std::string gps_set_steering(int32_t steering);
// Stops the stand-in and waits until it has released its blocks.
std::string gps_stop();
GpsStatus gps_status();

// -------------------------------------------------------------- SystemsBlock

// Whether FIELD names a SystemsBlock field and VALUE suits its type: "" or
// the message.
std::string check_block_field(const std::string& field, const std::string& value);

// Writes VALUE into FIELD of the SystemsBlock that exists now, as another
// panel gauge would.  Fails when no block exists; never creates one.
std::string write_block_field(const std::string& field, const std::string& value);

}  // namespace panel
