// What the airspeed indicator's pointer callbacks leave in their elements'
// variables: a limited value is written back for the rest of the cycle, an
// unlimited one is left as the host refreshed it.  Only the gauge's own
// element records show this, so the gauge is placed in this process.
#include "tests/gauges_flight/placed_gauge.h"

#include <string>

namespace {

constexpr int kMaxSpeed = 3, kAirspeed = 4, kMarker = 5;   // drawing orders

struct WriteBackCase {
    const char* name;
    bool        powered;
    int32_t     token;
    double      value;     // set before the cycle
    int         order;     // the pointer reading the token
    double      left;      // its variable's value after the cycle
};

const WriteBackCase kCases[] = {
    /* name                      powered  token  value    pointer    left */
    {"airspeed_500",             true,    61,    500,     kAirspeed, 450},
    {"airspeed_450",             true,    61,    450,     kAirspeed, 450},
    {"airspeed_500_unpowered",   false,   61,    500,     kAirspeed, 500},    // shows 0, limits nothing
    {"max_speed_60000",          true,    63,    60000,   kMaxSpeed, 57600},
    {"max_speed_60000_unpowered", false,  63,    60000,   kMaxSpeed, 60000},  // frozen, limits nothing
    {"marker_500",               true,    116,   500,     kMarker,   450},
    {"marker_500_unpowered",     false,   116,   500,     kMarker,   450},    // power not consulted
    {"marker_below_scale",       true,    116,   -30,     kMarker,   -30},    // no lower limit
};

TEST(AirspeedVariables, LimitsAreWrittenBackIntoTheVariable)
{
    for (const WriteBackCase& c : kCases) {
        SCOPED_TRACE(c.name);
        flight::PlacedGauge placed("airspeed", "450 KTS Airspeed Indicator");
        ASSERT_NE(placed.gauge, nullptr);
        panel::set_var(placed.host, 364, c.powered ? 1.0 : 0.0);
        panel::set_var(placed.host, c.token, c.value);
        panel::run_cycles(placed.host, 1);
        const auto& needle = *reinterpret_cast<const Needle*>(placed.gauge->elements[size_t(c.order - 1)]->element);
        ASSERT_EQ(needle.source.token, c.token);
        EXPECT_EQ(needle.source.value, c.left);
    }
}

}  // namespace
