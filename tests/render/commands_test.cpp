// The drawing commands: panel and png in scripts, and panelhost render,
// run through the script runner and the built program.
#include "tests/common/scratch_folder.h"
#include "tests/render/fixtures/rx_pictures.h"
#include "tests/render/render_util.h"

#include "host/draw/commands_draw.h"
#include "host/script/script.h"

#include <cairo.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Draws panels and gauges to PNG files and checks chosen pixels, exit statuses and messages. run()
// executes a script in this process with a Rig of its own, while panelhost() and
// panelhost_output() start the built program through the shell. Pictures are read back with
// read_png(), and the expected positions are worked out from a gauge's own pixels, its place on
// the panel and its drawn size. Status 1 means a failure while running, and 2 a refused script or
// command line.
class DrawCommands : public ::testing::Test {
protected:
    // With no text it gives back a path and creates nothing, which is how tests name output files
    // and check later whether one was written.
    std::string file(const std::string& name, const std::string& text = "")
    {
        return text.empty() ? scratch.file(name) : scratch.write(name, text);
    }

    // Returns the runner's status and leaves the messages in err. The Rig and its host end with
    // this call, so nothing placed by one script is there for the next; the gauge count is copied
    // out first because a test cannot reach the host afterwards.
    int run(const std::string& script_text)
    {
        rxtest::Rig rig;
        const std::string script = file("script.txt", script_text);
        // err is shared by all runs of a test; emptying it keeps old messages from satisfying a
        // later check.
        err.str("");
        const int status = panel::run_script(rig.host, script, panel::host_command_tables(), err);
        gauges_after = rig.host.gauges.size();
        return status;
    }

    const test::ScratchFolder scratch{"render-commands"};
    std::ostringstream        err;
    size_t                    gauges_after = 0;
};

struct Png {
    int      width = 0, height = 0;
    // Pixels lie row by row: in a 120-wide picture (5, 5) is index 605. x has to stay below width,
    // since x = width is the first pixel of the next row. An index beyond the end throws, as it
    // does for a picture that could not be read.
    uint32_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }
    std::vector<uint32_t> pixels;
};

Png read_png(const std::string& path)
{
    Png png;
    // Cairo returns a surface object even when the file cannot be read, so the status has to tell;
    // a failed read gives a Png of 0 by 0.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(s);
        png.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        // Rows start stride bytes apart, which may be more than 4 * width, so the row is found in
        // bytes before the cast to 32-bit pixels.
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
                png.pixels.push_back(
                    reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x]);
    }
    cairo_surface_destroy(s);
    return png;
}

// The gauge's own picture is 100 pixels wide and is drawn here at half size, so gauge pixel (15,
// 15) lands at 20 + 7, 10 + 7, which is (27, 17) on the panel.
const char kPanel[] =
    "panel 120 80 background #102030\n"
    "gauge rx_icon \"rx_icon\" at 20 10 size 50 50\n";

TEST_F(DrawCommands, PanelThenPngOfThePanelAndOfOneGauge)
{
    const std::string panel_file = file("two.panel", kPanel);
    const std::string whole = file("whole.png"), one = file("one.png");
    ASSERT_EQ(run("panel " + panel_file + "\nvar 302 1\ncycle\npng " + whole + "\npng " + one + " rx_icon\n"), 0)
        << err.str();
    const Png p = read_png(whole);
    ASSERT_EQ(p.width, 120);
    ASSERT_EQ(p.height, 80);
    EXPECT_EQ(p.at(5, 5), 0xFF102030u);
    EXPECT_EQ(p.at(27, 17), 0xFF000000u | rx::kGreen);
    // With an ID the png has the gauge's own size and not its size on the panel, so the same spot
    // is read at (15, 15).
    const Png g = read_png(one);
    ASSERT_EQ(g.width, 100);
    EXPECT_EQ(g.at(15, 15), 0xFF000000u | rx::kGreen);
}

TEST_F(DrawCommands, FailuresWhileRunningNameTheirLine)
{
    const std::string out = file("x.png");
    // A gauge is placed but no panel, so a png without an ID has nothing to draw and fails on the
    // script's third line.
    EXPECT_EQ(run("place rx_icon \"rx_icon\"\ncycle\npng " + out + "\n"), 1);
    EXPECT_NE(err.str().find("script.txt:3: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("no panel placed yet"), std::string::npos) << err.str();
    EXPECT_EQ(run("png " + out + " nosuch\n"), 1);
    EXPECT_NE(err.str().find("no gauge placed as \"nosuch\""), std::string::npos) << err.str();
    EXPECT_EQ(run("place rx_icon \"rx_icon\"\ncycle\npng " + scratch.file("no/dir/x.png") + " rx_icon\n"), 1);
    EXPECT_NE(err.str().find("cannot write"), std::string::npos) << err.str();
}

TEST_F(DrawCommands, MalformedPanelFileStopsTheScriptBeforeAnythingRuns)
{
    const std::string bad = file("bad.panel", "panel 10 10\ngauge rx_icon \"rx_icon\" at 40 0\n");
    EXPECT_EQ(run("place rx_icon \"rx_icon\"\npanel " + bad + "\n"), 2);
    // The message gives two places: the script line that names the panel file, then the line
    // inside that file.
    EXPECT_NE(err.str().find("script.txt:2: " + bad + ":2: x \"40\" is not a column of the panel (0 to 9)"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(gauges_after, 0u);
    EXPECT_EQ(run("png\n"), 2);
    EXPECT_NE(err.str().find("usage: png FILE [ID [areas]]"), std::string::npos) << err.str();
    EXPECT_EQ(run("png x.png rx_icon spots\n"), 2);
    EXPECT_NE(err.str().find("\"spots\" is not \"areas\""), std::string::npos) << err.str();
}

// Runs panelhost with arguments; returns its exit status, its standard
// error in `err_text`.
int panelhost(const std::string& args, const std::string& err_file, std::string& err_text)
{
    // Run in the error file's folder: the systems server writes its trace file where it runs.
    const std::string folder = fs::path(err_file).parent_path().string();
    // A named-block prefix of its own: tests running side by side share none.
    const std::string command = "cd '" + folder + "' && PANEL_SHM_PREFIX=${PANEL_SHM_PREFIX}render-$$- " + std::string(PANELHOST_PATH) +
                                " " + args + " 2>" + err_file;
    // The shell waits for the program, so the error file is complete when it is read below. If the
    // cd fails, its status comes back in place of the program's.
    const int status = std::system(command.c_str());
    std::ifstream in(err_file);
    err_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The wait status has to be unpacked; a shell ended by a signal gives -1, which matches no
    // status the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DrawCommands, RenderSubcommandDrawsTheDefaultPanel)
{
    const std::string out = file("panel.png");
    std::string errors;
    ASSERT_EQ(panelhost("render " PANELS_DIR "/default.panel --var 144=3275 -o " + out +
                            " --modules " PANEL_MODULES_DIR,
                        file("err.txt"), errors),
              0)
        << errors;
    std::istringstream lines(errors);
    for (std::string one; std::getline(lines, one);)
        EXPECT_EQ(one.rfind("panel: ", 0), 0u) << "only unavailable gauges are reported: " << one;
    const Png p = read_png(out);
    ASSERT_EQ(p.width, 1300);
    ASSERT_EQ(p.height, 720);
    EXPECT_EQ(p.at(10, 10), 0xFF2B2F33u);
    // Engine 1 temperature at (930, 370), 160 pixels for 302: at 3275 its
    // needle points straight down from the pivot (148, 150).
    const int px = 930 + 148 * 160 / 302, py = 370 + 150 * 160 / 302;
    // Multiplying before dividing matters in whole numbers, as 160 / 302 alone is 0. 148 * 160 /
    // 302 is 78 and 150 * 160 / 302 is 79, so the pivot is at (1008, 449). Brightness is taken
    // from the lowest byte, the blue channel.
    auto brightness = [&](int x, int y) { return p.at(x, y) & 0xFF; };
    int below = 0, beside = 0;
    // Three neighbouring pixels are tried 30 pixels below the pivot and 30 to its right, since
    // rounding can move the needle by a column.
    for (int dx = -1; dx <= 1; ++dx) {
        below = std::max(below, static_cast<int>(brightness(px + dx, py + 30)));
        beside = std::max(beside, static_cast<int>(brightness(px + 30 + dx, py)));
    }
    EXPECT_GT(below, 0xC0);
    EXPECT_LT(beside, 0x40);
}

TEST_F(DrawCommands, RenderSubcommandRefusesBadArguments)
{
    std::string errors;
    EXPECT_EQ(panelhost("render " PANELS_DIR "/default.panel", file("e1.txt"), errors), 2);
    EXPECT_NE(errors.find("usage: panelhost render"), std::string::npos) << errors;
    EXPECT_EQ(panelhost("render " PANELS_DIR "/default.panel -o x.png --var 144", file("e2.txt"), errors), 2);
    EXPECT_NE(errors.find("--var \"144\" is not TOKEN=VALUE"), std::string::npos) << errors;
    const std::string bad = file("bad.panel", "panel 10 10\nknob\n");
    EXPECT_EQ(panelhost("render " + bad + " -o " + file("x.png"), file("e3.txt"), errors), 2);
    EXPECT_NE(errors.find(bad + ":2: unknown line \"knob\""), std::string::npos) << errors;
    // The bad panel file is refused before drawing, so no picture file is left behind.
    EXPECT_FALSE(fs::exists(scratch.file("x.png")));
}


// `png FILE ID areas` draws the gauge's click spots over its picture: inside
// each spot the picture is tinted (orange where it lowers, green where it
// raises), outside them it is the picture without areas.  The rpm gauge's
// spots: lower 120, 80, 15, 20; upper 119, 43, 18, 22.
TEST_F(DrawCommands, PngWithAreasShowsTheClickSpots)
{
    rxtest::Rig rig(PANEL_MODULES_DIR);
    const std::string plain = file("plain.png"), areas = file("areas.png");
    const std::string script = file("areas.txt", "place corvan_rpm1 \"corvan_rpm1\" as rpm\ncycle\npng " + plain +
                                                     " rpm\npng " + areas + " rpm areas\n");
    ASSERT_EQ(panel::run_script(rig.host, script, panel::host_command_tables(), err), 0) << err.str();
    const Png p = read_png(plain), a = read_png(areas);
    ASSERT_EQ(a.width, 302);
    auto channel = [](uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); };
    // Inside: the face is black there, so the tint shows as the area's colour.
    const uint32_t lower = a.at(127, 90), upper = a.at(127, 54);
    // The lower spot covers x 120 to 134 and y 80 to 99, the upper x 119 to 136 and y 43 to 64, so
    // both points lie near the middle. The margins of 30 and 20 keep plain black or grey from
    // passing.
    EXPECT_GT(channel(lower, 16), channel(lower, 0) + 30) << std::hex << lower;   // orange: red over blue
    EXPECT_GT(channel(upper, 8), channel(upper, 16) + 20) << std::hex << upper;   // green over red
    EXPECT_NE(p.at(127, 90), lower);
    // Outside, away from the outlines: unchanged.
    for (auto [x, y] : {std::pair{60, 60}, std::pair{147, 149}, std::pair{200, 250}, std::pair{127, 110}})
        EXPECT_EQ(p.at(x, y), a.at(x, y)) << x << ", " << y;
}

TEST_F(DrawCommands, RenderWithAreasOutlinesTheSpotsOnThePanel)
{
    const std::string plain = file("panel_plain.png"), areas = file("panel_areas.png");
    std::string errors;
    ASSERT_EQ(panelhost("render " PANELS_DIR "/default.panel -o " + plain + " --modules " PANEL_MODULES_DIR,
                        file("e4.txt"), errors), 0) << errors;
    ASSERT_EQ(panelhost("render " PANELS_DIR "/default.panel -o " + areas + " --areas --modules " PANEL_MODULES_DIR,
                        file("e5.txt"), errors), 0) << errors;
    const Png p = read_png(plain), a = read_png(areas);
    ASSERT_EQ(a.width, 1300);
    // The rpm 1 gauge at (930, 195), 160 pixels for 302: its lower spot's middle.
    const int x = 930 + 127 * 160 / 302, y = 195 + 90 * 160 / 302;
    // 127 * 160 / 302 is 67 and 90 * 160 / 302 is 47, so the point is (997, 242). The tint changes
    // it, while the background at (10, 10) stays as it was.
    EXPECT_NE(p.at(x, y), a.at(x, y));
    EXPECT_EQ(p.at(10, 10), a.at(10, 10));
}

// Runs panelhost and reads what it writes to standard output.
std::string panelhost_output(const std::string& args, const std::string& out_file, const std::string& err_file,
                             int& status)
{
    std::string errors;
    // The > goes in with the arguments, ahead of the 2> that panelhost() adds, so the two streams
    // land in separate files. The error text read back is dropped here.
    status = panelhost(args + " >" + out_file, err_file, errors);
    std::ifstream in(out_file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// describe: a declarative gauge's tree, pictures and click spots with the
// events they send, and a routine gauge's own variables and knob halves.
TEST_F(DrawCommands, DescribeGivesTreesVariablesAndTheEventsOfEachArea)
{
    int status = 0;
    const std::string text = panelhost_output("describe corvan_rpm1 --json --modules " PANEL_MODULES_DIR,
                                              file("rpm.json"), file("e6.txt"), status);
    ASSERT_EQ(status, 0);
    // With exceptions off, text that is not JSON gives a discarded value; the array check below
    // then fails and prints the text.
    const nlohmann::json rpm = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(rpm.is_array() && rpm.size() == 1u) << text;
    const nlohmann::json& g = rpm[0]["gauges"][0];
    EXPECT_EQ(g["name"], "corvan_rpm1");
    EXPECT_EQ(g["version"], 800);
    EXPECT_EQ(g["width"], 302);
    ASSERT_EQ(g["elements"].size(), 3u);
    EXPECT_EQ(g["elements"][1]["kind"], "Needle");
    EXPECT_EQ(g["elements"][1]["picture"], 0x1800);
    EXPECT_EQ(g["elements"][1]["variables"][0]["token"], 627);
    EXPECT_EQ(g["elements"][1]["variables"][0]["role"], "engine 1 rpm (%)");
    std::vector<std::string> spots;
    // Areas of other kinds are skipped. Object keys come out in alphabetical order, so the dumped
    // text can be compared as it stands.
    for (const nlohmann::json& a : g["mouse_areas"])
        if (a["kind"] == "child")
            spots.push_back(a["box"].dump() + " " + a["events"].dump() + (a["repeat"] ? " repeat" : ""));
    EXPECT_EQ(spots, (std::vector<std::string>{
                         R"([120,80,15,20] [{"hex":"0x10167","name":"VS down","number":65895}] repeat)",
                         R"([119,43,18,22] [{"hex":"0x10166","name":"VS up","number":65894}] repeat)"}));

    // Without --json the description is text for reading, with variables in a sentence and areas
    // in table rows.
    const std::string md = panelhost_output("describe airspeed --modules " PANEL_MODULES_DIR, file("as.md"),
                                            file("e7.txt"), status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(md.find("Read by the gauge's own code: 116 speed reference (kt); 364 electrical source 1 enable; "
                      "566 electrical source 2 enable; 576 power source 3."),
              std::string::npos)
        << md;
    EXPECT_NE(md.find("| child | 149, 149, 15, 31 | down | yes |  | 66037 (0x101F5) speed ref set |"), std::string::npos)
        << md;
}

TEST_F(DrawCommands, DescribeRefusesWhatItCannotDescribe)
{
    std::string errors;
    // A module that cannot be opened is a failure while running, status 1; leaving out the name is
    // a refused command line, status 2.
    EXPECT_EQ(panelhost("describe nothing_here --modules " PANEL_MODULES_DIR, file("e8.txt"), errors), 1);
    EXPECT_NE(errors.find("panelhost describe: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("nothing_here.gau: open: no such file"), std::string::npos) << errors;
    EXPECT_EQ(panelhost("describe", file("e9.txt"), errors), 2);
    EXPECT_EQ(errors.rfind("panelhost: describe needs one module name, or --all", 0), 0u) << errors;
    // scratch.file() names the folder without making it, so --all finds no module files there.
    EXPECT_EQ(panelhost("describe --all --modules " + scratch.file("empty"), file("e10.txt"), errors), 1);
    EXPECT_NE(errors.find("no module files"), std::string::npos) << errors;
}


// The modules folder may come before the script as well as after it; `help`
// is `--help`.
TEST_F(DrawCommands, RunTakesTheModulesFolderOnEitherSideAndHelpExitsZero)
{
    const std::string script = file("one.scn", "place corvan_temp1 \"corvan_temp1\"\ncycle\n");
    std::string errors;
    EXPECT_EQ(panelhost("run --modules " PANEL_MODULES_DIR " " + script, file("e11.txt"), errors), 0) << errors;
    EXPECT_EQ(panelhost("run " + script + " --modules " PANEL_MODULES_DIR, file("e12.txt"), errors), 0) << errors;
    // Starting at -1 means the check for 0 passes only if panelhost_output sets it.
    int status = -1;
    const std::string help = panelhost_output("help", file("help.txt"), file("e13.txt"), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(help.rfind("usage: panelhost run SCRIPT", 0), 0u) << help;
    EXPECT_NE(help.find("panelhost describe MODULE|--all"), std::string::npos) << help;
}

// A refused command line says what is wrong in one line, and the usage
// follows it: each case's first line is its message, its second the usage.
TEST_F(DrawCommands, RefusedCommandLinesGiveOneLineThenTheUsage)
{
    const std::string script = file("two.scn", "cycle\n");
    const std::string panel = PANELS_DIR "/default.panel";
    // Unknown words, such as frobnicate, stand beside commands that lack something, such as render
    // without -o; all are refused with status 2.
    const std::vector<std::string> cases = {
        "frobnicate",
        "run --modules " PANEL_MODULES_DIR,
        "run " + script + " --modules",
        "run " + script + " --fast",
        "render " + panel,
        "render " + panel + " --at 3 -o x.png",
        "film " + panel + " -o x.webm",
        "film " + panel + " --feed f.csv",
        "describe",
    };
    int n = 0;
    for (const std::string& args : cases) {
        std::string errors;
        EXPECT_EQ(panelhost(args, file("refused" + std::to_string(n++) + ".txt"), errors), 2) << args;
        const size_t first_end = errors.find('\n');
        // This must hold before the comparison below: npos + 1 is 0, which would look for the
        // usage on the first line.
        ASSERT_NE(first_end, std::string::npos) << args << ": " << errors;
        EXPECT_EQ(errors.rfind("panelhost", 0), 0u) << args << ": " << errors;
        EXPECT_EQ(errors.compare(first_end + 1, 7, "usage: "), 0) << args << ": " << errors;
    }
}

}  // namespace
