// Encoding altimeter: the data and drum arithmetic both its module and its
// artwork read.  The artwork places each strip row where the drum functions
// below put the window for that digit.
#pragma once

#include "runtime/convert.h"
#include "runtime/gauge.h"
#include "runtime/tables.h"

namespace encalt {

// ------------------------------------------------------------------ needle

constexpr PixPoint kNeedleCentre = {153, 153};

// Feet within the current thousand and the background pixel the needle
// points at for it.
constexpr tables::CalibrationPoint kNeedleTable[] = {
    /* feet   point      */
    {   0.0, {153,  48}},
    { 100.0, {220,  62}},
    { 200.0, {263, 119}},
    { 300.0, {264, 190}},
    { 400.0, {223, 248}},
    { 500.0, {157, 272}},
    { 600.0, { 90, 250}},
    { 700.0, { 46, 193}},
    { 800.0, { 46, 122}},
    { 900.0, { 87,  64}},
    { 999.0, {148,  41}},
};

// ---------------------------------------------------------------- altitude

constexpr int32_t kAltitudeMin = -990;   // feet; lower altitudes show here
constexpr int32_t kAltitudeMax = 49999;  // feet; higher altitudes show here

// Roll multipliers.  Their exact double values decide the last pixel of each
// roll: 99 feet into a roll gives 33 (K34, just below 34/99) on the 35-pixel
// drums and 29 (K29, just above 29/99) on the 30-pixel hundreds drum.
constexpr double kK34 = 0.3434343434204673;
constexpr double kK29 = 0.2929292929677584;

// Altitude in whole feet: truncated toward zero (NaN as 0, infinities and
// values beyond 32 bits at the nearest end), then held within the limits.
inline int32_t altitude_feet_of(double feet)
{
    const int32_t whole = trunc_to_i32(feet);
    if (whole < kAltitudeMin) return kAltitudeMin;
    if (whole > kAltitudeMax) return kAltitudeMax;
    return whole;
}

// Needle: feet within the thousand, turning backwards from 0 below zero.
inline int32_t needle_feet(int32_t altitude)
{
    int32_t r = altitude % 1000;
    if (r < 0) r += 1000;
    return r;
}

// Ten-thousands drum, strip pixel at the top of its window (cells of 35).
// The hatched cell stands for a zero digit; it rolls toward the 1 over the
// last 99 feet below 10000 and toward the minus cell between -1 and -99.
inline int32_t ten_thousands_row(int32_t altitude)
{
    if (altitude < -99) return 210;  // the minus cell
    const int32_t r5   = altitude % 100000;
    const int32_t r4   = r5 % 10000;
    const int32_t f    = trunc_to_i32((r4 % 100) * kK34);
    const int32_t d    = r5 / 10000;
    const int32_t base = 176 - 35 * d;
    return (r4 > 9900 || f < 0) ? base - f : base;
}

// Thousands drum (cells of 35), on the altitude's magnitude; rolls over the
// last 99 feet of each thousand.
inline int32_t thousands_row(int32_t altitude)
{
    int32_t a = altitude % 10000;
    if (a < 0) a = -a;
    const int32_t r3   = a % 1000;
    const int32_t f    = trunc_to_i32((r3 % 100) * kK34);
    const int32_t d    = a / 1000;
    const int32_t base = 372 - 35 * d;
    return r3 > 900 ? base - f : base;
}

// Hundreds drum (rows of 30), rolling all the time; below zero it shows the
// magnitude.
inline int32_t hundreds_row(int32_t altitude)
{
    const int32_t r3 = altitude % 1000;
    int32_t f = trunc_to_i32((r3 % 100) * kK29);
    int32_t d = r3 / 100;
    if (f < 0) f = -f;
    if (d < 0) d = -d;
    return 313 - 30 * d - f;
}

// ------------------------------------------------------------------ drums

struct Drum {
    int32_t  strip;        // picture of the strip; its window is strip + 3
    PixPoint position;     // top-left of the window, background pixels
    PixSize  strip_size;
    PixSize  window_size;
    int32_t  pitch;        // strip pixels from one row to the next
};

constexpr Drum kHundreds     = {0x1100, {155, 75}, {51, 380}, {55, 55}, 30};
constexpr Drum kThousands    = {0x1200, {122, 82}, {20, 423}, {20, 35}, 35};
constexpr Drum kTenThousands = {0x1300, {102, 82}, {20, 245}, {20, 35}, 35};

// --------------------------------------------------------------- pictures

constexpr int32_t kDialImage   = 0x1000;  // 311 x 311
constexpr int32_t kNeedleImage = 0x1001;  // 115 x 11
constexpr PixPoint kNeedlePivot = {5, 5};

// ------------------------------------------------------------ text windows

constexpr PixPoint kMillibarPosition = {75, 195};
constexpr PixPoint kInchPosition     = {160, 195};
constexpr PixSize  kTextBox          = {70, 35};

// ------------------------------------------------------------------- knob

// The pressure knob at the lower right: left half lowers, right half raises.
constexpr PixBox   kKnobLower     = {245, 245, 25, 50};
constexpr PixBox   kKnobRaise     = {270, 245, 25, 50};
constexpr uint32_t kPressureUp    = 65883;  // 0x1015B, sent with value 1
constexpr uint32_t kPressureDown  = 65884;  // 0x1015C, sent with value 1

}  // namespace encalt
