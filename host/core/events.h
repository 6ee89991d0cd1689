// events.h - key events: the record of every event, and the host's own
// small table of effects on host variables.
#pragma once

#include <cstdint>

struct HostGauge;

namespace panel {

struct Host;

// Records the event (cycle, sending gauge's placement id, id, value) and
// applies its effect, if the host has one for it.  `sender` may be null
// (an event sent from module_init): its gauge id is then "".
void record_key_event(Host& host, const HostGauge* sender, uint32_t id, uint32_t value);

// The trigger_key_event service: the sender is the gauge whose code runs
// now.  Returns 0; no gauge reads the result.
int32_t service_trigger_key_event(uint32_t id, uint32_t value);

// Short name of a key event the panel's gauges send ("HDG", "VS up"), or
// null for any other event.
const char* key_event_name(uint32_t id);

// Millibars per inch of mercury, for the pressure setting pair 76/75.
constexpr double kMillibarsPerInHg = 33.8639;

}  // namespace panel
