// The full-panel scenario run twice, in two processes: the same states, the
// same pictures, the same trace.  Only what a process cannot repeat is set
// aside: the addresses of the GPS views (in the state and in the trace's
// attach line) and the trace's time of day, of which the test keeps whether
// they are there.
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include "host/script/json_dump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int                      status = -1;
    std::string              err;
    std::vector<std::string> files;   // contents of the files the run wrote, by name
    std::vector<std::string> names;
    panel::Json              state, final_state;   // state.json and final.json as read
};

panel::Json without_addresses(panel::Json state)
{
    if (state["systems_block"].is_object())
        for (const char* field : {"gps_com_view", "gps_pgr_view"})
            state["systems_block"][field] = state["systems_block"][field] != 0;
    return state;
}

std::string trace_without_time_and_address(const std::string& text)
{
    static const std::regex prefix(R"(^[0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} )");
    static const std::regex address(R"(Addr=0x[0-9A-F]{8})");
    std::stringstream lines(text);
    std::string out;
    for (std::string l; std::getline(lines, l);) {
        EXPECT_TRUE(std::regex_search(l, prefix)) << "no time prefix: " << l;
        out += std::regex_replace(std::regex_replace(l, prefix, ""), address, "Addr=set") + "\n";
    }
    return out;
}

Outcome run_full_panel(int n)
{
    test::ScratchFolder dir;
    const test::Run r = test::panelhost({"run", SCENARIOS_DIR "/full_panel.scn"}, dir.path(),
                                        {{"PANEL_SHM_PREFIX", "robust-twice-" + std::to_string(getpid()) + "-" + std::to_string(n) + "-"}});
    Outcome o;
    o.status = r.status;
    o.err = r.err;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
        const std::string name = p.filename().string(), text = test::read_file(p.string());
        o.names.push_back(name);
        if (p.extension() == ".json") {
            const panel::Json j = without_addresses(panel::Json::parse(text));
            (name == "state.json" ? o.state : o.final_state) = j;
            o.files.push_back(j.dump(1));
        }
        else if (name == "KeloV60.Trc") o.files.push_back(trace_without_time_and_address(text));
        else o.files.push_back(text);
    }
    return o;
}

TEST(Repeatability, TheFullPanelTwiceGivesTheSameStateAndPictures)
{
    const Outcome first = run_full_panel(1), second = run_full_panel(2);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");   // no warning, no report
    ASSERT_EQ(second.status, 0) << second.err;
    // Both states, sixteen pictures and the trace.
    ASSERT_EQ(first.names.size(), 19u);
    ASSERT_EQ(first.names, second.names);
    for (size_t i = 0; i < first.names.size(); ++i)
        EXPECT_TRUE(first.files[i] == second.files[i]) << first.names[i] << " differs";

    // The run did what the scenario says: every gauge placed, events sent,
    // the block and the GPS program seen; at the end nothing is loaded.
    const panel::Json state = first.state, final_state = first.final_state;
    EXPECT_EQ(state["gauges"].size(), 17u);
    EXPECT_GT(state["events"].size(), 50u);
    EXPECT_EQ(state["systems_block"]["server_installed"], 1);
    EXPECT_EQ(state["systems_block"]["gps_com_view"], true);
    EXPECT_EQ(final_state["gauges"].size(), 0u);
    EXPECT_TRUE(final_state["systems_block"].is_null());
}

}  // namespace
