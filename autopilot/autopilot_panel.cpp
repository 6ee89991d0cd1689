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

extern GaugeHeader gauge_header;

// Elements 2 to 9: the eight annunciator icons, each the only child of the
// one before.
extern tables::IconChain<kButtonCount> buttons;
constinit tables::IconChain<kButtonCount> buttons =
    tables::icon_chain(icon_rows(), &buttons, &gauge_header);

// Element 1: the bezel with its button wells.
FailureRecord  bezel_failures[]  = {tables::kFailureListEnd};
ElementHeader* const bezel_children[] = {buttons.head(), nullptr};
StaticImage bezel = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = autopilot::kBezelImage, .position = {0, 0},
               .offset = {0, 0}, .children = bezel_children, .failures = bezel_failures,
               .image_flags = 0x83, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&bezel.header, nullptr};

// The mouse list: one push area per button, in the button table's order,
// inside the framing records.
template <size_t... K>
constexpr std::array<MouseRect, kButtonCount + 3> button_areas(std::index_sequence<K...>)
{
    return {
        tables::kMouseParentBegin,
        tables::mouse_area(kButtons[K].box, MOUSE_CURSOR_PUSH, MOUSE_FLAG_CLICK,
                           send_key_event<kButtons[K].event>)...,
        tables::kMouseParentEnd,
        tables::kMouseListEnd,
    };
}
constinit std::array<MouseRect, kButtonCount + 3> mouse_list =
    button_areas(std::make_index_sequence<kButtonCount>{});

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_DECL,
    .gauge_name     = "corvan_autopilot",
    .element_list   = element_list,
    .default_width  = 100,
    .mouse_list     = mouse_list.data(),
    .callback       = declarative_gauge_callback,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleLinkage Linkage = {
    GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0, 0, GAUGE_MODULE_VERSION_DECL, gauges,
};
