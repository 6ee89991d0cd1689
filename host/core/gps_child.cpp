// The host's side of the GPS stand-in's line protocol: "ready" once its
// blocks exist, "steering N" answered by "ok", "status" answered by the
// two flags it reads, "quit".  The process and the channel are the
// platform's (gps_process.h).
#include "host/core/gps_child.h"

#include "host/core/gps_process.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace panel {

namespace {

// $PANEL_GPS_STANDIN, else the stand-in the build made.
std::string standin_program()
{
    if (const char* env = std::getenv("PANEL_GPS_STANDIN"); env != nullptr && env[0] != '\0') return env;
    return gps_process::built_program();
}

}  // namespace

std::string gps_start(std::optional<int32_t> steering)
{
    if (gps_process::running()) return "the GPS stand-in runs already";
    const std::string program = standin_program();
    std::vector<std::string> args;
    if (steering) {
        args.push_back("--steering");
        args.push_back(std::to_string(*steering));
    }
    if (std::string failed = gps_process::start(program, args); !failed.empty())
        return "cannot start the GPS stand-in \"" + program + "\": " + failed;
    const std::string answer = gps_process::read_line();
    if (answer == "ready") return "";
    gps_process::finish();
    return "the GPS stand-in \"" + program + "\" did not start" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_set_steering(int32_t steering)
{
    if (!gps_process::running()) return "the GPS stand-in does not run (gps start first)";
    const std::string answer = gps_process::ask("steering " + std::to_string(steering));
    return answer == "ok" ? "" : "the GPS stand-in did not take the steering flag" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_stop()
{
    if (!gps_process::running()) return "the GPS stand-in does not run";
    gps_process::finish();
    return "";
}

GpsStatus gps_status()
{
    GpsStatus status;
    if (!gps_process::running()) return status;
    status.running = true;
    int steering = 0, power_off = 0;
    const std::string answer = gps_process::ask("status");
    if (std::sscanf(answer.c_str(), "steering_flag %d power_off_flag %d", &steering, &power_off) == 2) {
        status.steering_flag = steering;
        status.power_off_flag = power_off;
    }
    return status;
}

}  // namespace panel
