// The standby attitude indicator through the host: the set switch on token
// 10, the elements' channels, and the knob.
#include "tests/systems/host_fixture.h"

namespace {

using systest::HostTest;

class Horizon : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        load("hubserv");
        place_server();
        place_horizon();
    }
    // Whether the bright set (order 3) and the dim set (order 7) are hidden.
    std::pair<bool, bool> hidden() const
    {
        const panel::Json e = gauge("bh")["elements"];
        return {e[2]["hidden"].get<bool>(), e[6]["hidden"].get<bool>()};
    }
};

TEST_F(Horizon, Token10SwitchesBetweenTheBrightAndTheDimSet)
{
    EXPECT_EQ(hidden(), std::make_pair(false, false));   // before the first selection both show
    struct Step { double token10; bool bright_hidden, dim_hidden; };
    const Step steps[] = {
        /* token 10  bright hidden  dim hidden */
        {0,          false,         true},
        {1,          true,          false},
        {0,          false,         true},
        {0.5,        false,         true},    // truncates to 0 as before: no change
        {-0.0,       false,         true},
        {2,          true,          false},
        {1,          true,          false},
    };
    for (const Step& s : steps) {
        var(10, s.token10);
        cycle();
        EXPECT_EQ(hidden(), std::make_pair(s.bright_hidden, s.dim_hidden)) << s.token10;
        EXPECT_TRUE(gauge("bh")["plotted"].get<bool>());
    }
}

TEST_F(Horizon, TheMemoryStartsAt99)
{
    var(10, 99.5);   // truncates to the memory's initial value: no selection
    cycle();
    EXPECT_EQ(hidden(), std::make_pair(false, false));
    var(10, 98);
    cycle();
    EXPECT_EQ(hidden(), std::make_pair(true, false));
}

TEST_F(Horizon, BankPitchAndSymbolHeight)
{
    var(80, 20);
    var(78, 9);
    var(612, 100);
    cycle();
    const panel::Json e = gauge("bh")["elements"];
    for (int order : {3, 7}) {
        EXPECT_EQ(e[order - 1]["rotation"], -20.0) << order;       // ring
        EXPECT_EQ(e[order]["rotation"], -20.0) << order + 1;       // ball
        EXPECT_NEAR(e[order]["y"].get<double>(), 9 * 1.111111, 1e-9) << order + 1;
        EXPECT_NEAR(e[order + 1]["y"].get<double>(), 100 * -0.07, 1e-9) << order + 2;
    }
}

TEST_F(Horizon, TheKnobHalvesSendTheirEventsWhileHeld)
{
    struct Case { int32_t x, y; uint32_t event; };
    const Case cases[] = {
        /* x    y    event */
        {108, 108,  66319},   // left half, top-left corner
        {127, 147,  66319},   // left half, bottom-right corner
        {128, 108,  66318},   // right half, top-left corner
        {147, 147,  66318},   // right half, bottom-right corner
    };
    cycle();   // the server's first-update events out of the way
    for (const Case& c : cases) {
        const size_t mark = host->events.size();
        ASSERT_EQ(panel::click_gauge(*host, "bh", c.x, c.y, 2), "");
        cycle(3);
        const std::vector<std::pair<uint32_t, uint32_t>> three(3, {c.event, 0u});
        EXPECT_EQ(events_since(mark), three) << c.x << "," << c.y;
    }
    for (auto [x, y] : {std::pair{107, 120}, std::pair{148, 120}, std::pair{120, 107}, std::pair{120, 148}}) {
        const size_t mark = host->events.size();
        ASSERT_EQ(panel::click_gauge(*host, "bh", x, y, 0), "");
        cycle();
        EXPECT_TRUE(events_since(mark).empty()) << x << "," << y;
    }
}

}  // namespace
