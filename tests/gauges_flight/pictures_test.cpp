// The pictures of the three flight instruments as the host decodes them from
// the built module files: numbers, sizes, 8-bit depth, which pixels are
// see-through (pure black) and which are not, and a few things a pilot must
// be able to read off them.
#include "tests/gauges_flight/placed_gauge.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using flight::hex;

// ------------------------------------------------------------- pixel tests

int alpha(uint32_t argb) { return int(argb >> 24); }
int red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
int green(uint32_t argb) { return int((argb >> 8) & 0xFF); }
int blue(uint32_t argb) { return int(argb & 0xFF); }
int brightest(uint32_t argb) { return std::max({red(argb), green(argb), blue(argb)}); }

bool see_through(uint32_t argb) { return alpha(argb) == 0; }
bool near_black(uint32_t argb) { return !see_through(argb) && brightest(argb) < 0x30; }
bool reddish(uint32_t argb) { return !see_through(argb) && red(argb) > 150 && green(argb) < 90 && blue(argb) < 90; }

uint32_t at(const panel::Picture& p, int x, int y) { return p.argb[size_t(y) * size_t(p.width) + size_t(x)]; }

// Pixels of `p` for which `is` holds, within the disc of `radius` about the
// picture's middle (or everywhere when radius is 0).
int count(const panel::Picture& p, bool (*is)(uint32_t), double radius = 0.0)
{
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double dx = x + 0.5 - p.width / 2.0, dy = y + 0.5 - p.height / 2.0;
            if (radius > 0.0 && dx * dx + dy * dy > radius * radius) continue;
            n += is(at(p, x, y)) ? 1 : 0;
        }
    return n;
}

int pixels_within(const panel::Picture& p, double radius)
{
    return count(p, [](uint32_t) { return true; }, radius);
}

// ------------------------------------------------------ numbers and sizes

// What may be see-through in a picture.
enum class Clear {
    Nothing,   // every pixel opaque
    All,       // every pixel see-through
    Ground,    // a shape on see-through ground: its top-left corner see-through, the shape opaque
};

struct PictureCase {
    int32_t id;
    int     width, height;
    Clear   clear;
};

struct ModuleCase {
    const char*              module;
    const char*              gauge_name;
    std::vector<PictureCase> pictures;
};

const ModuleCase kModules[] = {
    {"airspeed", "450 KTS Airspeed Indicator", {
        /* id     w    h    see-through */
        {0x1000, 181, 181, Clear::Ground},   // dial
        {0x1100,  79,  11, Clear::Ground},   // airspeed pointer
        {0x1200,  79,  11, Clear::Ground},   // maximum-speed pointer
        {0x1300,  11,  12, Clear::Ground},   // reference marker
        {0x1400,  17,  10, Clear::Nothing},   // flag window closed
        {0x1403,  18,   9, Clear::Nothing},   // warning flag
    }},
    {"encalt", "Veltrane VXA-418 Encoding Altimeter", {
        {0x1000, 311, 311, Clear::Ground},   // dial
        {0x1001, 115,  11, Clear::Ground},   // needle
        {0x1100,  51, 380, Clear::Nothing},   // hundreds strip
        {0x1103,  55,  55, Clear::Nothing},   // its window
        {0x1200,  20, 423, Clear::Nothing},   // thousands strip
        {0x1203,  20,  35, Clear::Nothing},   // its window
        {0x1300,  20, 245, Clear::Nothing},   // ten-thousands strip
        {0x1303,  20,  35, Clear::Nothing},   // its window
    }},
    {"radiomag", "RADIOMAG", {
        {0x1000, 229, 281, Clear::Ground},   // the lubber index alone
        {0x1100, 256, 256, Clear::Ground},   // compass card
        {0x1103, 162, 162, Clear::Ground},   // card window
        {0x1200, 140,  27, Clear::Ground},   // double-bar pointer, grey hub
        {0x1250, 140,  27, Clear::Ground},   // single-bar pointer
        {0x1260, 140,  27, Clear::Ground},   // double-bar pointer, darker hub
        {0x1300,   1,   1, Clear::All},       // the carrier
        {0x1400,  47,  28, Clear::Ground},   // HDG flag
        {0x1403,  47,  28, Clear::All},       // no flag
    }},
};

TEST(FlightPictures, NumbersSizesDepthAndSeeThroughPixels)
{
    for (const ModuleCase& m : kModules) {
        flight::PlacedGauge placed(m.module, m.gauge_name);
        ASSERT_NE(placed.module, nullptr);
        EXPECT_EQ(placed.module->pictures.size(), m.pictures.size()) << m.module;
        for (const PictureCase& c : m.pictures) {
            SCOPED_TRACE(std::string(m.module) + " picture " + hex(c.id));
            const panel::Picture* p = placed.picture(c.id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->width, c.width);
            EXPECT_EQ(p->height, c.height);
            EXPECT_EQ(p->depth, 8);
            ASSERT_EQ(p->argb.size(), size_t(c.width) * size_t(c.height));
            const int clear = count(*p, see_through), all = c.width * c.height;
            switch (c.clear) {
            case Clear::Nothing: EXPECT_EQ(clear, 0); break;
            case Clear::All:     EXPECT_EQ(clear, all); break;
            case Clear::Ground:
                EXPECT_TRUE(see_through(at(*p, 0, 0)));
                EXPECT_LT(clear, all);
                break;
            }
        }
        // The root picture is the gauge's size.
        EXPECT_EQ(placed.gauge->size.width, m.pictures[0].width) << m.module;
        EXPECT_EQ(placed.gauge->size.height, m.pictures[0].height) << m.module;
    }
}

// ------------------------------------------------------ what they show

// The faces behind the needles and the card are opaque to their rim: a face
// painted in see-through black would let the panel show through it.
TEST(FlightPictures, FacesAreOpaqueToTheirRims)
{
    struct { const char* module; const char* gauge_name; int32_t id; double radius; } faces[] = {
        {"airspeed", "450 KTS Airspeed Indicator",          0x1000,  85.0},   // dial, face radius 86
        {"encalt",   "Veltrane VXA-418 Encoding Altimeter",  0x1000, 146.0},   // dial, face radius 147
        {"radiomag", "RADIOMAG",                             0x1100, 125.0},   // card
        {"radiomag", "RADIOMAG",                             0x1103,  80.0},   // card window
    };
    for (const auto& f : faces) {
        SCOPED_TRACE(std::string(f.module) + " picture " + hex(f.id));
        flight::PlacedGauge placed(f.module, f.gauge_name);
        const panel::Picture* p = placed.picture(f.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(count(*p, see_through, f.radius), 0);
    }
}

// The drum windows and the card window are near-black where they are
// opaque, and the drum windows of one colour throughout.
TEST(FlightPictures, WindowsAreNearBlack)
{
    {
        flight::PlacedGauge placed("encalt", "Veltrane VXA-418 Encoding Altimeter");
        for (int32_t id : {0x1103, 0x1203, 0x1303}) {
            SCOPED_TRACE(hex(id));
            const panel::Picture* p = placed.picture(id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(count(*p, near_black), p->width * p->height);
            for (uint32_t c : p->argb) EXPECT_EQ(c, p->argb[0]);
        }
    }
    flight::PlacedGauge placed("radiomag", "RADIOMAG");
    const panel::Picture* window = placed.picture(0x1103);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(count(*window, near_black), window->width * window->height - count(*window, see_through));
    EXPECT_EQ(count(*window, near_black, 80.0), pixels_within(*window, 80.0));
}

// The radio magnetic indicator's background is see-through but for the red
// lubber index at x 107 to 118, y 74 to 79, just above the card window.
TEST(FlightPictures, RadiomagBackgroundIsTheLubberIndexAlone)
{
    flight::PlacedGauge placed("radiomag", "RADIOMAG");
    const panel::Picture* p = placed.picture(0x1000);
    ASSERT_NE(p, nullptr);
    int red_pixels = 0;
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            const uint32_t c = at(*p, x, y);
            if (see_through(c)) continue;
            EXPECT_TRUE(x >= 107 && x <= 118 && y >= 74 && y <= 79) << "opaque pixel at (" << x << ", " << y << ")";
            red_pixels += reddish(c) ? 1 : 0;
        }
    EXPECT_GT(red_pixels, 20);
    EXPECT_TRUE(reddish(at(*p, 112, 75)));   // the triangle's middle, under its top edge
    EXPECT_TRUE(see_through(at(*p, 107, 79)) && see_through(at(*p, 118, 79)));  // pointing down
}

// The two double-bar pointers are one picture but for the hub: group 1's is
// darker.
TEST(FlightPictures, RadiomagDoubleBarPointersDifferOnlyInTheHub)
{
    flight::PlacedGauge placed("radiomag", "RADIOMAG");
    const panel::Picture* grey = placed.picture(0x1200);
    const panel::Picture* dark = placed.picture(0x1260);
    ASSERT_TRUE(grey != nullptr && dark != nullptr);
    const int pivot_x = 70, pivot_y = 13, hub = 9;
    for (int y = 0; y < grey->height; ++y)
        for (int x = 0; x < grey->width; ++x) {
            const bool in_hub = (x - pivot_x) * (x - pivot_x) + (y - pivot_y) * (y - pivot_y) <= hub * hub;
            if (in_hub) continue;
            EXPECT_EQ(at(*grey, x, y), at(*dark, x, y)) << "(" << x << ", " << y << ")";
        }
    // Beside the hub's black middle: grey on one, darker on the other.
    EXPECT_GT(brightest(at(*grey, pivot_x + 5, pivot_y)), brightest(at(*dark, pivot_x + 5, pivot_y)) + 40);
}

// The airspeed dial's numerals stand apart: between the numerals of two
// neighbouring numbered marks there is a clear lane, at least five pixels
// wide, from the flag window's reach out to the graduations (the crowded
// 160, 180 and 200 at the bottom of the dial included).
TEST(FlightPictures, AirspeedNumeralsStandApart)
{
    flight::PlacedGauge placed("airspeed", "450 KTS Airspeed Indicator");
    const panel::Picture* dial = placed.picture(0x1000);
    ASSERT_NE(dial, nullptr);
    // Directions of the numbered marks, clockwise from 12 o'clock as seen
    // from the pointers' centre (90, 89).
    const struct { const char* mark; double clock; } marks[] = {
        {"60", 0.8},    {"80", 31.1},   {"100", 59.7},  {"120", 90.0},  {"140", 119.1}, {"160", 148.2},
        {"180", 166.0}, {"200", 183.8}, {"250", 228.4}, {"300", 255.2}, {"350", 283.1}, {"400", 309.2},
    };
    const double cx = 90.5, cy = 89.5, inner = 48.0, outer = 64.0, lane_radius = 56.0;
    auto clear_ray = [&](double clock) {
        const double a = clock * M_PI / 180.0;
        for (double r = inner; r <= outer; r += 0.25) {
            const int x = int(std::floor(cx + r * std::sin(a))), y = int(std::floor(cy - r * std::cos(a)));
            if (brightest(at(*dial, x, y)) > 0x60) return false;
        }
        return true;
    };
    for (size_t k = 0; k + 1 < std::size(marks); ++k) {
        SCOPED_TRACE(std::string("between ") + marks[k].mark + " and " + marks[k + 1].mark);
        double run = 0.0, widest = 0.0;
        for (double clock = marks[k].clock; clock <= marks[k + 1].clock; clock += 0.1) {
            run = clear_ray(clock) ? run + 0.1 : 0.0;
            widest = std::max(widest, run);
        }
        EXPECT_GE(widest * M_PI / 180.0 * lane_radius, 5.0) << "clear for " << widest << " degrees";
    }
}

}  // namespace
