// Needle direction: calibration tables and the per-cycle turn limit.
#include "host/core/needle.h"

#include <cmath>
#include <cstdlib>

namespace panel {

namespace {
// Turns values into needle directions. needle_target gives the direction a value asks for, and
// needle_step moves the current direction towards it by a limited turn. No state is kept here, so
// the caller must store the direction between steps.
constexpr double kPi = 3.14159265358979323846;
}

double normalize_degrees(double degrees)
{
    if (!std::isfinite(degrees)) return 0.0;
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0) d += 360.0;
    if (d >= 360.0) d -= 360.0;   // -tiny + 360 rounds to 360
    return d;
}

double point_direction(PixPoint from, PixPoint to)
{
    const double dx = static_cast<double>(to.x) - from.x;
    const double dy = static_cast<double>(to.y) - from.y;
    if (dx == 0.0 && dy == 0.0) return 0.0;
    // Twelve o'clock is -y on the background; clockwise is towards +x.
    return normalize_degrees(std::atan2(dx, -dy) * 180.0 / kPi);
}

double needle_target(const NonlinearityEntry* table, uint32_t count, double value)
{
    if (table == nullptr || count == 0) {
        if (!std::isfinite(value)) return 90.0;
        return normalize_degrees(90.0 + value);
    }
    const NonlinearityEntry& first = table[0];
    const NonlinearityEntry& last  = table[count - 1];
    if (std::isnan(value) || value <= first.value) return normalize_degrees(first.degrees);
    if (value >= last.value) return normalize_degrees(last.degrees);
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const NonlinearityEntry& a = table[i];
        const NonlinearityEntry& b = table[i + 1];
        // Two neighbours with equal values fail this test, so the division below never has a zero
        // divisor.
        if (!(value >= a.value && value < b.value)) continue;
        // From 350 to 10 degrees the difference -340 becomes a span of 20; halfway in value gives
        // 350 + 10, which normalizes to 0.
        const double span = normalize_degrees(b.degrees - a.degrees);  // clockwise turn a -> b
        const double t = (value - a.value) / (b.value - a.value);
        return normalize_degrees(a.degrees + t * span);
    }
    // Entries out of order: no segment holds the value.
    return normalize_degrees(last.degrees);
}

double needle_step(double current, double target, int32_t max_per_tick)
{
    if (max_per_tick == 0) return normalize_degrees(target);
    // The remainder picks the shorter way round: from 350 to 10 it is +20, and a limit of 5 then
    // gives 355.
    double turn = std::remainder(target - current, 360.0);   // in [-180, 180]
    // The limit's sign is ignored; converting to double first keeps the lowest int32_t from
    // overflowing.
    const double limit = std::fabs(static_cast<double>(max_per_tick));
    if (turn > limit) turn = limit;
    if (turn < -limit) turn = -limit;
    return normalize_degrees(current + turn);
}

}  // namespace panel
