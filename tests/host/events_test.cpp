// The host's effects of key events on its variables.
#include "host/core/events.h"
#include "host/core/host.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using panel::Host;

TEST(Events, EffectsTable)
{
    struct Case { uint32_t event; uint32_t value; int32_t token; double before; double after; };
    const Case cases[] = {
        {65580, 0, 103, 0, 1}, {65580, 0, 103, 1, 0}, {65580, 0, 103, -0.0, 1}, {65580, 0, 103, 0.5, 0},
        {65798, 0, 106, 0, 1}, {65729, 0, 105, 0, 1}, {65799, 0, 108, 0, 1}, {65724, 0, 112, 0, 1},
        {65728, 0, 113, 0, 1}, {65793, 0, 114, 0, 1}, {65891, 0, 115, 0, 1},
        {66477, 0, 881, 1, 0}, {66375, 0, 848, 0, 1},
        {66037, 230, 116, 100, 230},
        {65894, 0, 120, 500, 600}, {65895, 0, 120, 500, 400},
        {66318, 0, 612, 3, 4}, {66319, 0, 612, 3, 2},
        {65883, 1, 76, 29.92, 29.93}, {65884, 1, 76, 29.92, 29.91},
    };
    for (const Case& c : cases) {
        Host host;
        panel::set_var(host, c.token, c.before);
        panel::record_key_event(host, nullptr, c.event, c.value);
        EXPECT_DOUBLE_EQ(panel::get_var(host, c.token), c.after) << "event " << c.event;
        ASSERT_EQ(host.events.size(), 1u);
        EXPECT_EQ(host.events[0].id, c.event);
        EXPECT_EQ(host.events[0].value, c.value);
    }
}

// Event values are signed 32-bit numbers in every effect: a negative value
// sets a negative reference, and the effects that ignore the value do the
// same with a negative one as with zero.
TEST(Events, NegativeValuesInEveryEffect)
{
    struct Case { uint32_t event; int32_t value; int32_t token; double before; double after; };
    const Case cases[] = {
        /* event  value        token  before  after */
        {66037,   -5,          116,   -15,    -5},            // set: the airspeed knob raising from -15
        {66037,   -1,          116,   0,      -1},
        {66037,   INT32_MIN,   116,   0,      -2147483648.0},
        {66037,   INT32_MAX,   116,   0,      2147483647.0},
        {65580,   -1,          103,   0,      1},             // toggle
        {66375,   INT32_MIN,   848,   1,      0},
        {65894,   -100,        120,   500,    600},           // add: the step, not the value
        {65895,   -7,          120,   500,    400},
        {66319,   -1,          612,   3,      2},
        {65883,   -1,          76,    29.92,  29.93},         // pressure: one step whatever the value
        {65884,   -1,          76,    29.92,  29.91},
    };
    for (const Case& c : cases) {
        Host host;
        panel::set_var(host, c.token, c.before);
        panel::record_key_event(host, nullptr, c.event, static_cast<uint32_t>(c.value));
        EXPECT_DOUBLE_EQ(panel::get_var(host, c.token), c.after) << "event " << c.event << " value " << c.value;
    }
}

TEST(Events, PressureSettingStepsInHundredthsWithMillibarsFollowing)
{
    Host host;
    panel::set_var(host, 76, 29.92);
    for (int i = 0; i < 100; ++i) panel::record_key_event(host, nullptr, 65883, 1);
    EXPECT_EQ(panel::get_var(host, 76), 30.92) << "no drift over many steps";
    EXPECT_DOUBLE_EQ(panel::get_var(host, 75), 30.92 * 33.8639);
    panel::record_key_event(host, nullptr, 65884, 1);
    EXPECT_DOUBLE_EQ(panel::get_var(host, 75), 30.91 * 33.8639);
}

TEST(Events, OtherEventsAreRecordedOnly)
{
    Host host;
    panel::set_var(host, 103, 1);
    host.cycle = 7;
    panel::record_key_event(host, nullptr, 12345, 9);
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].cycle, 7u);
    EXPECT_EQ(host.events[0].gauge, "");
    EXPECT_EQ(host.vars.size(), 1u);
    EXPECT_EQ(panel::get_var(host, 103), 1);
}

}  // namespace
