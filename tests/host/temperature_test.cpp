// The engine temperature pair, as built module files run by the host.
#include "host/core/host.h"
#include "host/core/needle.h"
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using panel::Host;

// Places both temperature gauges in one Host, sets variables 144 and 179, runs cycles and compares
// needle directions in degrees, clockwise from 12 o'clock. Directions are read after a cycle has
// run, since the needles are worked out from the variables there. The element orders count from 1,
// as test::element takes them, while the JSON lists in the scenario test count from 0. That last
// test runs a script for the same pair through the panelhost program and reads its dumps.
constexpr int kMain = 2, kSub = 3;   // element orders of the two needles

struct TempPair : ::testing::Test {
    Host host;
    HostGauge* g1 = nullptr;
    HostGauge* g2 = nullptr;
    void SetUp() override
    {
        host.modules_dir = PANEL_MODULES_DIR;
        ASSERT_EQ(panel::place_gauge(host, "corvan_temp1", "corvan_temp1", "t1"), "");
        ASSERT_EQ(panel::place_gauge(host, "corvan_temp2", "corvan_temp2", "t2"), "");
        g1 = panel::find_gauge(host, "t1");
        g2 = panel::find_gauge(host, "t2");
        ASSERT_EQ(g1->elements.size(), 3u);
        ASSERT_EQ(g2->elements.size(), 3u);
    }
    // One cycle is enough even for a large turn, such as from 66.6 degrees at 2700 to 180.6 at
    // 3275, so callers need no settling time between values.
    double main1(double value)
    {
        panel::set_var(host, 144, value);
        panel::run_cycles(host, 1);
        return test::element(*g1, kMain).degrees;
    }
};

TEST_F(TempPair, MainNeedleAtTheCalibrationPoints)
{
    EXPECT_NEAR(main1(0), 66.4, 0.1);
    EXPECT_NEAR(main1(2700), 66.4 + 0.2, 0.1);   // the second point, a pixel clockwise
    EXPECT_NEAR(main1(3275), 180.6, 0.1);        // straight down, the 5 mark
    EXPECT_NEAR(main1(3850), 294.7, 0.1);        // the 10 mark
}

TEST_F(TempPair, MainNeedleRestsOnTheFirstMarkFromZeroTo2700)
{
    // Starting low at 360 and high at 0 lets the first reading replace both; the spread then
    // covers all 109 values tried.
    double low = 360, high = 0;
    for (double v = 0; v <= 2700; v += 25) {
        const double d = main1(v);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    EXPECT_NEAR(low, 66.4, 0.1);
    EXPECT_LT(high - low, 0.2);
    // From 2700 to 3850 it turns clockwise about 228.2 degrees.
    EXPECT_NEAR(panel::normalize_degrees(main1(3850) - main1(2700)), 228.2, 0.1);
}

TEST_F(TempPair, SubDialTurnsClockwiseAlmostAFullCircle)
{
    panel::set_var(host, 144, 0);
    panel::run_cycles(host, 1);
    const double start = test::element(*g1, kSub).degrees;
    EXPECT_NEAR(start, 182.6, 0.1);   // straight down; the point is a pixel left of the pivot column
    double previous = start, turned = 0;
    for (double v = 1; v <= 359; v += 1) {
        panel::set_var(host, 144, v);
        panel::run_cycles(host, 1);
        const double d = test::element(*g1, kSub).degrees;
        // Normalizing makes a slip backwards large: -0.5 becomes 359.5 and fails the limit of 5. A
        // right step is about 1 degree, 357.4 over 359 values.
        const double step = panel::normalize_degrees(d - previous);
        ASSERT_LT(step, 5.0) << "the sub-dial needle must turn clockwise in small steps, at " << v;
        turned += step;
        previous = d;
    }
    EXPECT_NEAR(previous, 180.0, 0.1);
    // From 182.6 clockwise round to 180.0 is 360 - 2.6 = 357.4, so the needle stops just short of
    // its start.
    EXPECT_NEAR(turned, 357.4, 0.1);
}

TEST_F(TempPair, BothNeedlesReadOneTokenAndEngine2ReadsOnly179)
{
    for (HostGauge* g : {g1, g2})
        for (int order : {kMain, kSub})
            EXPECT_EQ(reinterpret_cast<Needle*>(test::element(*g, order).element)->source.token,
                      g == g1 ? 144 : 179);

    // The two engines get different values, so a gauge reading the other's variable would show it.
    panel::set_var(host, 144, 3850);
    panel::set_var(host, 179, 3275);
    panel::run_cycles(host, 1);
    EXPECT_EQ(test::element(*g1, kMain).value, 3850);
    EXPECT_EQ(test::element(*g1, kSub).value, 3850);
    EXPECT_EQ(test::element(*g2, kMain).value, 3275);
    EXPECT_EQ(test::element(*g2, kSub).value, 3275);
    EXPECT_NEAR(test::element(*g2, kMain).degrees, 180.6, 0.1);

    // Engine 1 changing moves nothing on engine 2.
    panel::set_var(host, 144, 0);
    panel::run_cycles(host, 1);
    EXPECT_NEAR(test::element(*g2, kMain).degrees, 180.6, 0.1);
    EXPECT_NEAR(test::element(*g1, kMain).degrees, 66.4, 0.1);
}

TEST_F(TempPair, InstalledSizeIsTheDialPicture)
{
    EXPECT_EQ(g1->size.width, 302);
    EXPECT_EQ(g1->size.height, 302);
    auto* dial = reinterpret_cast<StaticImage*>(test::element(*g1, 1).element);
    EXPECT_EQ(dial->installed_size.width, 302);
    EXPECT_EQ(dial->installed_size.height, 302);
}

TEST_F(TempPair, NoClickDoesAnything)
{
    // The grid runs from -10 to 310, past each edge of the 302-pixel dial, with 65 by 65 clicks on
    // each gauge. The clicks are held for 2 cycles, so the cycles run afterwards would show a
    // repeat from the last one.
    for (HostGauge* g : {g1, g2})
        for (int32_t y = -10; y <= 310; y += 5)
            for (int32_t x = -10; x <= 310; x += 5) ASSERT_EQ(panel::click_gauge(host, g->id, x, y, 2), "");
    panel::run_cycles(host, 3);
    EXPECT_TRUE(host.events.empty());
}

// The default scenario, run by the panelhost program: every dump parses and
// shows the directions of the calibration points.
TEST(TemperatureScenario, RunsAndShowsTheCalibratedDirections)
{
    test::ScratchFolder dir;
    const test::Run r = test::panelhost({"run", SCENARIOS_DIR "/temperature.scn"}, dir.path(),
                                        {{"PANEL_MODULES", std::nullopt}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<nlohmann::json> dumps;
    std::istringstream in(r.out);
    // The dumps follow one another in the output. Skipping white space first lets the end test see
    // the real end, so a final line break does not start another parse.
    while (in >> std::ws, !in.eof()) {
        nlohmann::json dump;
        in >> dump;
        dumps.push_back(std::move(dump));
    }
    ASSERT_EQ(dumps.size(), 4u);
    // Dump and gauge count from 0 and order from 1, so degrees(0, 1, 3) is the first dump, engine
    // 2, sub-dial needle.
    auto degrees = [&](size_t dump, size_t gauge, size_t order) {
        return dumps[dump]["gauges"][gauge]["elements"][order - 1]["degrees"].get<double>();
    };
    EXPECT_NEAR(degrees(0, 0, 2), 66.4, 0.1);    // engine 1 at 0
    EXPECT_NEAR(degrees(0, 0, 3), 182.6, 0.1);
    EXPECT_NEAR(degrees(0, 1, 3), 180.0, 0.1);   // engine 2 at 359
    EXPECT_NEAR(degrees(1, 1, 2), 180.6, 0.1);   // engine 2 at 3275
    EXPECT_NEAR(degrees(2, 0, 2), 294.7, 0.1);   // engine 1 at 3850
    EXPECT_TRUE(dumps[3]["events"].empty());
}

}  // namespace
