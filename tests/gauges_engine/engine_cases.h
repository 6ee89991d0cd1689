// engine_cases.h - what the tests of the engine gauges and the vertical speed
// indicator share: the builds and their tokens, the geometry of a needle's
// direction, and a script that sets variables and dumps the state per step.
#pragma once

#include "runtime/gauge.h"
#include "tests/gauges_autopilot/host_run.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace engine_cases {

using hostrun::json;

// One module and the token its needles read.  `decoy_token` is a variable
// the module must not read: the other engine's token, or for the vertical
// speed indicator the readout's token.
struct Build {
    const char* module;
    int32_t     token;
    int32_t     decoy_token;
    int         width, height;   // the dial's size in pixels
};

constexpr Build kBuilds[] = {
    /* module          token  decoy  size       */
    {"corvan_trq1",    633,   652,   302, 302},
    {"corvan_trq2",    652,   633,   302, 302},
    {"corvan_rpm1",    627,   646,   302, 302},
    {"corvan_rpm2",    646,   627,   302, 302},
    {"corvan_ff1",     638,   657,   302, 302},
    {"corvan_ff2",     657,   638,   302, 302},
    {"corvan_vs",       65,   120,   147, 147},
};

inline const Build& build(const std::string& module)
{
    for (const Build& b : kBuilds)
        if (module == b.module) return b;
    ADD_FAILURE() << "no build " << module;
    return kBuilds[0];
}

// Direction of background pixel `to` seen from pixel `from`, in degrees
// clockwise from 12 o'clock, 0 <= d < 360 (y grows downwards).
inline double toward(PixPoint from, PixPoint to)
{
    const double d = std::atan2(double(to.x - from.x), -double(to.y - from.y)) * 180.0 / std::numbers::pi;
    return d < 0 ? d + 360.0 : d;
}

// A direction turned on by `degrees` clockwise (negative: anticlockwise).
inline double after(double direction, double degrees)
{
    const double d = std::fmod(direction + degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Difference of two directions, -180 < diff <= 180.
inline double angle_diff(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

// A double written so that the host reads back exactly the same value.
inline std::string number(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// One step of a run: variables to set, then one cycle, then the state.
struct Step {
    std::vector<std::pair<int32_t, double>> vars;
};

// Places `module` as `id`, runs each step (set its variables, one cycle,
// dump the state to a file of its own) and returns the states in order.
inline std::vector<json> run_steps(const std::string& module, const std::string& id,
                                   const std::vector<Step>& steps)
{
    std::string script = "place " + module + " \"" + module + "\" as " + id + "\n";
    std::vector<std::string> files;
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const auto& [token, value] : steps[i].vars)
            script += "var " + std::to_string(token) + " " + number(value) + "\n";
        files.push_back(hostrun::scratch("step" + std::to_string(i) + ".json"));
        script += "cycle\ndump " + files.back() + "\n";
    }
    hostrun::Run run = hostrun::run_script(script);
    EXPECT_EQ(run.status, 0) << run.err << "\nscript:\n" << script;
    std::vector<json> states;
    for (const std::string& f : files) states.push_back(hostrun::read_state(f));
    return states;
}

}  // namespace engine_cases
