// Toggle switch, one definition for the marker and the GPS switch.  The
// build selects the switch with GAUGE_TOGGLE (1 marker, 2 GPS).
//
// A click in the switch's box sends its key event with value 0; the lever is
// drawn up or down from the host's token, so it always shows the state the
// host reports, not the last click.  No state of its own.
#include "autopilot/toggle.h"
#include "runtime/tables.h"

#include <array>

#ifndef GAUGE_TOGGLE
#error "GAUGE_TOGGLE must be 1 (marker) or 2 (GPS)"
#endif

namespace {

constexpr toggle::Switch kSwitch = toggle::kSwitches[GAUGE_TOGGLE - 1];

extern GaugeHeader gauge_header;

// Element 2: the lever, covering the whole background.
constexpr std::array<tables::IconRow, 1> kLeverRow = {{
    /* image                 position  token          pictures  flags */
    {kSwitch.lever_image,    {0, 0},   kSwitch.token, 2,        0x83},
}};
extern tables::IconChain<1> lever;
constinit tables::IconChain<1> lever = tables::icon_chain(kLeverRow, &lever, &gauge_header);

// Element 1: the black ground.
FailureRecord        ground_failures[] = {tables::kFailureListEnd};
ElementHeader* const ground_children[] = {lever.head(), nullptr};
StaticImage ground = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = kSwitch.background_image, .position = {0, 0},
               .offset = {0, 0}, .children = ground_children, .failures = ground_failures,
               .image_flags = 0x83, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&ground.header, nullptr};

// The box leaves the top row and a margin on the right and at the bottom.
MouseRect mouse_list[] = {
    tables::kMouseParentBegin,
    tables::mouse_area(kSwitch.box, MOUSE_CURSOR_PUSH, MOUSE_FLAG_CLICK, send_key_event<kSwitch.event>),
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
};

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_DECL,
    .gauge_name     = kSwitch.gauge_name,
    .element_list   = element_list,
    .default_width  = 100,
    .mouse_list     = mouse_list,
    .callback       = declarative_gauge_callback,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleLinkage Linkage = {
    GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0, 0, GAUGE_MODULE_VERSION_DECL, gauges,
};
