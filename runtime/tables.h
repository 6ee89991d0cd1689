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

}  // namespace tables
