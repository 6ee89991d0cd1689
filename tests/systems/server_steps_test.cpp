// The systems server's update steps through the built module: fuel weights,
// percentages and endurance, alerts and latches, balance events, electrical
// sources, the repeat request, the autopilot's lateral mode and its
// disengage events, the token-325 alerts and the timed flag.
#include "tests/systems/host_fixture.h"

#include "systems/hubserv_steps.h"

#include <cmath>

namespace {

using systest::HostTest;
using Events = std::vector<std::pair<uint32_t, uint32_t>>;

// Checks the server's arithmetic and state changes from outside: a test sets host tokens with
// var(), runs updates with cycle() and reads the results from the shared block with field().
// Fields that clients write, such as latches, watches and requests, are set with block(). Events
// are compared from a mark taken in host->events just before the update in question. State carries
// over from one update to the next, so the rows of many tables depend on their order, and several
// tests spend a first update to get its one-time effects out of the way.
class ServerSteps : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // A fatal assertion in the base SetUp() returns from that function alone, so without this
        // check the load would run on a host that is not set up.
        if (HasFatalFailure()) return;
        load("hubserv");
    }
    // Installs the server with tank capacities 100 and 200.
    void install()
    {
        // Set before the server is placed, so its first update already finds them; a test that
        // wants capacities of 0 calls place_server() directly.
        var(292, 100);
        var(298, 200);
        place_server();
    }
    // Reads the block afresh on each call, so a value is never older than the last update or
    // write.
    panel::Json field(const char* name) const { return systems_block()[name]; }
};

// Weight of one unit of fuel quantity: 30 units weigh 198.05, shown as 198. Dividing by it in the
// table below gives quantities that weigh a round 1000.
constexpr double K = 6.60156;

TEST_F(ServerSteps, FuelWeightsPercentagesAndEndurance)
{
    struct Case {
        const char* what;
        double      q1, q2, flow;
        int         weight_1, weight_2, total, hours, minutes;
    };
    // Weights are cut to whole numbers, but the total comes from the uncut sum: 0.1 weighs 0.66
    // and shows 0, while both tanks weigh 1.32 and show 1. Endurance is total over flow: 1000 /
    // 400 = 2.5 hours, so 2 and 30; 412 / 999 is 0.41 hours, so 0 and 24. With no flow, or at ten
    // hours, both endurance fields are -1.
    const Case cases[] = {
        /* what                          q1          q2     flow   w1   w2   total  hours minutes */
        {"tenths: total rounds up",      0.1,        0.1,   0,      0,   0,    1,   -1,   -1},
        {"1000 lb at 400 an hour",       1000 / K,   0,     400,  1000,  0, 1000,    2,   30},
        {"1000 lb at 100: ten hours",    1000 / K,   0,     100,  1000,  0, 1000,   -1,   -1},
        {"no flow",                      30,         32.5,  0,     198, 214,  412,   -1,   -1},
        {"flow truncated",               30,         32.5,  999.9, 198, 214,  412,    0,   24},
    };
    install();
    for (const Case& c : cases) {
        var(304, c.q1);
        var(303, c.q2);
        var(638, c.flow);
        cycle();
        const panel::Json b = systems_block();
        EXPECT_EQ(b["fuel_weight_1"], c.weight_1) << c.what;
        EXPECT_EQ(b["fuel_weight_2"], c.weight_2) << c.what;
        EXPECT_EQ(b["fuel_weight_total"], c.total) << c.what;
        EXPECT_EQ(b["fuel_flow"], static_cast<int>(c.flow)) << c.what;
        EXPECT_EQ(b["endurance_hours"], c.hours) << c.what;
        EXPECT_EQ(b["endurance_minutes"], c.minutes) << c.what;
        // The divisors 100 and 200 are the capacities from install(), so 32.5 in the second tank
        // is 16.25 percent.
        EXPECT_DOUBLE_EQ(b["fuel_percent_1"].get<double>(), c.q1 / 100 * 100) << c.what;
        EXPECT_DOUBLE_EQ(b["fuel_percent_2"].get<double>(), c.q2 / 200 * 100) << c.what;
    }
    EXPECT_EQ(field("fuel_capacity_1"), 100.0);
    EXPECT_EQ(field("fuel_capacity_2"), 200.0);
}

TEST_F(ServerSteps, ZeroCapacitiesGiveUndefinedPercentages)
{
    place_server();   // capacities 0
    var(304, 10);
    cycle();
    // JSON has no number for an infinite or undefined result, so the block shows these as text.
    // Here 10 / 0 is infinite.
    EXPECT_EQ(field("fuel_percent_1"), "inf");
    EXPECT_EQ(field("fuel_percent_2"), "nan");   // 0 / 0
}

TEST_F(ServerSteps, StartWeightIsTakenOverWhileZero)
{
    install();
    var(304, 30);
    cycle();
    EXPECT_EQ(field("fuel_weight_start"), 198);
    var(304, 20);
    cycle();
    EXPECT_EQ(field("fuel_weight_start"), 198);
    // Zero is what makes the next update take the current weight: 20 units weigh 132.03, so 132.
    // The drop to 20 before this left 198 standing.
    block("fuel_weight_start", "0");
    cycle();
    EXPECT_EQ(field("fuel_weight_start"), 132);
}

TEST_F(ServerSteps, FuelLowAlertsRaiseTheLatchEachTimeTheyComeOn)
{
    install();
    var(303, 50);
    // In a tank of 100, 19.9 is low and exactly 20 is not.
    var(304, 19.9);
    cycle();
    EXPECT_EQ(field("fuel_low_alert_1"), 1);
    EXPECT_EQ(field("fuel_low_alert_2"), 0);
    EXPECT_EQ(field("alert_latch_a"), 1);
    block("alert_latch_a", "0");   // a reader clears the latch
    cycle();
    EXPECT_EQ(field("fuel_low_alert_1"), 1);
    EXPECT_EQ(field("alert_latch_a"), 0);   // still low: not raised again
    // The alert has to go off before it can come on again; that change from 0 to 1 is what raises
    // the latch.
    var(304, 20);
    cycle();
    EXPECT_EQ(field("fuel_low_alert_1"), 0);
    var(304, 19.9);
    cycle();
    EXPECT_EQ(field("alert_latch_a"), 1);
    // An undefined quantity changes neither alert.
    block("alert_latch_a", "0");
    // Comparisons of order with NaN are false, so neither the low nor the not-low condition holds
    // and the alert keeps its last value.
    var(304, std::nan(""));
    cycle();
    EXPECT_EQ(field("fuel_low_alert_1"), 1);
    EXPECT_EQ(field("alert_latch_a"), 0);
}

TEST_F(ServerSteps, BalanceEventsOnlyWhenTheStateChanges)
{
    install();
    var(304, 30);
    var(303, 30);
    // The number of events so far; events_since() then returns just those that follow.
    size_t mark = host->events.size();
    cycle();   // no watches: both fields 0 -> 1 in the first update
    EXPECT_EQ(events_since(mark), (Events{{systems::kEventTanksBalanced, 1}}));
    EXPECT_EQ(field("balance_ok_1"), 1);
    EXPECT_EQ(field("balance_ok_2"), 1);
    mark = host->events.size();
    cycle(3);
    EXPECT_EQ(events_since(mark), Events{});

    block("balance_watch_1", "1");
    block("balance_watch_2", "1");
    struct Step { double q1, q2; Events sent; int ok_1, ok_2; };
    // A tank counts as heavier when it is more than 2 ahead: 32.5 against 30 is 2.5 apart and
    // clears ok_2, 33 against 30 is 3 apart and clears ok_1. Repeated rows keep the state and must
    // send nothing.
    const Step steps[] = {
        /* q1    q2     sent                                   ok_1 ok_2 */
        {30,    32.5,  {{systems::kEventTank2Heavier, 1}},    1,   0},
        {30,    32.5,  {},                                    1,   0},
        {30,    32,    {{systems::kEventTanksBalanced, 1}},   1,   1},   // exactly 2 apart: balanced
        {33,    30,    {{systems::kEventTank1Heavier, 1}},    0,   1},
        {33,    30,    {},                                    0,   1},
    };
    for (const Step& s : steps) {
        var(304, s.q1);
        var(303, s.q2);
        mark = host->events.size();
        cycle();
        EXPECT_EQ(events_since(mark), s.sent) << s.q1 << " " << s.q2;
        EXPECT_EQ(field("balance_ok_1"), s.ok_1) << s.q1 << " " << s.q2;
        EXPECT_EQ(field("balance_ok_2"), s.ok_2) << s.q1 << " " << s.q2;
    }
}

TEST_F(ServerSteps, ElectricalSourcesAlertsAndBus)
{
    install();
    // Above the 17 at which the supply counts as low, so that alert stays out of these rows.
    var(755, 20);
    struct Step {
        const char* what;
        double      enable_1, output_1, enable_2, output_2;
        int         connect;
        int         bus, off_1, off_2, offline;
    };
    // Each row builds on the one before. Source 1 is judged by its output from the previous
    // update, cut to a whole number: the 1 of row two powers the bus in row three, and the 0.9 of
    // row four still leaves it on until row five. Source 2 is judged at once and uncut, so 0.5 is
    // enough. Its offline alert goes off when it is both up and connected.
    const Step steps[] = {
        /* what                                   en1 out1  en2  out2  conn bus off1 off2 offline */
        {"all down",                              0,  0,    0,   0,    0,   0,  1,   1,   1},
        {"source 1 output seen one update late",  1,  1,    0,   0,    0,   0,  1,   1,   1},
        {"source 1 up",                           1,  1,    0,   0,    0,   1,  0,   1,   1},
        {"source 1 output truncates to 0",        1,  0.9,  0,   0,    0,   1,  0,   1,   1},
        {"source 1 down",                         1,  0.9,  0,   0,    0,   0,  1,   1,   1},
        {"source 2 up before truncation",         0,  0,    1,   0.5,  0,   1,  1,   0,   1},
        {"source 2 up and connected",             0,  0,    1,   0.5,  1,   1,  1,   0,   0},
        {"minus zero counts as zero",             0,  0,    1,  -0.0,  1,   0,  1,   1,   1},
    };
    for (const Step& s : steps) {
        var(364, s.enable_1);
        var(759, s.output_1);
        var(566, s.enable_2);
        var(761, s.output_2);
        block("source2_connect", std::to_string(s.connect));
        cycle();
        const panel::Json b = systems_block();
        EXPECT_EQ(b["bus_powered"], s.bus) << s.what;
        EXPECT_EQ(b["source1_off_alert"], s.off_1) << s.what;
        EXPECT_EQ(b["source2_off_alert"], s.off_2) << s.what;
        EXPECT_EQ(b["source2_offline_alert"], s.offline) << s.what;
        // The field itself already holds the new, uncut output, even in rows where the alerts
        // still follow the old one.
        EXPECT_EQ(b["source1_output"], s.output_1) << s.what;
    }
}

TEST_F(ServerSteps, ElectricalAlertsLatchOnceAndSourceFieldsTruncate)
{
    install();
    var(755, 20);
    cycle();   // all down: the three source alerts come on
    EXPECT_EQ(field("alert_latch_a"), 1);
    block("alert_latch_a", "0");
    // The alerts are still on but did not come on in this update, so the cleared latch stays 0.
    cycle();
    EXPECT_EQ(field("alert_latch_a"), 0);

    struct Case { double enable_1, reading_1, enable_2, output_2, reading_2; int e1, r1, e2, r2; };
    // Enable fields keep the low byte of the truncated value: 257.9 becomes 257 and then 1, and -1
    // becomes 255. Readings are cut toward zero, so -2.5 gives -2; 1e20 stops at the largest
    // 32-bit integer and NaN gives 0. Output 2 is kept uncut.
    const Case cases[] = {
        /* en1     read1  en2  out2  read2       e1   r1           e2   r2 */
        {257.9,    3.9,   -1,  2.5,  -2.5,       1,   3,           255, -2},
        {0,        1e20,  0,   0,    std::nan(""), 0, 2147483647,  0,   0},
    };
    for (const Case& c : cases) {
        var(364, c.enable_1);
        var(760, c.reading_1);
        var(566, c.enable_2);
        var(761, c.output_2);
        var(762, c.reading_2);
        cycle();
        const panel::Json b = systems_block();
        EXPECT_EQ(b["source1_enable"], c.e1);
        EXPECT_EQ(b["source1_reading"], c.r1);
        EXPECT_EQ(b["source2_enable"], c.e2);
        EXPECT_EQ(b["source2_reading"], c.r2);
        EXPECT_EQ(b["source2_output"], c.output_2);
    }
}

TEST_F(ServerSteps, SupplyLevel)
{
    install();
    struct Step { double level; int ok, low, latch; };
    // Exactly 17 is enough, 16.99 is low. The latch rises on the change to low, so the step from
    // 16.99 to 10 leaves it alone.
    const Step steps[] = {
        /* level  ok low latch_b */
        {17,      1, 0,  0},
        {16.99,   0, 1,  1},
        {10,      0, 1,  0},   // still low after the latch was read: not raised again
        {17,      1, 0,  0},
        {0,       0, 1,  1},
    };
    for (const Step& s : steps) {
        // Cleared before each update, so the value read afterwards tells whether this update
        // raised it.
        block("alert_latch_b", "0");
        var(755, s.level);
        cycle();
        EXPECT_EQ(field("supply_ok"), s.ok) << s.level;
        EXPECT_EQ(field("supply_low_alert"), s.low) << s.level;
        EXPECT_EQ(field("alert_latch_b"), s.latch) << s.level;
    }
}

TEST_F(ServerSteps, ARepeatRequestSendsUntilTheLevelReachesFifty)
{
    install();
    // The first update sends a balance event of its own; running it before the mark keeps it out
    // of the comparison.
    cycle();
    var(624, 40);
    block("repeat_request", "1");
    size_t mark = host->events.size();
    cycle(3);
    const Events three(3, {systems::kEventRepeat, 1});
    EXPECT_EQ(events_since(mark), three);
    EXPECT_EQ(field("repeat_request"), 1);
    // Reaching 50 exactly ends the request: the update clears the field and sends nothing more.
    var(624, 50);
    mark = host->events.size();
    cycle(2);
    EXPECT_EQ(events_since(mark), Events{});
    EXPECT_EQ(field("repeat_request"), 0);
}

TEST_F(ServerSteps, DisengagingTheAutopilotSwitchesTheLateralModesOff)
{
    install();
    var(103, 1);
    var(106, 1);
    var(105, 1);
    cycle();   // first update: a change (from nothing), but engaged
    EXPECT_EQ(field("lateral_mode"), 0);
    cycle();
    EXPECT_EQ(field("lateral_mode"), 4);
    var(103, 0);
    const size_t mark = host->events.size();
    cycle();
    // Both modes that are on get an off event, although lateral_mode showed just the heading.
    // Approach was never on, so no event goes out for it.
    EXPECT_EQ(events_since(mark), (Events{{systems::kEventHeadingOff, 0}, {systems::kEventNavigationOff, 0}}));
    EXPECT_EQ(field("lateral_mode"), 0);
    // The host turned both modes over; the next update follows it.
    EXPECT_EQ(var(106), 0);
    EXPECT_EQ(var(105), 0);
    cycle();
    EXPECT_EQ(field("lateral_mode"), 0);
}

TEST_F(ServerSteps, TheFirstUpdateWithTheAutopilotOffCountsAsADisengage)
{
    install();
    // The autopilot token is left at 0, so approach is on with nothing engaged.
    var(112, 1);
    size_t mark = host->events.size();
    cycle();
    EXPECT_EQ(events_since(mark), (Events{{systems::kEventTanksBalanced, 1}, {systems::kEventApproachOff, 0}}));
    mark = host->events.size();
    cycle();
    EXPECT_EQ(events_since(mark), Events{});
}

TEST_F(ServerSteps, LateralModes)
{
    install();
    var(103, 1);
    // The first update leaves lateral_mode at 0 even when engaged, so it is run before the table.
    cycle();
    struct Case { double heading, approach, navigation; int mode; };
    // A mode is on when its token differs from zero, without truncation: 0.5 counts as on, -0.0 as
    // off. The result is 4 for heading, 1 for approach and 2 for navigation, and the first one on
    // in that order wins.
    const Case cases[] = {
        /* heading approach navigation  mode */
        {0,       0,       0,           0},
        {1,       0,       0,           4},
        {1,       1,       1,           4},   // heading first
        {0,       1,       1,           1},   // approach before navigation
        {0,       0,       1,           2},
        {-0.0,    0,       0.5,         2},
    };
    for (const Case& c : cases) {
        var(106, c.heading);
        var(112, c.approach);
        var(105, c.navigation);
        cycle();
        EXPECT_EQ(field("lateral_mode"), c.mode) << c.heading << " " << c.approach << " " << c.navigation;
    }
}

TEST_F(ServerSteps, Token325AlertsAndToken60Copy)
{
    install();
    struct Step { double t325; int alert; int latch; };
    // The alerts are set again whenever the truncated token changes to a value other than zero: 3
    // to 5 raises the latch anew, 5 to 5.5 does not. A change back to 0 clears them without
    // latching.
    const Step steps[] = {
        /* token 325  alerts latch_b */
        {0,           0,     0},
        {3,           1,     1},
        {5,           1,     1},   // set again, with the latch
        {5.5,         1,     0},   // truncated value unchanged: nothing
        {0,           0,     0},
    };
    for (const Step& s : steps) {
        block("alert_latch_b", "0");
        // A supply level of 0 would raise alert_latch_b as well and hide what token 325 does to
        // it.
        var(755, 20);
        var(325, s.t325);
        cycle();
        EXPECT_EQ(field("token325_alert_1"), s.alert) << s.t325;
        EXPECT_EQ(field("token325_alert_2"), s.alert) << s.t325;
        EXPECT_EQ(field("alert_latch_b"), s.latch) << s.t325;
    }

    var(60, 300.7);
    cycle();
    // Truncated to 300 and cut to a byte, this is 44.
    EXPECT_EQ(field("token60_copy"), 300 & 0xFF);
    block("token60_copy", "0");
    var(60, 300.2);   // the same truncated value: not copied again
    cycle();
    EXPECT_EQ(field("token60_copy"), 0);
    var(60, -1);
    cycle();
    EXPECT_EQ(field("token60_copy"), 255);
}

TEST_F(ServerSteps, ATimedFlagLivesFourToFiveSecondsOfTheWallClock)
{
    install();
    systest::FakeClock::seconds = 1000;   // 12:00:00.9 is second 1000 of the clock
    // A value other than 1 shows that the flag is left as it was written until it expires.
    block("timed_flag", "7");
    cycle();
    // The first update at 1000 starts the timer. At 1004 four whole seconds have passed and the
    // flag stays; at 1005 it is cleared. As the clock counts whole seconds, a flag set at 1000.9
    // lives 4.1 seconds and one set at 1000.0 lives five.
    for (int64_t now : {1000, 1001, 1004}) {
        systest::FakeClock::seconds = now;
        cycle();
        EXPECT_EQ(field("timed_flag"), 7) << now;
    }
    systest::FakeClock::seconds = 1005;
    cycle();
    EXPECT_EQ(field("timed_flag"), 0);

    // Cleared by its owner meanwhile: the timer stops and starts afresh.
    block("timed_flag", "1");
    systest::FakeClock::seconds = 2000;
    cycle();
    block("timed_flag", "0");
    systest::FakeClock::seconds = 2003;
    // This update has to see the 0 for the timer to stop. Without it the count would run on from
    // 2000, and the flag would be gone by the check at 2008.
    cycle();
    block("timed_flag", "1");
    systest::FakeClock::seconds = 2004;
    cycle();   // starts at 2004
    systest::FakeClock::seconds = 2008;
    cycle();
    EXPECT_EQ(field("timed_flag"), 1);
    systest::FakeClock::seconds = 2009;
    cycle();
    EXPECT_EQ(field("timed_flag"), 0);
}

TEST_F(ServerSteps, InstallWritesThePresetAndKillKeepsTheResults)
{
    install();
    // Read before any update, so the preset must come from the install itself.
    EXPECT_EQ(field("preset_text"), " 500");
    EXPECT_EQ(field("preset_value"), 500);
    EXPECT_EQ(field("server_installed"), 1);
    var(304, 30);
    var(103, 1);
    var(106, 1);
    // Two updates, because lateral_mode does not leave 0 before the second.
    cycle(2);
    // Its value is not known in advance, so it is kept to compare with after the kill.
    const uint32_t pgr = field("gps_pgr_view").get<uint32_t>();
    EXPECT_NE(field("gps_com_view"), 0);
    EXPECT_NE(pgr, 0u);
    remove("hub");
    EXPECT_EQ(field("server_installed"), 0);
    // The kill zeroes the installed and present flags and the first view, while the second view
    // and the computed results stay in the block as last written.
    EXPECT_EQ(field("gps_present"), 0);
    EXPECT_EQ(field("gps_com_view"), 0);
    EXPECT_EQ(field("gps_pgr_view"), pgr);
    EXPECT_EQ(field("fuel_weight_1"), 198);
    EXPECT_EQ(field("lateral_mode"), 4);
}

}  // namespace
