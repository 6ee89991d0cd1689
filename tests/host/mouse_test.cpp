// Click routing through mouse lists, and the held button.
#include "host/core/host.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>

namespace {

using panel::Host;

// Places a fixture gauge as "m", clicks at chosen pixels and checks which events reach
// host.events. SetUp gives each test a new Host with that gauge in place, and click() returns the
// events added by one click made without a hold. Tests about holding call click_gauge directly
// with a cycle count and then run_cycles, since the later triggers come from the cycles. Events
// pile up in one list through a test, so the order of clicks and cycles decides what the counts
// mean.
struct Mouse : ::testing::Test {
    Host host;
    void SetUp() override
    {
        host.modules_dir = FIXTURE_MODULES_DIR;
        ASSERT_EQ(panel::place_gauge(host, "fx_elements", "mouse", "m"), "");
    }
    // The events one click at (x, y) sends, as (id, value) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> click(int32_t x, int32_t y)
    {
        // host.events keeps growing through a test, so the old size marks where this click's own
        // events start.
        const size_t before = host.events.size();
        EXPECT_EQ(panel::click_gauge(host, "m", x, y, 0), "");
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        for (size_t i = before; i < host.events.size(); ++i) sent.emplace_back(host.events[i].id, host.events[i].value);
        return sent;
    }
};

using Sent = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(Mouse, FirstChildAreaContainingThePointWins)
{
    struct Case { int32_t x, y; Sent sent; const char* why; };
    const Case cases[] = {
        {20, 20, {{70001, 0}}, "in both overlapping areas: the first listed"},
        {10, 10, {{70001, 0}}, "top-left corner is inside"},
        {29, 29, {{70001, 0}}, "last pixel inside"},
        {32, 32, {{70002, 0}}, "only in the second"},
        {55, 55, {{70003, 7}}, "an area with a function calls it instead of sending"},
        {75, 75, {{70004, 0}}, "repeating area, clicked once"},
        {5, 85, {}, "an area whose flags take no click"},
        {87, 87, {}, "inside a child but outside its parent"},
        {95, 95, {{70007, 0}}, "inside the second parent and its child"},
        {100, 100, {}, "one past the gauge"},
        {-1, 20, {}, "left of the gauge"},
        {45, 5, {}, "in no child area"},
    };
    // No cycle runs between the cases and click() holds for 0 cycles, so a case sees its own
    // events alone.
    for (const Case& c : cases) EXPECT_EQ(click(c.x, c.y), c.sent) << c.why;
    for (const panel::KeyEvent& e : host.events) EXPECT_EQ(e.gauge, "m");
}

TEST_F(Mouse, RepeatingAreaTriggersOncePerCycleWhileHeld)
{
    panel::run_cycles(host, 2);
    ASSERT_EQ(panel::click_gauge(host, "m", 75, 75, 3), "");
    panel::run_cycles(host, 5);
    std::vector<uint64_t> cycles;
    for (const panel::KeyEvent& e : host.events) {
        EXPECT_EQ(e.id, 70004u);
        cycles.push_back(e.cycle);
    }
    const std::vector<uint64_t> expected = {2, 3, 4, 5};   // the click, then the three held cycles
    EXPECT_EQ(cycles, expected);
}

TEST_F(Mouse, ClickAreaDoesNotRepeatWhileHeld)
{
    ASSERT_EQ(panel::click_gauge(host, "m", 20, 20, 3), "");
    panel::run_cycles(host, 4);
    EXPECT_EQ(host.events.size(), 1u);
}

TEST_F(Mouse, ANewClickOrRemovingTheGaugeReleasesTheButton)
{
    // The first click sends one event at once. The second hits no area and sends none, yet it ends
    // the 10-cycle hold, so the two cycles add nothing.
    ASSERT_EQ(panel::click_gauge(host, "m", 75, 75, 10), "");
    ASSERT_EQ(panel::click_gauge(host, "m", 45, 5, 0), "");
    panel::run_cycles(host, 2);
    EXPECT_EQ(host.events.size(), 1u);

    ASSERT_EQ(panel::click_gauge(host, "m", 75, 75, 10), "");
    ASSERT_EQ(panel::remove_gauge(host, "m"), "");
    panel::run_cycles(host, 2);
    // One more event, from the click itself: with the gauge removed, the rest of the hold triggers
    // nothing.
    EXPECT_EQ(host.events.size(), 2u);
    EXPECT_EQ(panel::click_gauge(host, "m", 75, 75, 0), "no gauge placed as \"m\"");
}

TEST_F(Mouse, RoutineGaugeListInstalledByItsInstallRoutine)
{
    ASSERT_EQ(panel::place_gauge(host, "fx_elements", "routine", "r"), "");
    ASSERT_EQ(panel::click_gauge(host, "r", 10, 10, 0), "");
    ASSERT_EQ(panel::click_gauge(host, "r", 60, 10, 0), "");
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].id, 70010u);
    EXPECT_EQ(host.events[1].id, 70011u);
    EXPECT_EQ(host.events[1].gauge, "r") << "the sender is the gauge whose mouse function runs";
}

TEST_F(Mouse, FramingRecordsAloneMakeAGaugeUnclickable)
{
    ASSERT_EQ(panel::place_gauge(host, "fx_elements", "rules", "r"), "");
    // Steps of 7 from 0 to 98 give 15 by 15 clicks. Each is held for one cycle, so the cycle run
    // afterwards would also show a repeat from the last one.
    for (int32_t y = 0; y < 100; y += 7)
        for (int32_t x = 0; x < 100; x += 7) ASSERT_EQ(panel::click_gauge(host, "r", x, y, 1), "");
    panel::run_cycles(host, 1);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
