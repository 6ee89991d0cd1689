// Panel files: the parser's messages, placing a panel's gauges, drawing the
// panel scaled, and clicks on the panel mapped back to background pixels.
#include "tests/common/scratch_folder.h"
#include "tests/render/fixtures/rx_pictures.h"
#include "tests/render/render_util.h"

#include "host/draw/panel_file.h"

#include <filesystem>
#include <set>

namespace {

using rxtest::rgb;

// Each row holds one text and the whole message it must give. parse_panel returns an empty string
// on success, so an equal message also shows that the text was refused. A message starts with the
// name handed in, here "P", followed by the line number where a line is at fault; a text with no
// panel line at all has no such line, so its message goes without a number.
TEST(PanelFile, MalformedLinesNameFileAndLine)
{
    // Line numbers start at 1 and count blank lines, so the second panel line after a blank one is
    // reported at P:3. Positions count from 0: in a panel 10 wide, column 9 is the last and 10 is
    // the first refused. After the unknown word "backdrop", "#123456" is dropped as a comment,
    // which leaves three words and brings the usage message, while "backdrop 5" keeps four and
    // brings the "expected" one.
    const struct { const char* text; const char* message; } cases[] = {
        {"", "P: no panel line (panel W H [background #RRGGBB])"},
        {"# only a comment\n", "P: no panel line (panel W H [background #RRGGBB])"},
        {"gauge m \"n\" at 0 0\npanel 10 10\n",
         "P:1: a gauge line before the panel line (panel W H [background #RRGGBB])"},
        {"panel 100\n", "P:1: usage: panel W H [background #RRGGBB]"},
        {"panel 0 10\n", "P:1: panel width \"0\" is not a whole number from 1 to 16384"},
        {"panel 10 99999\n", "P:1: panel height \"99999\" is not a whole number from 1 to 16384"},
        {"panel 10 10 background #12345\n", "P:1: background \"#12345\" is not a colour #RRGGBB"},
        {"panel 10 10 background #12345G\n", "P:1: background \"#12345G\" is not a colour #RRGGBB"},
        {"panel 10 10 backdrop 5\n",
         "P:1: expected \"background\", found \"backdrop\" (usage: panel W H [background #RRGGBB])"},
        {"panel 10 10 backdrop #123456\n", "P:1: usage: panel W H [background #RRGGBB]"},  // # begins a comment
        {"panel 10 10\n\npanel 10 10\n", "P:3: a second panel line (the first is line 1)"},
        {"panel 10 10\nwidget a\n",
         "P:2: unknown line \"widget\" (a line is \"panel W H [background #RRGGBB]\", "
         "\"gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID]\" or "
         "\"label \"TEXT\" at X Y [size N] [colour #RRGGBB]\")"},
        {"label \"A\" at 0 0\npanel 10 10\n",
         "P:1: a label line before the panel line (panel W H [background #RRGGBB])"},
        {"panel 10 10\nlabel \"A\" at 0\n", "P:2: usage: label \"TEXT\" at X Y [size N] [colour #RRGGBB]"},
        {"panel 10 10\nlabel \"\" at 0 0\n",
         "P:2: empty label text (usage: label \"TEXT\" at X Y [size N] [colour #RRGGBB])"},
        {"panel 10 10\nlabel \"A\" on 0 0\n",
         "P:2: expected \"at\", found \"on\" (usage: label \"TEXT\" at X Y [size N] [colour #RRGGBB])"},
        {"panel 10 10\nlabel \"A\" at 10 0\n", "P:2: x \"10\" is not a column of the panel (0 to 9)"},
        {"panel 10 10\nlabel \"A\" at 0 0 size 3\n", "P:2: label size \"3\" is not a whole number from 4 to 200"},
        {"panel 10 10\nlabel \"A\" at 0 0 colour #12\n", "P:2: colour \"#12\" is not #RRGGBB"},
        {"panel 10 10\nlabel \"A\" at 0 0 colour\n",
         "P:2: colour needs #RRGGBB (usage: label \"TEXT\" at X Y [size N] [colour #RRGGBB])"},
        {"panel 10 10\nlabel \"A\" at 0 0 bold\n",
         "P:2: unexpected \"bold\" (usage: label \"TEXT\" at X Y [size N] [colour #RRGGBB])"},
        {"panel 10 10\nlabel \"A\tB\" at 0 0\n", "P:2: label text holds a control character"},
        {"panel 10 10\ngauge m\n", "P:2: usage: gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID]"},
        {"panel 10 10\ngauge m \"n at 0 0\n", "P:2: unterminated quoted word"},
        {"panel 10 10\ngauge m \"n\"at 0 0\n", "P:2: a quoted word must be followed by a blank"},
        {"panel 10 10\ngauge ../m n at 0 0\n", "P:2: module name \"../m\" is not a plain name"},
        {"panel 10 10\ngauge m \"\" at 0 0\n", "P:2: empty gauge name"},
        {"panel 10 10\ngauge m n on 0 0\n",
         "P:2: expected \"at\", found \"on\" (usage: gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID])"},
        {"panel 10 10\ngauge m n at 10 0\n", "P:2: x \"10\" is not a column of the panel (0 to 9)"},
        {"panel 10 10\ngauge m n at 0 -1\n", "P:2: y \"-1\" is not a row of the panel (0 to 9)"},
        {"panel 10 10\ngauge m n at 0 x\n", "P:2: y \"x\" is not a row of the panel (0 to 9)"},
        {"panel 10 10\ngauge m n at 0 0 size 5\n",
         "P:2: size needs a width and a height (usage: gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID])"},
        {"panel 10 10\ngauge m n at 0 0 size 0 5\n", "P:2: width \"0\" is not a whole number from 1 to 16384"},
        {"panel 10 10\ngauge m n at 0 0 as\n",
         "P:2: as needs an id (usage: gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID])"},
        {"panel 10 10\ngauge m n at 0 0 size 5 5 extra\n",
         "P:2: unexpected \"extra\" (usage: gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID])"},
        {"panel 10 10\ngauge m n at 0 0\ngauge m n2 at 1 1\n",
         "P:3: gauge id \"m\" is already used at line 2 (give one of them \"as ID\")"},
    };
    // Each row parses into a new PanelFile, so nothing left by one bad text can reach the next.
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the printed text
    // tells which row it was.
    for (const auto& c : cases) {
        panel::PanelFile out;
        EXPECT_EQ(panel::parse_panel(c.text, "P", out), c.message) << c.text;
    }
}

TEST(PanelFile, ReadsGaugesCommentsColoursAndDefaults)
{
    const char* text =
        "# a panel\n"
        "panel 640 480 background #0a1B2c   # trailing comment\n"
        "\n"
        "gauge corvan_temp1 \"corvan_temp1\" at 10 20 size 150 160\n"
        "   gauge airspeed \"450 KTS Airspeed Indicator\" at 300 0 as speed  # the left one\n";
    panel::PanelFile out;
    // The later checks index into the gauges, so a failed parse has to end the test here.
    ASSERT_EQ(panel::parse_panel(text, "P", out), "");
    EXPECT_EQ(out.view.width, 640);
    EXPECT_EQ(out.view.height, 480);
    // Hex digits are taken in either case, and the # straight after "background" opens a colour
    // while the next one on the line opens a comment.
    EXPECT_EQ(out.view.background, 0x0A1B2Cu);
    ASSERT_EQ(out.gauges.size(), 2u);
    EXPECT_EQ(out.gauges[0].module, "corvan_temp1");
    // With no "as", the id is the module name; this is also why two gauges of one module clash
    // unless one of them is given its own id.
    EXPECT_EQ(out.gauges[0].id, "corvan_temp1");
    EXPECT_EQ(out.gauges[0].position.x, 10);
    EXPECT_EQ(out.gauges[0].size.height, 160);
    EXPECT_EQ(out.gauges[1].gauge_name, "450 KTS Airspeed Indicator");
    EXPECT_EQ(out.gauges[1].id, "speed");
    EXPECT_EQ(out.gauges[1].size.width, 0);   // its own size
    EXPECT_EQ(out.gauges[1].line, 5);

    // Labels: text, centre, size and colour, defaults where not given; the
    // colour after "colour" is no comment.
    ASSERT_EQ(panel::parse_panel("panel 100 50\nlabel \"GPS\" at 40 20\n"
                                 "label \"MARKER ON\" at 99 49 size 9 colour #FF8000 # lit\n",
                                 "P", out),
              "");
    ASSERT_EQ(out.view.labels.size(), 2u);
    EXPECT_EQ(out.view.labels[0].text, "GPS");
    EXPECT_EQ(out.view.labels[0].x, 40);
    // The first label gives neither size nor colour, so this and the next check pin the defaults:
    // 12 and a light grey.
    EXPECT_EQ(out.view.labels[0].size, 12);
    EXPECT_EQ(out.view.labels[0].colour, 0xE6E6E6u);
    EXPECT_EQ(out.view.labels[1].text, "MARKER ON");
    // 99 49 is the last column and row of a panel of 100 by 50, the furthest point a label may be
    // centred on.
    EXPECT_EQ(out.view.labels[1].y, 49);
    EXPECT_EQ(out.view.labels[1].size, 9);
    EXPECT_EQ(out.view.labels[1].colour, 0xFF8000u);

    // Only the start of the message is looked for, so the reason that follows it is free to
    // differ.
    EXPECT_NE(panel::read_panel_file("/no/such/dir/x.panel", out).find("/no/such/dir/x.panel: cannot read"),
              std::string::npos);
}

TEST(PanelFile, DefaultPanelPlacesEveryGaugeThatIsBuilt)
{
    panel::PanelFile file;
    ASSERT_EQ(panel::read_panel_file(PANELS_DIR "/default.panel", file), "");
    std::set<std::string> modules;
    for (const panel::PanelGauge& g : file.gauges) modules.insert(g.module);
    // As many distinct modules as gauges means that no module is placed twice. A gauge added to
    // the default panel changes both numbers.
    EXPECT_EQ(modules.size(), 17u);
    EXPECT_EQ(file.gauges.size(), 17u);

    // The systems server writes its trace file where it runs: not in the build.
    test::ScratchFolder scratch("render-default-panel");
    // Entered before place_panel, so that what the placed modules write where they run lands in
    // the scratch folder.
    scratch.enter();

    panel::Host host;
    host.modules_dir = PANEL_MODULES_DIR;
    std::vector<std::string> warnings;
    const int placed = panel::place_panel(host, file, warnings);
    int built = 0;
    for (const panel::PanelGauge& g : file.gauges) {
        // Whether the .gau file is there is asked of the file system, not of place_panel, so the
        // expected outcome does not rest on the code under test. The test therefore holds for a
        // build with only some of the modules.
        const bool exists = std::filesystem::exists(std::string(PANEL_MODULES_DIR) + "/" + g.module + ".gau");
        built += exists ? 1 : 0;
        bool warned = false;
        // rfind with position 0 matches only at the start of the warning, so this is a prefix
        // test; the reason after the colon is not compared.
        for (const std::string& w : warnings)
            if (w.rfind("panel: " + g.module + " not available: ", 0) == 0) warned = true;
        // A built module places under the panel's gauge name; a missing one is reported and skipped.
        EXPECT_EQ(warned, !exists) << g.module;
        if (exists) {
            const HostGauge* gauge = panel::find_gauge(host, g.id);
            ASSERT_NE(gauge, nullptr) << g.module;
            EXPECT_EQ(gauge->panel_position.x, g.position.x);
            EXPECT_EQ(gauge->panel_size.width, g.size.width);
            // Gauges lie inside the panel.
            EXPECT_LE(g.position.x + g.size.width, file.view.width) << g.module;
            EXPECT_LE(g.position.y + g.size.height, file.view.height) << g.module;
        }
    }
    // Gauges skipped with a warning must not be counted: with 15 of the 17 modules built, the
    // answer is 15.
    EXPECT_EQ(placed, built);
}

// A panel of two fixture gauges, the icon at half size.
const char kTwoGauges[] =
    "panel 120 80 background #102030\n"
    "gauge nosuch \"nosuch\" at 0 0\n"
    "gauge rx_icon \"rx_icon\" at 20 10 size 50 50\n"
    "gauge rx_slider \"rx_slider\" at 60 30 size 50 50 as slider\n";

TEST(PanelFile, PlacesWhatItCanAndDrawsItScaled)
{
    rxtest::Rig rig;
    panel::PanelFile file;
    ASSERT_EQ(panel::parse_panel(kTwoGauges, "two.panel", file), "");
    std::vector<std::string> warnings;
    // The gauge of the missing module comes first in the file, so the two placed after it show
    // that a failure does not stop the rest.
    EXPECT_EQ(panel::place_panel(rig.host, file, warnings), 2);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("panel: nosuch not available: ", 0), 0u) << warnings[0];

    // The order matters: the variable is set before the cycle and the cycle is run before the
    // drawing, so that the picture can show the icon the token calls for.
    panel::set_var(rig.host, rx::kIconToken, 1.0);
    panel::run_cycles(rig.host, 1);
    panel::render_panel(rig.renderer, rig.host, file.view, rig.canvas);
    const panel::Canvas& out = rig.canvas;
    ASSERT_EQ(out.width, 120);
    ASSERT_EQ(out.height, 80);
    EXPECT_EQ(rgb(out, 5, 5), 0x102030u);       // panel background
    EXPECT_EQ(rgb(out, 119, 79), 0x102030u);
    // Panel pixel 22,12 is 2,2 inside the gauge placed at 20,10, which is 4..5 in its own pixels
    // and so short of the icon that begins at 10.
    EXPECT_EQ(rgb(out, 22, 12), rx::kGround);   // icon gauge's ground at half size
    EXPECT_EQ(rgb(out, 27, 17), rx::kGreen);    // icon 10..29 -> panel 25..34
    // 36 - 20 = 16, own pixels 32..33: past the icon's last column, 29.
    EXPECT_EQ(rgb(out, 36, 17), rx::kGround);
    EXPECT_EQ(rgb(out, 62, 32), rx::kGround);   // the slider gauge, placed later, over the icon gauge
    EXPECT_EQ(rgb(out, 66, 36), rx::kYellow);   // its picture 10..19 -> panel 65..69
    // The slider gauge starts at 60 and is 50 wide, so 109 is its last column.
    EXPECT_EQ(rgb(out, 110, 50), 0x102030u);    // right of the slider gauge
    EXPECT_EQ(rig.log.str(), "");
}

TEST(PanelFile, ClicksMapToTheBackgroundPixelOfTheGaugeOnTop)
{
    rxtest::Rig rig;
    panel::PanelFile file;
    ASSERT_EQ(panel::parse_panel(kTwoGauges, "two.panel", file), "");
    std::vector<std::string> warnings;
    // No cycle is run and nothing is drawn before the clicks: the mapping needs only the placed
    // positions and sizes.
    panel::place_panel(rig.host, file, warnings);
    // The expected background pixel is the distance from the gauge's corner times two, the first
    // of the pair covered. For 59,59 on the icon gauge at 20,10 that is 39,49 and so 78,98; for
    // 109,79 on the slider gauge at 60,30 it is 49,49 and so 98,98.
    const struct { int x, y; const char* id; int bx, by; } cases[] = {
        {5, 5, nullptr, 0, 0},            // no gauge
        {20, 10, "rx_icon", 0, 0},        // top-left pixel of the icon gauge
        {27, 17, "rx_icon", 14, 14},      // half size: panel pixel 7 covers background pixels 14..15
        {59, 59, "rx_icon", 78, 98},
        {70, 59, "slider", 20, 58},       // where they overlap the later one is on top
        {109, 79, "slider", 98, 98},
        {110, 40, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts outside any picture, so a point that was never filled in cannot pass for the
        // expected 0,0.
        PixPoint at = {-1, -1};
        HostGauge* gauge = panel::gauge_at_panel_point(rig.host, {c.x, c.y}, at);
        // Where no gauge is expected there is none to look into, and what `at` holds then is left
        // unchecked.
        if (c.id == nullptr) {
            EXPECT_EQ(gauge, nullptr) << c.x << "," << c.y;
            continue;
        }
        ASSERT_NE(gauge, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(gauge->id, c.id) << c.x << "," << c.y;
        EXPECT_EQ(at.x, c.bx) << c.x << "," << c.y;
        EXPECT_EQ(at.y, c.by) << c.x << "," << c.y;
    }
}


// A label is lettered on the panel's background, centred on its point, in
// its colour, and under a gauge placed over it; the same panel without the
// label shows the background there.
TEST(PanelFile, LabelsAreLetteredOnTheBackgroundUnderTheGauges)
{
    // The canvas comes back through `out` because ASSERT_EQ returns without a value and so needs a
    // function returning void. A failure in here leaves only the lambda, not the test. The label
    // lines are joined in between the panel line and the gauge line, so each must bring its own
    // newline.
    auto draw = [](const std::string& labels, panel::Canvas& out) {
        rxtest::Rig rig;
        panel::PanelFile file;
        ASSERT_EQ(panel::parse_panel("panel 120 60 background #102030\n" + labels +
                                         "gauge rx_icon \"rx_icon\" at 80 0\n",
                                     "labels.panel", file),
                  "");
        std::vector<std::string> warnings;
        panel::place_panel(rig.host, file, warnings);
        panel::run_cycles(rig.host, 1);
        panel::render_panel(rig.renderer, rig.host, file.view, rig.canvas);
        // Copied out, since the rig and its canvas end with this call; each drawing starts from a
        // rig of its own.
        out = rig.canvas;
    };
    panel::Canvas plain, lettered;
    draw("", plain);
    draw("label \"MMM\" at 30 30 size 20 colour #FF0000\nlabel \"WWWW\" at 90 10 size 20\n", lettered);
    // Also stops the test when the drawing above gave up early and left the canvas unfilled.
    ASSERT_EQ(lettered.width, 120);
    // Red ink about the label's centre, none far from it.
    int red = 0;
    // The window is 40 by 20 pixels about the label's centre 30,30. Only pure red counts, so edge
    // pixels blended with the background do not.
    for (int y = 20; y < 40; ++y)
        for (int x = 10; x < 50; ++x) red += rgb(lettered, x, y) == 0xFF0000u ? 1 : 0;
    // A low floor out of 800 pixels rather than an exact count, which would tie the test to the
    // shapes of one font.
    EXPECT_GT(red, 30);
    EXPECT_EQ(rgb(lettered, 5, 5), 0x102030u);
    EXPECT_EQ(rgb(lettered, 30, 55), 0x102030u);
    // The label's centre point without the label: the red counted above therefore comes from the
    // lettering and not from the panel or the gauge.
    EXPECT_EQ(rgb(plain, 30, 30), 0x102030u);
    // The gauge placed at x 80 covers the second label.
    for (int y = 0; y < 20; ++y)
        for (int x = 80; x < 110; ++x) ASSERT_EQ(rgb(lettered, x, y), rgb(plain, x, y)) << x << ", " << y;
}

}  // namespace
