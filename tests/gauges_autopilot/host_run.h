// host_run.h - runs a scenario script through the real panelhost program
// against the built module files and reads back the JSON state it dumps.
#pragma once

#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace hostrun {

using nlohmann::json;

struct Run {
    int         status = -1;  // panelhost's exit status
    std::string out;          // standard output
    std::string err;          // standard error
};

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Path of a scratch file of this test, in the test program's scratch
// folder (removed when the program ends).
inline std::string scratch(const std::string& name)
{
    static const test::ScratchFolder folder("gauge-runs");
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string stem = std::string(t->test_suite_name()) + "." + t->name();
    for (char& c : stem)
        if (c == '/') c = '_';
    return folder.file(stem + "." + name);
}

// Writes `script` to a file and runs `panelhost run FILE --modules DIR`.
inline Run run_script(const std::string& script)
{
    const std::string file = scratch("panel");
    std::ofstream(file) << script;
    const std::string out = scratch("out"), err = scratch("err");
    // A named-block prefix of its own: tests running side by side share none.
    const std::string command = "PANEL_SHM_PREFIX=${PANEL_SHM_PREFIX}autopilot-$$- " + std::string(PANELHOST) + " run '" + file + "' --modules '" +
                                PANEL_MODULES_DIR + "' >'" + out + "' 2>'" + err + "'";
    Run run;
    const int raw = std::system(command.c_str());
    run.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    run.out = read_text(out);
    run.err = read_text(err);
    return run;
}

// Runs a script that must succeed and ends with `dump` to standard output;
// returns the dumped state (null JSON after a recorded failure).
inline json run_state(const std::string& script)
{
    Run run = run_script(script);
    EXPECT_EQ(run.status, 0) << "panelhost failed:\n" << run.err << "\nscript:\n" << script;
    json state = json::parse(run.out, nullptr, false);
    EXPECT_FALSE(state.is_discarded()) << "no JSON state on standard output:\n" << run.out;
    return state.is_discarded() ? json() : state;
}

// A state written by `dump FILE` during the run.
inline json read_state(const std::string& path)
{
    json state = json::parse(read_text(path), nullptr, false);
    EXPECT_FALSE(state.is_discarded()) << "no JSON state in " << path;
    return state.is_discarded() ? json() : state;
}

// The placed gauge with placement id `id`.
inline json gauge(const json& state, const std::string& id)
{
    if (state.contains("gauges"))
        for (const json& g : state["gauges"])
            if (g.value("id", "") == id) return g;
    ADD_FAILURE() << "no gauge '" << id << "' in the state";
    return json::object();
}

// Element number `order` (drawing order, from 1) of gauge `id`.
inline json element(const json& state, const std::string& id, int order)
{
    json g = gauge(state, id);
    if (g.contains("elements"))
        for (const json& e : g["elements"])
            if (e.value("order", 0) == order) return e;
    ADD_FAILURE() << "gauge '" << id << "' has no element " << order;
    return json::object();
}

struct Event {
    uint64_t    cycle;
    std::string gauge;
    uint32_t    id;
    int64_t     value;
};

inline std::vector<Event> events(const json& state)
{
    std::vector<Event> list;
    if (state.contains("events"))
        for (const json& e : state["events"])
            list.push_back({e.at("cycle").get<uint64_t>(), e.at("gauge").get<std::string>(),
                            e.at("id").get<uint32_t>(), e.at("value").get<int64_t>()});
    return list;
}

// The events that arrived while `cycle` cycles had run.
inline std::vector<Event> events_at(const json& state, uint64_t cycle)
{
    std::vector<Event> list;
    for (const Event& e : events(state))
        if (e.cycle == cycle) list.push_back(e);
    return list;
}

}  // namespace hostrun

namespace hostrun {

// One click on a gauge and whether it should send `event` (value 0).
struct ClickCase {
    std::string what;   // where the click lands, for messages
    int32_t     x, y;   // background pixels
    bool        sends;
    uint32_t    event;
};

// The clicks at the edges of a box: its four corner pixels send, and the
// pixel just outside each side (where that still lies on the gauge) does not.
inline std::vector<ClickCase> box_edges(const std::string& name, int32_t x, int32_t y, int32_t w,
                                        int32_t h, uint32_t event, int32_t gauge_w, int32_t gauge_h)
{
    const int32_t cx = x + w / 2, cy = y + h / 2;
    std::vector<ClickCase> cases = {
        {name + " top-left corner",     x,         y,         true,  event},
        {name + " top-right corner",    x + w - 1, y,         true,  event},
        {name + " bottom-left corner",  x,         y + h - 1, true,  event},
        {name + " bottom-right corner", x + w - 1, y + h - 1, true,  event},
        {name + " left of the box",     x - 1,     cy,        false, event},
        {name + " right of the box",    x + w,     cy,        false, event},
        {name + " above the box",       cx,        y - 1,     false, event},
        {name + " below the box",       cx,        y + h,     false, event},
    };
    std::vector<ClickCase> on_gauge;
    for (const ClickCase& c : cases)
        if (c.x >= 0 && c.y >= 0 && c.x < gauge_w && c.y < gauge_h) on_gauge.push_back(c);
    return on_gauge;
}

// Places `module` as `id`, clicks each case in a cycle of its own and checks
// that exactly the cases that should send sent their event once, value 0,
// from this gauge, and nothing else was sent.
inline void check_clicks(const std::string& module, const std::string& id,
                         const std::vector<ClickCase>& cases)
{
    std::string script = "place " + module + " \"" + module + "\" as " + id + "\n";
    for (const ClickCase& c : cases)
        script += "click " + id + " " + std::to_string(c.x) + " " + std::to_string(c.y) + "\ncycle\n";
    script += "dump\n";
    json state = run_state(script);
    for (size_t i = 0; i < cases.size(); ++i) {
        const ClickCase& c = cases[i];
        std::vector<Event> sent = events_at(state, i);
        SCOPED_TRACE(module + ": " + c.what + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        if (!c.sends) {
            EXPECT_TRUE(sent.empty()) << "sent event " << (sent.empty() ? 0 : sent[0].id);
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, c.event);
        EXPECT_EQ(sent[0].value, 0);
        EXPECT_EQ(sent[0].gauge, id);
    }
    EXPECT_EQ(events(state).size(), size_t(std::count_if(cases.begin(), cases.end(),
                                                         [](const ClickCase& c) { return c.sends; })));
}

}  // namespace hostrun
