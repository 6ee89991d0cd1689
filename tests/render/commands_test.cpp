// The drawing commands: panel and png in scripts, and panelhost render,
// run through the script runner and the built program.
#include "tests/common/scratch_folder.h"
#include "tests/render/fixtures/rx_pictures.h"
#include "tests/render/render_util.h"

#include "host/draw/commands_draw.h"
#include "host/script/script.h"

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class DrawCommands : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::string& text = "")
    {
        return text.empty() ? scratch.file(name) : scratch.write(name, text);
    }

    int run(const std::string& script_text)
    {
        rxtest::Rig rig;
        const std::string script = file("script.txt", script_text);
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
    uint32_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y * width + x)); }
    std::vector<uint32_t> pixels;
};

Png read_png(const std::string& path)
{
    Png png;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        png.width = cairo_image_surface_get_width(s);
        png.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
                png.pixels.push_back(
                    reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x]);
    }
    cairo_surface_destroy(s);
    return png;
}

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
    const Png g = read_png(one);
    ASSERT_EQ(g.width, 100);
    EXPECT_EQ(g.at(15, 15), 0xFF000000u | rx::kGreen);
}

TEST_F(DrawCommands, FailuresWhileRunningNameTheirLine)
{
    const std::string out = file("x.png");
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
    EXPECT_NE(err.str().find("script.txt:2: " + bad + ":2: x \"40\" is not a column of the panel (0 to 9)"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(gauges_after, 0u);
    EXPECT_EQ(run("png\n"), 2);
    EXPECT_NE(err.str().find("usage: png FILE [ID]"), std::string::npos) << err.str();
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
    const int status = std::system(command.c_str());
    std::ifstream in(err_file);
    err_text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    auto brightness = [&](int x, int y) { return p.at(x, y) & 0xFF; };
    int below = 0, beside = 0;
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
    EXPECT_FALSE(fs::exists(scratch.file("x.png")));
}

}  // namespace
