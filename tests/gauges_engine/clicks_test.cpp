// Clicks through the panel host: the raise/lower spots of the rpm pair and
// the vertical speed indicator at their edges, repeated and held clicks, and
// the torque and fuel-flow pairs taking no clicks at all.
#include "tests/gauges_engine/engine_cases.h"

namespace {

using hostrun::ClickCase;
using hostrun::json;

constexpr uint32_t kIncrease = 65894;   // upper spot
constexpr uint32_t kDecrease = 65895;   // lower spot

// The spots as the pilot meets them: x, y, width, height.
constexpr PixBox kLowerSpot = {120, 80, 15, 20};
constexpr PixBox kUpperSpot = {119, 43, 18, 22};

std::vector<ClickCase> spot_cases(const engine_cases::Build& b)
{
    std::vector<ClickCase> cases = hostrun::box_edges("lower spot", kLowerSpot.x, kLowerSpot.y, kLowerSpot.width,
                                                      kLowerSpot.height, kDecrease, b.width, b.height);
    const std::vector<ClickCase> upper = hostrun::box_edges("upper spot", kUpperSpot.x, kUpperSpot.y, kUpperSpot.width,
                                                            kUpperSpot.height, kIncrease, b.width, b.height);
    cases.insert(cases.end(), upper.begin(), upper.end());
    cases.push_back({"between the spots", 127, 72, false, 0});
    cases.push_back({"the pivot", 75, 72, false, 0});
    cases.push_back({"the dial's middle", b.width / 2, b.height / 2, false, 0});
    return cases;
}

TEST(RaiseLowerSpots, SendOnlyInsideTheirEdges)
{
    for (const char* module : {"corvan_rpm1", "corvan_rpm2", "corvan_vs"}) {
        SCOPED_TRACE(module);
        hostrun::check_clicks(module, "g", spot_cases(engine_cases::build(module)));
    }
}

TEST(RaiseLowerSpots, TorqueAndFuelFlowTakeNoClicks)
{
    const std::vector<ClickCase> nowhere = {
        {"where the lower spot would be", 127, 90, false, 0},
        {"where the upper spot would be", 127, 54, false, 0},
        {"the dial's middle", 151, 151, false, 0},
        {"top-left corner", 0, 0, false, 0},
        {"bottom-right corner", 301, 301, false, 0},
    };
    for (const char* module : {"corvan_trq1", "corvan_trq2", "corvan_ff1", "corvan_ff2"}) {
        SCOPED_TRACE(module);
        hostrun::check_clicks(module, "g", nowhere);
    }
}

// Every click sends again, and a held button keeps sending once per cycle
// until it is let go; the readout follows what the host's events did to
// token 120 (raised or lowered by 100 each).
TEST(RaiseLowerSpots, RepeatOnEveryClickAndWhileHeld)
{
    for (const char* module : {"corvan_rpm1", "corvan_rpm2", "corvan_vs"}) {
        SCOPED_TRACE(module);
        const std::string dumps[] = {hostrun::scratch("clicked.json"), hostrun::scratch("held.json"),
                                     hostrun::scratch("released.json")};
        hostrun::Run run = hostrun::run_script(std::string("place ") + module + " \"" + module + "\" as g\n" +
                                               "click g 127 54\nclick g 127 54\nclick g 127 54\ncycle\n"
                                               "dump " + dumps[0] + "\n"
                                               "click g 127 90 hold 4\ncycle 4\n"
                                               "dump " + dumps[1] + "\n"
                                               "cycle 3\ndump " + dumps[2] + "\n");
        ASSERT_EQ(run.status, 0) << run.err;
        const json clicked = hostrun::read_state(dumps[0]);
        const json held = hostrun::read_state(dumps[1]);
        const json released = hostrun::read_state(dumps[2]);

        const std::vector<hostrun::Event> three = hostrun::events(clicked);
        ASSERT_EQ(three.size(), 3u);
        for (const hostrun::Event& e : three) {
            EXPECT_EQ(e.id, kIncrease);
            EXPECT_EQ(e.value, 0);
            EXPECT_EQ(e.cycle, 0u);
        }
        EXPECT_EQ(clicked["vars"].value("120", 0.0), 300.0);

        std::vector<hostrun::Event> lowered = hostrun::events(held);
        lowered.erase(lowered.begin(), lowered.begin() + 3);
        ASSERT_EQ(lowered.size(), 5u) << "the click and one repeat in each of the 4 cycles held";
        for (size_t i = 0; i < lowered.size(); ++i) {
            EXPECT_EQ(lowered[i].id, kDecrease);
            EXPECT_EQ(lowered[i].value, 0);
            if (i > 0) {
                EXPECT_EQ(lowered[i].cycle, lowered[i - 1].cycle + 1) << "one repeat per cycle";
            }
        }
        EXPECT_EQ(held["vars"].value("120", 0.0), -200.0);
        EXPECT_EQ(hostrun::events(released).size(), 8u) << "nothing after the button is let go";

        if (std::string(module) == "corvan_vs") {
            EXPECT_EQ(hostrun::element(clicked, "g", 3).value("text", "?"), "00300");
            EXPECT_EQ(hostrun::element(held, "g", 3).value("text", "?"), "-0200");
        }
    }
}

}  // namespace
