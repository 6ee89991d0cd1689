// needle.h - where a needle points.
//
// Directions are degrees clockwise from twelve o'clock, 0 <= d < 360, seen
// on the gauge background (y grows downwards).  A calibration table maps a
// value to a direction: each entry's direction is that of its point seen
// from the needle's pivot; between two entries the direction turns
// clockwise from the earlier entry to the later one, linearly in value, so
// that two points a pixel apart can span almost a full turn.  Values below
// or above the table are held at its end entries.
#pragma once

#include "runtime/gauge.h"

namespace panel {

// d brought into [0, 360).  Non-finite input gives 0.
double normalize_degrees(double degrees);

// Direction of `to` seen from `from`; 0 when the points coincide.
double point_direction(PixPoint from, PixPoint to);

// Direction the value asks for.  With a table (count > 0) by the rule above;
// a NaN value is held at the first entry.  Without a table 90 + value (the
// needle pictures point to three o'clock); a non-finite value then gives 90.
double needle_target(const NonlinearityEntry* table, uint32_t count, double value);

// One cycle's turn from `current` toward `target`: the shortest signed turn,
// limited to |max_per_tick| degrees when that is not 0.
double needle_step(double current, double target, int32_t max_per_tick);

}  // namespace panel
