// Autopilot mode panel: eight lit push buttons in two columns of four.
//
// The panel holds no autopilot logic and no state.  Each button sends one
// fixed key event when clicked, and its label shows the host's mode token:
// what the panel shows is what the host reports, never the last click.
// Both the element chain and the mouse list are built from the one button
// table in autopilot_panel.h, so a button's picture, token, box and event
// cannot drift apart.
#include "autopilot/autopilot_panel.h"
#include "runtime/tables.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

using autopilot::kButtons;
constexpr size_t kButtonCount = std::size(kButtons);

// The icon rows in drawing order: the button whose `order` is k + 2 comes
// k-th (the bezel is element 1).
constexpr std::array<tables::IconRow, kButtonCount> icon_rows()
{
    std::array<tables::IconRow, kButtonCount> rows{};
    for (const autopilot::Button& b : kButtons)
        rows[static_cast<size_t>(b.order - 2)] = {b.image, b.position, b.token, 2, 0x4083};
    return rows;
}

// Every drawing place from 2 to 9 is taken by exactly one button.
constexpr bool chain_places_unique()
{
    std::array<int, kButtonCount> seen{};
    for (const autopilot::Button& b : kButtons) {
        if (b.order < 2 || b.order > static_cast<int>(kButtonCount) + 1) return false;
        if (seen[static_cast<size_t>(b.order - 2)]++ != 0) return false;
    }
    return true;
}
static_assert(chain_places_unique(), "each button needs its own place in the drawing chain");

// Element 1, the bezel with its button wells, then elements 2 to 9, the
// eight annunciator icons of icon_rows(), each the only child of the one
// before.
constexpr tables::BackgroundRow kBezel = {autopilot::kBezelImage, 0x83};

// The mouse list: one push area per button, in the button table's order,
// inside the framing records.
template <size_t... K>
constexpr auto button_areas(std::index_sequence<K...>)
{
    return tables::mouse_list(tables::mouse_area(kButtons[K].box, MOUSE_CURSOR_PUSH, MOUSE_FLAG_CLICK,
                                                 send_key_event<kButtons[K].event>)...);
}
constinit auto mouse_list = button_areas(std::make_index_sequence<kButtonCount>{});

constinit tables::PanelGauge<kButtonCount> gauge =
    tables::panel_gauge(&gauge, "corvan_autopilot", 100, kBezel, icon_rows(), mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
