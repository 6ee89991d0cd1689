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

// Element 1, the black ground, then element 2, the lever over the whole of
// it.
constexpr tables::BackgroundRow kGround = {kSwitch.background_image, 0x83};
constexpr std::array<tables::IconRow, 1> kLever = {{
    /* image                 position  token          pictures  flags */
    {kSwitch.lever_image,    {0, 0},   kSwitch.token, 2,        0x83},
}};

// The box leaves the top row and a margin on the right and at the bottom.
constinit auto mouse_list = tables::mouse_list(
    tables::mouse_area(kSwitch.box, MOUSE_CURSOR_PUSH, MOUSE_FLAG_CLICK, send_key_event<kSwitch.event>));

constinit tables::PanelGauge<1> gauge =
    tables::panel_gauge(&gauge, kSwitch.gauge_name, 100, kGround, kLever, mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
