// Key events and their effects on host variables.
//
// The host stands in for the simulation only as far as the gauges need to
// see their events land: autopilot mode buttons and the two switches toggle
// their tokens, the speed reference is set, and the click spots, the pressure
// setting and the standby aircraft symbol step.  Every other event is recorded only.
#include "host/core/events.h"

#include "host/core/host.h"
#include "host/core/services.h"

#include <cmath>

namespace panel {

namespace {

enum class Effect { Toggle, Set, Add, Pressure };

struct EventEffect {
    uint32_t event;
    Effect   effect;
    int32_t  token;   // variable changed
    double   step;    // Add, Pressure: amount per event
};

constexpr EventEffect kEffects[] = {
    /* event   effect            token  step   what it stands for */
    {65580,    Effect::Toggle,    103,   0.0},  // autopilot engage
    {65798,    Effect::Toggle,    106,   0.0},  // heading
    {65729,    Effect::Toggle,    105,   0.0},  // navigation
    {65799,    Effect::Toggle,    108,   0.0},  // altitude hold
    {65724,    Effect::Toggle,    112,   0.0},  // approach
    {65728,    Effect::Toggle,    113,   0.0},  // back course
    {65793,    Effect::Toggle,    114,   0.0},  // yaw damper
    {65891,    Effect::Toggle,    115,   0.0},  // speed
    {66477,    Effect::Toggle,    881,   0.0},  // marker switch
    {66375,    Effect::Toggle,    848,   0.0},  // GPS switch
    {66037,    Effect::Set,       116,   0.0},  // speed reference: set to the event value
    {65894,    Effect::Add,       120,   100.0},// click spot raise (readout token 120)
    {65895,    Effect::Add,       120,  -100.0},// click spot lower
    {65883,    Effect::Pressure,   76,   0.01}, // pressure setting up (inHg)
    {65884,    Effect::Pressure,   76,  -0.01}, // pressure setting down
    {66318,    Effect::Add,       612,   1.0},  // standby aircraft symbol up
    {66319,    Effect::Add,       612,  -1.0},  // standby aircraft symbol down
};

constexpr int32_t kPressureMillibarsToken = 75;

// `value` is the event's 32-bit value read as the signed number the gauge
// sent (a speed reference lowered below zero arrives as -5, not 4294967291).
void apply_effect(Host& host, const EventEffect& e, int32_t value)
{
    const double now = get_var(host, e.token);
    switch (e.effect) {
    case Effect::Toggle:
        set_var(host, e.token, now != 0.0 ? 0.0 : 1.0);
        break;
    case Effect::Set:
        set_var(host, e.token, static_cast<double>(value));
        break;
    case Effect::Add:
        set_var(host, e.token, now + e.step);
        break;
    case Effect::Pressure: {
        // Kept on whole hundredths of an inch so that steps do not drift.
        const double inhg = std::round((now + e.step) * 100.0) / 100.0;
        set_var(host, e.token, inhg);
        set_var(host, kPressureMillibarsToken, inhg * kMillibarsPerInHg);
        break;
    }
    }
}

}  // namespace

void record_key_event(Host& host, const HostGauge* sender, uint32_t id, uint32_t value)
{
    KeyEvent event;
    event.cycle = host.cycle;
    if (sender != nullptr) event.gauge = sender->id;
    event.id = id;
    event.value = value;
    host.events.push_back(std::move(event));
    for (const EventEffect& e : kEffects)
        if (e.event == id) apply_effect(host, e, static_cast<int32_t>(value));
}

int32_t service_trigger_key_event(uint32_t id, uint32_t value)
{
    const CallContext& call = current_call();
    if (call.host == nullptr) return 0;
    // Nothing may unwind into module code: an event the host cannot record
    // (out of memory) is lost, and the gauge goes on.
    try {
        record_key_event(*call.host, call.gauge, id, value);
    } catch (...) {
    }
    return 0;
}

const char* key_event_name(uint32_t id)
{
    struct Name {
        uint32_t    id;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {65580, "AP"},          {65798, "HDG"},        {65729, "NAV"},        {65799, "ALT"},
        {65724, "APPR"},        {65728, "B/C"},        {65793, "YD"},         {65891, "SPD"},
        {66477, "marker switch"}, {66375, "GPS switch"}, {66037, "speed ref set"},
        {65894, "VS up"},       {65895, "VS down"},    {65883, "baro up"},    {65884, "baro down"},
        {66318, "standby up"},  {66319, "standby down"}, {66300, "repeat request"},
    };
    for (const Name& n : kNames)
        if (n.id == id) return n.name;
    return nullptr;
}

}  // namespace panel
