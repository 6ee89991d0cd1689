// Lines the Windows host cannot carry out (it neither draws nor plays
// feeds) are refused under wine with one line each, naming the script
// line, and the rest of the script runs: the gauge placed after them is
// in the state.
#include "tests/windows/wine_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Arch { const char* name; const char* programs; const char* modules; };
// GoogleTest picks this up to show the parameter by its name in messages.
void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

class WineRefusals : public ::testing::TestWithParam<Arch> {};

TEST_P(WineRefusals, PngAndFeedLinesRefusedOneLineEachTheScriptRunsOn)
{
    const Arch& arch = GetParam();
    // The process id and architecture keep parallel runs apart; the folder's name also serves as
    // the shared memory prefix below.
    const fs::path scratch = fs::temp_directory_path() / ("wine-refusals-" + std::to_string(getpid()) + "-" + arch.name);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::ofstream(scratch / "flight.csv") << "time,alt\n0,100\n1,200\n";
    // The refused lines are 1 and 4, the numbers expected in the messages below; moving a line
    // here means changing them there.
    std::ofstream(scratch / "refused.scn") << "feed flight.csv\n"
                                              "place corvan_vs \"corvan_vs\"\n"
                                              "cycle\n"
                                              "png vs.png corvan_vs\n"
                                              "dump\n";
    const wintest::HostRun run =
        wintest::run_in(scratch, scratch.filename().string() + "-",
                        {WINE_PROGRAM, std::string(arch.programs) + "/panelhost.exe", "run", "refused.scn",
                         "--modules", arch.modules});
    EXPECT_EQ(run.status, 1) << "a line failed while running";
    // The whole error output is compared, so one extra message also fails the test.
    EXPECT_EQ(run.err,
              "refused.scn:1: feed: this host plays no feeds (the Windows build has the core and scripts only); "
              "nothing set\n"
              "refused.scn:4: png: this host does not draw (the Windows build has the core and scripts only); "
              "nothing written\n");
    EXPECT_FALSE(fs::exists(scratch / "vs.png"));
    // With exceptions turned off, bad JSON gives a discarded value, which is no object, and the
    // next check then shows the raw output.
    const nlohmann::json state = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(state.is_object()) << run.out;
    ASSERT_EQ(state["gauges"].size(), 1u);
    EXPECT_EQ(state["gauges"][0]["module"], "corvan_vs");
    // The single `cycle` line was carried out although the line before the gauge's was refused.
    EXPECT_EQ(state["cycle"], 1);
    // A failed ASSERT returns before this, leaving the folder in place.
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Arch, WineRefusals,
                         ::testing::Values(Arch{"x86", WINDOWS_X86_PROGRAMS, WINDOWS_X86_MODULES},
                                           Arch{"x64", WINDOWS_X64_PROGRAMS, WINDOWS_X64_MODULES}),
                         [](const ::testing::TestParamInfo<Arch>& arch) { return std::string(arch.param.name); });

}  // namespace
