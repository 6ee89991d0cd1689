// tables.h - shapes that several declarative gauges share, as plain records.
//
// A gauge's definition is a set of tables in its own source file; the rows
// that recur from gauge to gauge (the framing records of a mouse list, the
// pair of raise/lower click spots, the end of a failure list, a calibration
// table copied into the host's working form) are written once here so that
// no gauge copies them.  Everything is constexpr and aggregate-initialised:
// using a helper costs nothing at run time and leaves the gauge's data as
// plain module data.
#pragma once

#include "runtime/gauge.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tables {

// ------------------------------------------------------------ failure lists

// The end record of a failure list.  An empty list is this record alone:
//   const FailureRecord dial_failures[] = {tables::kFailureListEnd};
// Every element of a declarative gauge holds a list of its own.
constexpr FailureRecord kFailureListEnd = {0, 0, 0};

// ------------------------------------------------------------- mouse lists

// The framing records of every mouse list: one parent area over the whole
// gauge without a cursor, its end, and the end of the list.  A gauge without
// clickable areas has these three alone; child areas go between the first
// and the second.
constexpr MouseRect kMouseParentBegin = {MOUSE_PARENT,     {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};
constexpr MouseRect kMouseParentEnd   = {MOUSE_END_PARENT, {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};
constexpr MouseRect kMouseListEnd     = {MOUSE_END_LIST,   {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};

// A child area that calls `function` when one of `mouse_flags` triggers it;
// no help text and no key event of its own.
constexpr MouseRect mouse_area(PixBox box, int32_t cursor, uint32_t mouse_flags, MouseFn function)
{
    return MouseRect{MOUSE_CHILD, box, cursor, 0, mouse_flags, 0, function, 0};
}

// Key events of the raise/lower click spots.
constexpr uint32_t kEventSpotDecrease = 65895;  // 0x10167
constexpr uint32_t kEventSpotIncrease = 65894;  // 0x10166

// The pair of invisible click spots on the right of the dial that the engine
// rpm gauges and the vertical speed indicator carry: the lower one lowers,
// the upper one raises, both repeating while the button is held.  In this
// order in the mouse list (lower spot first).
constexpr MouseRect kLowerSpot = mouse_area({120, 80, 15, 20}, MOUSE_CURSOR_DOWN, MOUSE_FLAG_REPEAT,
                                            send_key_event<kEventSpotDecrease>);
constexpr MouseRect kUpperSpot = mouse_area({119, 43, 18, 22}, MOUSE_CURSOR_UP, MOUSE_FLAG_REPEAT,
                                            send_key_event<kEventSpotIncrease>);

// ------------------------------------------------------ calibration tables

// One calibration point of a needle as a gauge's data header writes it: the
// variable value and the background pixel the needle points at.  The module
// and its artwork read the same rows.
struct CalibrationPoint {
    double   value;
    PixPoint point;
};

// The host's working form of a calibration table (its `degrees` fields are
// the host's), built from a gauge's constant rows:
//   std::array<NonlinearityEntry, 3> main_table = tables::nonlinearity(kMainTable);
template <size_t N>
constexpr std::array<NonlinearityEntry, N> nonlinearity(const CalibrationPoint (&rows)[N])
{
    std::array<NonlinearityEntry, N> entries{};
    for (size_t i = 0; i < N; ++i) entries[i] = NonlinearityEntry{rows[i].point, rows[i].value, 0.0};
    return entries;
}

// ------------------------------------------------------------ icon chains

// One icon of a chain as a gauge's element table lists it.  Picture k of
// the icon is resource `image` + k.
struct IconRow {
    int32_t  image;        // picture 0
    PixPoint position;     // top-left corner, background pixels
    int32_t  token;        // source variable
    uint32_t image_count;  // pictures, numbered from 0
    uint32_t image_flags;  // ImageFlags word
};

// A chain of declarative icons: each icon the only child of the one before,
// the last without children.  Every icon has offset (0, 0), an empty failure
// list of its own, `switch_mode` 3 and the source-value callback.  The chain
// is module data the host writes into; its first icon goes into the
// children of the element above it (head()).
template <size_t N>
struct IconChain {
    Icon           icons[N];
    ElementHeader* children[N][2];   // children list of icon k: icon k + 1, then null
    FailureRecord  failures[N][1];   // empty failure list of icon k

    constexpr ElementHeader* head() { return &icons[0].header; }
};

namespace detail {
template <size_t N, size_t... K>
constexpr IconChain<N> icon_chain(const std::array<IconRow, N>& rows, IconChain<N>* self,
                                  GaugeHeader* gauge, std::index_sequence<K...>)
{
    return IconChain<N>{
        {Icon{.header      = {.kind        = ELEMENT_ICON,
                              .image       = rows[K].image,
                              .position    = rows[K].position,
                              .offset      = {0, 0},
                              .children    = K + 1 < N ? self->children[K] : nullptr,
                              .failures    = self->failures[K],
                              .image_flags = rows[K].image_flags,
                              .gauge       = gauge},
              .source      = {.token = rows[K].token},
              .callback    = {.element = source_value},
              .switch_mode = 3,
              .image_count = rows[K].image_count}...},
        {{K + 1 < N ? &self->icons[(K + 1) % N].header : nullptr, nullptr}...},
        {{(static_cast<void>(K), kFailureListEnd)}...},
    };
}
}  // namespace detail

// Builds the chain `self` from its rows, in drawing order.  The chain's own
// address is passed in so that each icon can name the next one:
//   extern tables::IconChain<8> chain;
//   constinit tables::IconChain<8> chain = tables::icon_chain(kRows, &chain, &gauge_header);
template <size_t N>
constexpr IconChain<N> icon_chain(const std::array<IconRow, N>& rows, IconChain<N>* self,
                                  GaugeHeader* gauge)
{
    return detail::icon_chain(rows, self, gauge, std::make_index_sequence<N>{});
}

}  // namespace tables
