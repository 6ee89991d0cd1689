// What the flight instruments' callbacks write into their own element
// records: the airspeed pointers' limits into their variables, the
// altimeter's pressure texts into the host's buffer, never past its size.
// Only the records show this, so the gauges are placed in this process.
#include "tests/gauges_flight/placed_gauge.h"

#include "host/core/events.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// ------------------------------------------------- airspeed write-back

// A limited value is written back for the rest of the cycle; an unlimited
// one is left as the host refreshed it.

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

// ------------------------------------------------ altimeter text bound

// The pressure texts are written within `text_size` bytes, terminator
// included, and nothing after them; no buffer, or an empty one, gets
// nothing.  The callbacks return the value they were given.
TEST(AltimeterText, NeverWrittenPastTheBuffer)
{
    flight::PlacedGauge placed("encalt", "Veltrane VXA-418 Encoding Altimeter");
    ASSERT_NE(placed.gauge, nullptr);
    auto text_element = [&](int order) {
        return reinterpret_cast<StringElement*>(placed.gauge->elements[size_t(order - 1)]->element);
    };
    StringElement* millibars = text_element(5);
    StringElement* inches = text_element(6);
    ASSERT_EQ(millibars->sources[0].token, 75);
    ASSERT_EQ(inches->sources[0].token, 76);

    struct BoundCase { StringElement* window; double value; uint32_t size; const char* text; };
    const BoundCase cases[] = {
        /* window     value    size  text */
        {millibars,   1013.9,  5,    "1013"},
        {millibars,   1013.9,  4,    "101"},
        {millibars,   950,     2,    " "},
        {millibars,   1e12,    16,   "2147483647"},   // beyond 32 bits: the largest whole number
        {millibars,   1013,    1,    ""},
        {inches,      29.92,   6,    "29.92"},
        {inches,      29.92,   5,    "29.9"},
        {inches,      29.92,   3,    "29"},
        {inches,      30.01,   1,    ""},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE((c.window == millibars ? "millibars " : "inches ") + std::to_string(c.value) + " into " +
                     std::to_string(c.size) + " bytes");
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        c.window->text = buffer;
        c.window->text_size = c.size;
        EXPECT_EQ(c.window->callback.value(c.value), c.value);
        EXPECT_STREQ(buffer, c.text);
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
    }

    for (StringElement* window : {millibars, inches}) {
        char untouched[4] = {'#', '#', '#', '#'};
        window->text = untouched;
        window->text_size = 0;
        EXPECT_EQ(window->callback.value(29.92), 29.92);
        EXPECT_EQ(std::string(untouched, 4), "####");
        window->text = nullptr;
        window->text_size = 64;
        EXPECT_EQ(window->callback.value(29.92), 29.92);
    }
}

// The inch window truncates the setting as the pilot set it: every whole
// hundredth from 26.00 to 34.00 shows as itself, whether written as its
// decimal or reached by knob steps from 26.00 (the host keeps steps on whole
// hundredths).  Values that are not whole hundredths keep their truncated
// text, negative ones included.
TEST(AltimeterText, InchWindowShowsEveryHundredthAsSet)
{
    flight::PlacedGauge placed("encalt", "Veltrane VXA-418 Encoding Altimeter");
    ASSERT_NE(placed.gauge, nullptr);
    const auto* inches = reinterpret_cast<const StringElement*>(placed.gauge->elements[5]->element);
    ASSERT_EQ(inches->sources[0].token, 76);
    auto shown = [&](double setting) {
        panel::set_var(placed.host, 76, setting);
        panel::run_cycles(placed.host, 1);
        return inches->text != nullptr ? std::string(inches->text) : std::string("(no buffer)");
    };

    int wrong = 0;
    panel::set_var(placed.host, 76, 26.00);
    for (int hundredths = 2600; hundredths <= 3400; ++hundredths) {
        char want[8];
        std::snprintf(want, sizeof want, "%02d.%02d", hundredths / 100, hundredths % 100);
        const double stepped = panel::get_var(placed.host, 76);
        const std::string as_stepped = shown(stepped);
        const std::string as_written = shown(std::strtod(want, nullptr));
        if (as_written != want || as_stepped != want) {
            ADD_FAILURE() << want << " shows " << as_written << " as written, " << as_stepped << " as stepped";
            if (++wrong == 5) break;
        }
        panel::set_var(placed.host, 76, stepped);
        panel::record_key_event(placed.host, nullptr, 65883, 1);   // the knob's raise half
    }

    struct KeptCase { double setting; const char* text; };
    const KeptCase kept[] = {
        {29.925,    "29.92"},   // truncated, not rounded
        {29.9299,   "29.92"},
        {32.0499,   "32.04"},
        {-0.5,      "00.-50"},  // the remainder keeps the sign of the dividend
        {-29.925,   "-29.-92"},
        {0.0,       "00.00"},
        {0.009,     "00.00"},
    };
    for (const KeptCase& c : kept) EXPECT_EQ(shown(c.setting), c.text) << c.setting;
}

}  // namespace
