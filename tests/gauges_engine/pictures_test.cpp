// What the built module files hold as the panel host sees them: each
// gauge's element tree, its pictures (numbers, sizes, depths), and dials
// whose graduations lie under the needle where the host points it.
#include "tests/gauges_engine/engine_cases.h"

#include "tests/gauges_autopilot/loaded_module.h"

#include <algorithm>
#include <cstdio>

namespace {

using hostrun::json;

// Formats a picture number as the tables write it, for failure traces. %X takes an unsigned int,
// hence the cast; the longest result, 0x and eight digits, fits the buffer.
std::string hex(int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

// The image number is signed because the readout's row holds -1 in place of a picture number.
struct ElementCase { const char* kind; int32_t image; uint32_t image_flags; };
struct TreeCase {
    const char*              module;
    std::vector<ElementCase> elements;   // in drawing order
};

const TreeCase kTrees[] = {
    {"corvan_trq1", {{"StaticImage", 0x1300, 0x4083}, {"Needle", 0x1400, 0x4083}, {"Needle", 0x1500, 0x4083}}},
    {"corvan_trq2", {{"StaticImage", 0x1300, 0x4083}, {"Needle", 0x1400, 0x4083}, {"Needle", 0x1500, 0x4083}}},
    {"corvan_rpm1", {{"StaticImage", 0x1700, 0x4083}, {"Needle", 0x1800, 0x4083}, {"Needle", 0x1900, 0x4083}}},
    {"corvan_rpm2", {{"StaticImage", 0x1700, 0x4083}, {"Needle", 0x1800, 0x4083}, {"Needle", 0x1900, 0x4083}}},
    {"corvan_ff1",  {{"StaticImage", 0x1100, 0x4083}, {"Needle", 0x1200, 0x4083}}},
    {"corvan_ff2",  {{"StaticImage", 0x1100, 0x4083}, {"Needle", 0x1200, 0x4083}}},
    {"corvan_vs",   {{"StaticImage", 0x1400, 0x4083}, {"Needle", 0x1600, 0x4083}, {"StringElement", -1, 0x83}}},
};

// Compares each module's dumped tree with its row after one cycle with no variables set, since the
// structure is what matters here. The fallbacks differ from what is expected, so a field absent
// from the dump fails instead of passing by accident: hidden falls back to true, installed to
// false, image to 0.
TEST(EngineAndVsGauges, TreesAsTheInstrumentsAreBuilt)
{
    for (const TreeCase& t : kTrees) {
        SCOPED_TRACE(t.module);
        const engine_cases::Build& b = engine_cases::build(t.module);
        const json state = hostrun::run_state(std::string("place ") + t.module + " \"" + t.module + "\" as g\ncycle\ndump\n");
        const json g = hostrun::gauge(state, "g");
        EXPECT_EQ(g.value("name", ""), t.module);
        EXPECT_EQ(g.value("version", 0), 800);
        EXPECT_TRUE(g.value("installed", false));
        EXPECT_EQ(g["size"], json::array({b.width, b.height}));
        ASSERT_EQ(g["elements"].size(), t.elements.size());
        for (size_t i = 0; i < t.elements.size(); ++i) {
            const json e = hostrun::element(state, "g", int(i) + 1);
            EXPECT_EQ(e.value("kind", ""), t.elements[i].kind) << "element " << i + 1;
            EXPECT_EQ(e.value("image", 0), t.elements[i].image) << "element " << i + 1;
            EXPECT_EQ(e.value("image_flags", 0u), t.elements[i].image_flags) << "element " << i + 1;
            EXPECT_FALSE(e.value("hidden", true)) << "element " << i + 1;
        }
    }
}

struct PictureCase { const char* module; int32_t id; int width, height, depth; };

const PictureCase kPictures[] = {
    /* module          id      w    h    depth */
    {"corvan_trq1",    0x1300, 302, 302, 24},
    {"corvan_trq1",    0x1400, 112,  17, 24},
    {"corvan_trq1",    0x1500,  47,  13, 24},
    {"corvan_trq2",    0x1300, 302, 302, 24},
    {"corvan_trq2",    0x1400, 112,  17, 24},
    {"corvan_trq2",    0x1500,  47,  13, 24},
    {"corvan_rpm1",    0x1700, 302, 302,  8},
    {"corvan_rpm1",    0x1800, 112,  17,  8},
    {"corvan_rpm1",    0x1900,  47,  13,  8},
    {"corvan_rpm2",    0x1700, 302, 302,  8},
    {"corvan_rpm2",    0x1800, 112,  17,  8},
    {"corvan_rpm2",    0x1900,  47,  13,  8},
    {"corvan_ff1",     0x1100, 302, 302,  8},
    {"corvan_ff1",     0x1200, 112,  17,  8},
    {"corvan_ff2",     0x1100, 302, 302,  8},
    {"corvan_ff2",     0x1200, 112,  17,  8},
    {"corvan_vs",      0x1400, 147, 147, 24},
    {"corvan_vs",      0x1600,  64,  19, 24},
};

using hostrun::Loaded;

// Loads the module directly, without a script, and checks its pictures in both directions: each
// row must have its picture, and the total must equal the number of rows, so a picture the table
// doesn't list fails too. The first torque module, for one, has three rows and must hold exactly
// three pictures.
TEST(EngineAndVsGauges, PicturesOfTheirNumbersSizesAndDepths)
{
    for (const engine_cases::Build& b : engine_cases::kBuilds) {
        SCOPED_TRACE(b.module);
        Loaded loaded(b.module);
        ASSERT_EQ(loaded.error, "");
        size_t expected = 0;
        for (const PictureCase& c : kPictures) {
            if (std::string(c.module) != b.module) continue;
            ++expected;
            SCOPED_TRACE(hex(c.id));
            const panel::Picture* p = loaded.picture(c.id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->width, c.width);
            EXPECT_EQ(p->height, c.height);
            EXPECT_EQ(p->depth, c.depth);
        }
        EXPECT_EQ(loaded.host.modules.front()->pictures.size(), expected);
    }
}

// A graduation under the needle: at `radius` pixels from the needle's pivot,
// in the direction the host shows for `value`, the dial is of `colour`.
enum class Colour { White, Red, Orange };
struct MarkCase {
    const char* module;
    int         order;    // the needle
    // Repeats the pivot from the needle's calibration; if that moves, this has to move with it, or
    // the test samples the wrong pixel.
    PixPoint    pivot;    // its position on the dial
    double      value;
    double      radius;
    Colour      colour;
    const char* mark;
};

const MarkCase kMarks[] = {
    /* module          order  pivot        value  radius  colour          mark */
    {"corvan_trq1",    2,     {150, 158},      0,  116,   Colour::White,  "0"},
    {"corvan_trq1",    2,     {150, 158},   1450,  116,   Colour::White,  "50"},
    {"corvan_trq1",    2,     {150, 158},   2700,  116,   Colour::Red,    "100, the red limit"},
    {"corvan_trq1",    3,     {146,  76},    500,   31,   Colour::White,  "sub-dial 5"},
    {"corvan_rpm1",    2,     {147, 149},      0,  116,   Colour::White,  "0"},
    {"corvan_rpm1",    2,     {147, 149},     50,  116,   Colour::White,  "50"},
    {"corvan_rpm1",    2,     {147, 149},    100,  116,   Colour::Orange, "100, the orange line"},
    {"corvan_rpm1",    3,     { 95, 107},     10,   22,   Colour::White,  "sub-dial 5"},
    {"corvan_ff1",     2,     {147, 141},      0,  116,   Colour::White,  "0"},
    {"corvan_ff1",     2,     {147, 141},    650,  116,   Colour::White,  "40"},
    {"corvan_ff1",     2,     {147, 141},   1300,  116,   Colour::White,  "80"},
    {"corvan_vs",      2,     { 75,  72},      0,   58,   Colour::White,  "0"},
    {"corvan_vs",      2,     { 75,  72},   2000,   58,   Colour::White,  "climb 2"},
    {"corvan_vs",      2,     { 75,  72},  -2000,   58,   Colour::White,  "descent 2"},
    {"corvan_vs",      2,     { 75,  72},   6000,   58,   Colour::White,  "lower bracket arm, climb end"},
    {"corvan_vs",      2,     { 75,  72},  -6000,   58,   Colour::White,  "upper bracket arm, descent end"},
};

// Matches by loose channel ranges with exclusive limits, ignoring alpha. A pixel of (200, 100, 40)
// passes as orange and fails as red, because its green is not below 90.
bool is(Colour colour, uint32_t argb)
{
    const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
    switch (colour) {
    case Colour::White:  return r > 170 && g > 170 && b > 170;
    case Colour::Red:    return r > 150 && g < 90 && b < 90;
    case Colour::Orange: return r > 180 && g > 80 && g < 170 && b < 90;
    }
    // Reached for a value outside the enumerators, which then matches no pixel.
    return false;
}

// Ties two independent things together: the direction the host reports for a value and the artwork
// of the dial. It takes the reported angle, not a figure from a table, walks out from the pivot
// along it and looks at the one pixel it lands on.
TEST(EngineAndVsGauges, GraduationsLieUnderTheNeedle)
{
    for (const engine_cases::Build& b : engine_cases::kBuilds) {
        std::vector<const MarkCase*> cases;
        for (const MarkCase& m : kMarks)
            if (std::string(m.module) == b.module) cases.push_back(&m);
        if (cases.empty()) continue;   // the other engine shares the dial
        SCOPED_TRACE(b.module);
        std::vector<engine_cases::Step> steps;
        for (const MarkCase* m : cases) steps.push_back({{{b.token, m->value}}});
        const std::vector<json> states = engine_cases::run_steps(b.module, "g", steps);
        Loaded loaded(b.module);
        ASSERT_EQ(loaded.error, "");
        // The dial's number is read from the placed gauge, whose element 1 is the ground.
        // states[0] exists because modules without rows were skipped above.
        const panel::Picture* dial = loaded.picture(hostrun::element(states[0], "g", 1).value("image", 0));
        ASSERT_NE(dial, nullptr);

        for (size_t i = 0; i < cases.size(); ++i) {
            const MarkCase& m = *cases[i];
            SCOPED_TRACE(std::string("mark ") + m.mark);
            const double degrees = hostrun::element(states[i], "g", m.order).value("degrees", 0.0);
            const double a = degrees * 3.14159265358979323846 / 180.0;
            // Angles run clockwise from 12 o'clock with y growing downwards, so x adds the sine
            // and y subtracts the cosine. The 0.5 starts from the middle of the pivot pixel. For
            // the vertical speed needle at 0 the direction is 270: x is floor(75.5 - 58) = 17 and
            // y is 72. Plain truncation would turn -0.3 into 0 and let it past the bounds check;
            // floor gives -1.
            const int x = int(std::floor(m.pivot.x + 0.5 + m.radius * std::sin(a)));
            const int y = int(std::floor(m.pivot.y + 0.5 - m.radius * std::cos(a)));
            ASSERT_TRUE(x >= 0 && y >= 0 && x < dial->width && y < dial->height);
            const uint32_t pixel = dial->argb[size_t(y) * size_t(dial->width) + size_t(x)];
            EXPECT_TRUE(is(m.colour, pixel)) << "pixel (" << x << ", " << y << ") is " << std::hex << pixel;
        }
    }
}

// The vertical speed dial leaves a window for the readout: its box (76 x 19
// at (73, 84), reaching past the dial's right edge) and a pixel round it
// hold no graduation or numeral, only the frame's grey and the recess's
// near-black, so nothing of the dial peeks out beside the readout's digits.
TEST(EngineAndVsGauges, VerticalSpeedDialLeavesTheReadoutWindowClear)
{
    Loaded loaded("corvan_vs");
    ASSERT_EQ(loaded.error, "");
    const panel::Picture* dial = loaded.picture(0x1400);
    ASSERT_NE(dial, nullptr);
    int bright = 0;
    // Rows 83 to 104 cover the box's rows 84 to 102 with a margin above and below. The box would
    // run to column 148, but the dial is 147 wide, so the columns stop at its edge. The rows have
    // no such limit and rely on the dial being at least 105 high; kPictures gives 147.
    for (int y = 83; y <= 103 + 1; ++y)
        for (int x = 72; x < dial->width; ++x) {
            const uint32_t p = dial->argb[size_t(y) * size_t(dial->width) + size_t(x)];
            // The strongest channel is taken instead of an average so that a coloured mark counts
            // as well: pure red gives 255 here.
            const int brightest = int(std::max({(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF}));
            // Pixels that aren't fully opaque are passed over. 0xB0 is 176, so an opaque grey of
            // 176 is accepted and one of 177 is reported.
            if ((p >> 24) == 0xFF && brightest > 0xB0) {
                ++bright;
                ADD_FAILURE() << "bright pixel (" << x << ", " << y << ") " << std::hex << p;
                // Stops at the fifth report, so a whole numeral in the window doesn't flood the
                // log.
                if (bright == 5) return;
            }
        }
}

}  // namespace
