// Scenario scripts through the panelhost program.
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using test::panelhost;

// Runs the panelhost program on small script files in a scratch folder and checks its exit status,
// output and error text. Status 0 means that everything worked, 1 that a command failed while
// running, and 2 that the arguments or the script were refused beforehand. A script is checked as
// a whole before its first command runs; once it runs, a failed command is reported with its line
// and the later ones still run. Dumps are JSON, on standard output or in a file the command names,
// which lets the tests read the host's state back.
const std::string kFixtures = FIXTURE_MODULES_DIR;

TEST(Script, NoArgumentsPrintsUsage)
{
    test::ScratchFolder dir;
    const test::Run r = panelhost({}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: panelhost run SCRIPT [--modules DIR]", 0), 0u) << r.out;
    EXPECT_EQ(panelhost({"frobnicate"}, dir.path()).status, 2);
    EXPECT_EQ(panelhost({"run", "x.scn", "--bogus"}, dir.path()).status, 2);
}

TEST(Script, MalformedLinesStopTheScriptBeforeAnythingRuns)
{
    test::ScratchFolder dir;
    const std::string script = dir.write("bad.scn",
        "# a comment line\n"
        "dump\n"
        "frobnicate 1 2\n"
        "var 144 abc\n"
        "click g 1\n"
        "place m \"unterminated\n"
        "var 0x90 1x\n"
        "cycle -1\n"
        "var 0 5\n"
        "place m \"g\" like x\n"
        "click g 1 2 hold\n"
        "cycle 3   # a comment after a command\n"
        "var 99999999999 1\n"
        "load ../escape\n");
    const test::Run r = panelhost({"run", script}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "") << "the dump on line 2 must not run";
    const std::vector<std::string> expected = {
        script + ":3: unknown command \"frobnicate\"",
        script + ":4: value \"abc\" is not a number",
        script + ":5: usage: click ID X Y [hold N]",
        script + ":6: unterminated quoted word",
        script + ":7: value \"1x\" is not a number",
        script + ":8: cycle count \"-1\" is not a whole number from 0",
        script + ":9: token 0 names no variable",
        script + ":10: expected \"as\" before the id",
        script + ":11: usage: click ID X Y [hold N]",
        script + ":13: token \"99999999999\" is not a 32-bit integer",
        script + ":14: module name \"../escape\" is not a plain name",
    };
    for (const std::string& line : expected) EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_EQ(r.err.find(":12:"), std::string::npos) << r.err;
    EXPECT_EQ(panelhost({"run", dir.path() + "/missing.scn"}, dir.path()).status, 2);
}

TEST(Script, FailuresWhileRunningAreReportedAndTheRestRuns)
{
    test::ScratchFolder dir;
    const std::string script = dir.write("run.scn",
        "load fx_no_linkage\n"
        "place fx_elements \"rules\" as \"the rules\"\n"
        "place fx_wrong_id \"minimal\"\n"
        "var 201 100\n"
        "remove nobody\n"
        "cycle 2\n"
        "dump\n");
    const test::Run r = panelhost({"run", script, "--modules", kFixtures}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(script + ":1: " + kFixtures + "/fx_no_linkage.gau: exports: no Linkage export\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(script + ":3: " + kFixtures + "/fx_wrong_id.gau: records: module id 7 is not 19\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(script + ":5: no gauge placed as \"nobody\"\n"), std::string::npos) << r.err;
    const auto state = nlohmann::json::parse(r.out);
    EXPECT_EQ(state["cycle"], 2);
    ASSERT_EQ(state["gauges"].size(), 1u);
    EXPECT_EQ(state["gauges"][0]["id"], "the rules");
    EXPECT_EQ(state["gauges"][0]["elements"][1]["value"], 100);
}

TEST(Script, NumbersAndTheDumpFile)
{
    test::ScratchFolder dir;
    // Numbers may be hexadecimal in both places: 0x90 is token 144 and 0x10 is 16. The dump lists
    // variables by their decimal token.
    const std::string script = dir.write("numbers.scn",
        "var 0x90 0x10\n"
        "var -5 -0\n"
        "var 1 nan\n"
        "var 2 inf\n"
        "var 3 -inf\n"
        "var 4 29.92\n"
        "var 5 -1.5e3\n"
        "var 6 +7\n"
        "dump state.json\n");
    const test::Run r = panelhost({"run", script, "--modules", kFixtures}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // A relative dump path is taken from the working folder, which the second argument of
    // panelhost() sets.
    const auto state = nlohmann::json::parse(test::read_file(dir.path() + "/state.json"));
    const auto& v = state["vars"];
    EXPECT_EQ(v["144"], 16);
    EXPECT_EQ(v["-5"].get<double>(), 0.0);
    // -0 compares equal to 0, so the line above would pass without the sign; signbit tells the two
    // apart.
    EXPECT_TRUE(std::signbit(v["-5"].get<double>()));
    // JSON has no number for NaN or the infinities, so the dump writes them as strings.
    EXPECT_EQ(v["1"], "nan");
    EXPECT_EQ(v["2"], "inf");
    EXPECT_EQ(v["3"], "-inf");
    EXPECT_EQ(v["4"], 29.92);
    EXPECT_EQ(v["5"], -1500);
    EXPECT_EQ(v["6"], 7);
    EXPECT_EQ(state["events"], nlohmann::json::array());

    const std::string unwritable = dir.write("unwritable.scn", "dump " + dir.path() + "/no/such/folder/x.json\n");
    const test::Run w = panelhost({"run", unwritable}, dir.path());
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.err.find(unwritable + ":1: cannot write"), std::string::npos) << w.err;
}

TEST(Script, ModulesFolderFromOptionThenEnvironment)
{
    test::ScratchFolder dir;
    const std::string script = dir.write("place.scn", "place fx_good_minimal \"minimal\"\n");
    // From the environment.
    EXPECT_EQ(panelhost({"run", script}, dir.path(), {{"PANEL_MODULES", kFixtures}}).status, 0);
    // The option wins over the environment.
    const test::Run r = panelhost({"run", script, "--modules", kFixtures}, dir.path(), {{"PANEL_MODULES", "/nonexistent"}});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without either, the build's modules folder, which has no fixtures.
    const test::Run d = panelhost({"run", script}, dir.path(), {{"PANEL_MODULES", std::nullopt}});
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find(std::string(PANEL_MODULES_DIR) + "/fx_good_minimal.gau: open: no such file"),
              std::string::npos) << d.err;
}

TEST(Script, ClicksHoldAndEventsInTheDump)
{
    test::ScratchFolder dir;
    // The click at 75, 75 comes when the count is 1 and sends at once; its hold of 2 triggers
    // again in cycles 2 and 3. The next cycle makes the count 4 and sends nothing, and the last
    // click is stamped 4.
    const std::string script = dir.write("click.scn",
        "place fx_elements \"mouse\" as m\n"
        "cycle\n"
        "click m 75 75 hold 2\n"
        "cycle 3\n"
        "click m 20 20\n"
        "dump\n");
    const test::Run r = panelhost({"run", script, "--modules", kFixtures}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto events = nlohmann::json::parse(r.out)["events"];
    const auto expected = nlohmann::json::parse(R"([
        {"cycle": 1, "gauge": "m", "id": 70004, "value": 0},
        {"cycle": 2, "gauge": "m", "id": 70004, "value": 0},
        {"cycle": 3, "gauge": "m", "id": 70004, "value": 0},
        {"cycle": 4, "gauge": "m", "id": 70001, "value": 0}])");
    EXPECT_EQ(events, expected);
}

}  // namespace
