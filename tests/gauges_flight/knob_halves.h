// knob_halves.h - clicks at the edges of a knob split into a lowering left
// half and a raising right half, as the airspeed indicator and the encoding
// altimeter carry them, checked through the real panelhost.
#pragma once

#include "tests/gauges_autopilot/host_run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace knob {

// The event a half sends when clicked.
struct HalfEvent {
    uint32_t id;
    int64_t  value;
};

struct Box { int32_t x, y, width, height; };

inline bool contains(const Box& b, int32_t x, int32_t y)
{
    return x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
}

// Clicks every corner pixel of both halves and the pixel just outside each
// side, one click per cycle after `before_each`; a click must send the event
// of the half it lands in, exactly once, and nothing outside both halves.
// The pixel beside the inner edge of one half lies in the other half.
inline void check_edges(const std::string& place, const std::string& id, const std::string& before_each,
                        Box lower, Box raise, HalfEvent lower_event, HalfEvent raise_event,
                        int32_t gauge_width, int32_t gauge_height)
{
    std::vector<hostrun::ClickCase> cases = hostrun::box_edges(
        "lower half", lower.x, lower.y, lower.width, lower.height, lower_event.id, gauge_width, gauge_height);
    for (const hostrun::ClickCase& c : hostrun::box_edges("raise half", raise.x, raise.y, raise.width,
                                                          raise.height, raise_event.id, gauge_width,
                                                          gauge_height))
        cases.push_back(c);

    std::string script = place;
    for (const hostrun::ClickCase& c : cases)
        script += before_each + "click " + id + " " + std::to_string(c.x) + " " + std::to_string(c.y) +
                  "\ncycle\n";
    const hostrun::json state = hostrun::run_state(script + "dump\n");

    for (size_t i = 0; i < cases.size(); ++i) {
        const hostrun::ClickCase& c = cases[i];
        SCOPED_TRACE(c.what + " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")");
        const std::vector<hostrun::Event> sent = hostrun::events_at(state, i);
        const bool in_lower = contains(lower, c.x, c.y), in_raise = contains(raise, c.x, c.y);
        if (!in_lower && !in_raise) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        const HalfEvent expected = in_lower ? lower_event : raise_event;
        EXPECT_EQ(sent[0].id, expected.id);
        EXPECT_EQ(sent[0].value, expected.value);
        EXPECT_EQ(sent[0].gauge, id);
    }
}

}  // namespace knob
