// The standby attitude indicator's pictures as the host decodes them from the
// built module: what a pilot must be able to read off them.  The pitch bars
// lie where the ball's shift puts them under the aircraft symbol, the symbol
// sits on the discs' centre, the ball's edge stands apart from the ring, the
// ball's window never shows past the ball picture's edge, and the window
// companions are two-tone.
#include "tests/systems/host_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace {

using systest::HostTest;

constexpr double kPitchPixelsPerUnit = 1.111111;   // the ball's y scale
constexpr double kCentre = 79.5;                    // centre of pixel (79, 79), the discs' rotation centre

int alpha(uint32_t argb) { return int(argb >> 24); }
int red(uint32_t argb) { return int((argb >> 16) & 0xFF); }
int green(uint32_t argb) { return int((argb >> 8) & 0xFF); }
int blue(uint32_t argb) { return int(argb & 0xFF); }
int brightest(uint32_t argb) { return std::max({red(argb), green(argb), blue(argb)}); }

bool see_through(uint32_t argb) { return alpha(argb) == 0; }
// A pixel of a white bar on the sky (the dim set's grey): its red, which the
// sky has little of, at three quarters of the set's white at least.
bool bar_on_sky(uint32_t argb, int white) { return red(argb) * 4 >= white * 3; }
bool orange(uint32_t argb) { return red(argb) > 200 && green(argb) > 90 && green(argb) < 170 && blue(argb) < 80; }

class HorizonPictures : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        load("backuphorizon");
    }
    const panel::Picture& picture(int32_t id)
    {
        const panel::Module* m = panel::find_module(*host, "backuphorizon");
        const panel::Picture* p = m != nullptr ? panel::find_picture(*m, id) : nullptr;
        static const panel::Picture none;
        EXPECT_NE(p, nullptr) << id;
        return p != nullptr ? *p : none;
    }
    static uint32_t at(const panel::Picture& p, int x, int y)
    {
        return p.argb[size_t(y) * size_t(p.width) + size_t(x)];
    }
};

struct DiscSet { const char* name; int32_t ring, ball; int white; };
const DiscSet kSets[] = {
    /* set       ring    ball    its white */
    {"bright",   0x1010, 0x1020, 242},
    {"dim",      0x1110, 0x1120, 109},
};

TEST_F(HorizonPictures, PitchBarsLieWhereTheBallShiftPutsThemUnderTheSymbol)
{
    for (const DiscSet& set : kSets) {
        const panel::Picture& ball = picture(set.ball);
        ASSERT_EQ(ball.width, 158) << set.name;
        // Up the centre column, on the sky side: a bar at every 5 units, sky
        // half way between them.
        for (int pitch = 5; pitch <= 20; pitch += 5) {
            const double bar = kCentre - pitch * kPitchPixelsPerUnit;
            const int bar_row = int(std::floor(bar));
            const int between = int(std::floor(bar - 2.5 * kPitchPixelsPerUnit));
            EXPECT_TRUE(bar_on_sky(at(ball, 79, bar_row), set.white)) << set.name << " pitch " << pitch;
            EXPECT_FALSE(bar_on_sky(at(ball, 79, between), set.white)) << set.name << " pitch " << pitch + 2.5;
        }
    }
}

TEST_F(HorizonPictures, TheAircraftSymbolSitsOnTheDiscsCentre)
{
    const panel::Picture& symbol = picture(0x1001);
    ASSERT_EQ(symbol.height, 16);
    // The symbol picture lies at y 77: the centre row is its row 2.  Wings
    // and dot are orange there, and their orange rows are centred on it.
    const int centre_row = 79 - 77;
    for (int x : {79, 50, 110}) {   // the dot, the left wing, the right wing
        SCOPED_TRACE("column " + std::to_string(x));
        EXPECT_TRUE(orange(at(symbol, x, centre_row)));
        int top = -1, bottom = -1;
        for (int y = 0; y < symbol.height; ++y)
            if (orange(at(symbol, x, y))) {
                if (top < 0) top = y;
                bottom = y;
            }
        EXPECT_LE(std::abs((top + bottom) - 2 * centre_row), 1) << top << ".." << bottom;
    }
}

TEST_F(HorizonPictures, TheBallsEdgeStandsApartFromTheRing)
{
    for (const DiscSet& set : kSets) {
        const panel::Picture& ring = picture(set.ring);
        // Just outside the ball's window (radius 54), all the way round: a
        // dark rim, darker than the ring's sky and ground on either side.
        for (int degrees = 0; degrees < 360; degrees += 15) {
            const double a = degrees * M_PI / 180.0;
            const auto sample = [&](double r) {
                return at(ring, int(std::floor(kCentre + r * std::cos(a))), int(std::floor(kCentre + r * std::sin(a))));
            };
            uint32_t rim = sample(54.6);   // the darkest of three steps along the ray
            for (double r : {55.0, 55.4})
                if (brightest(sample(r)) < brightest(rim)) rim = sample(r);
            EXPECT_FALSE(see_through(rim)) << set.name << " " << degrees;
            EXPECT_LT(brightest(rim), 0x40) << set.name << " " << degrees;
            if (degrees % 90 == 0) continue;   // the horizon line and the bank index cross there
            EXPECT_GT(brightest(sample(60.0)), brightest(rim) + 0x20) << set.name << " " << degrees;
        }
    }
}

TEST_F(HorizonPictures, TheBallFillsItsWindowOverTheShiftsAPilotSees)
{
    for (const DiscSet& set : kSets) {
        const panel::Picture& ball = picture(set.ball);
        const panel::Picture& window = picture(set.ball + 3);
        ASSERT_EQ(std::make_pair(window.width, window.height), std::make_pair(158, 158));
        // 22 units of pitch either way: what the window shows is ball.
        for (int shift : {-24, 0, 24}) {
            int holes = 0;
            for (int y = 0; y < window.height; ++y)
                for (int x = 0; x < window.width; ++x) {
                    const int from = y - shift;
                    if (see_through(at(window, x, y))) continue;
                    holes += from < 0 || from >= ball.height || see_through(at(ball, x, from));
                }
            EXPECT_EQ(holes, 0) << set.name << " shifted " << shift;
        }
    }
}

TEST_F(HorizonPictures, WindowCompanionsAreTwoToneDiscs)
{
    struct Window { int32_t id; double radius; };
    const Window windows[] = {{0x1013, 72}, {0x1023, 54}, {0x1113, 72}, {0x1123, 54}};
    for (const Window& w : windows) {
        const panel::Picture& window = picture(w.id);
        int other = 0;
        for (uint32_t argb : window.argb) other += !see_through(argb) && (argb & 0xFFFFFF) != 0xFFFFFF;
        EXPECT_EQ(other, 0) << w.id;
        // White inside the disc, see-through well outside it.
        EXPECT_FALSE(see_through(at(window, 79, 79))) << w.id;
        EXPECT_FALSE(see_through(at(window, 79, int(kCentre - w.radius + 1)))) << w.id;
        EXPECT_TRUE(see_through(at(window, 79, int(kCentre - w.radius - 3)))) << w.id;
        EXPECT_TRUE(see_through(at(window, 0, 0))) << w.id;
    }
}

// The adjustment knob shows where its click halves are: in each half of the
// knob's boxes (x 108 to 127 lowers, 128 to 147 raises, y 108 to 147) the
// background draws a lit part of the knob, and the bank ring's windows leave
// it out, so the ring does not cover it.  The case is round: its corners
// away from the knob are see-through, its middle opaque.
TEST_F(HorizonPictures, TheKnobShowsUnderItsClickHalves)
{
    const panel::Picture& background = picture(0x1000);
    ASSERT_EQ(background.width, 158);
    for (int half_left : {108, 128}) {
        SCOPED_TRACE("half from x " + std::to_string(half_left));
        int lit = 0, covered = 0;
        for (int y = 108; y < 148; ++y)
            for (int x = half_left; x < half_left + 20; ++x) {
                const bool knob = !see_through(at(background, x, y)) && brightest(at(background, x, y)) >= 0x40;
                if (!knob) continue;
                ++lit;
                for (int32_t window : {0x1013, 0x1113}) covered += !see_through(at(picture(window), x, y));
            }
        EXPECT_GE(lit, 40);
        EXPECT_EQ(covered, 0);
    }
    for (auto [x, y] : {std::pair{0, 0}, std::pair{157, 0}, std::pair{0, 157}})
        EXPECT_TRUE(see_through(at(background, x, y))) << x << ", " << y;
    EXPECT_FALSE(see_through(at(background, 79, 79)));
}

}  // namespace
