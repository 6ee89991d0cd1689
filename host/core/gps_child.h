// gps_child.h - the GPS stand-in program as a child process of the host.
//
// The stand-in creates the two GPS blocks and answers one line per request
// on its standard input and output.  Process-wide, like the blocks it
// holds; every function is called on the panel thread.  Starting and
// talking to a child process is the platform's (gps_child_posix.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace panel {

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

}  // namespace panel
