// The host's effects of key events on its variables.
#include "host/core/events.h"
#include "host/core/host.h"

#include <gtest/gtest.h>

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
