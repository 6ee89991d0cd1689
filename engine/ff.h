// Engine fuel-flow gauge: the data both its module and its artwork read.
#pragma once

#include "runtime/host_vars.h"
#include "runtime/tables.h"

namespace ff {

using tables::CalibrationPoint;

// What sets the two engines' builds apart.
struct EngineRow {
    const char* gauge_name;
    int32_t     fuel_flow_token;
};

constexpr EngineRow kEngines[] = {
    /* gauge name     fuel-flow token */
    {"corvan_ff1",    host_var::kEngine1FuelFlow},
    {"corvan_ff2",    host_var::kEngine2FuelFlow},
};

constexpr PixPoint kCentre = {147, 141};   // pointer pivot

// Calibration, both engines (host units of the fuel-flow variable): the
// pointer sweeps clockwise through 12 o'clock from the 0 to the 80 of the
// dial, 1300 being the scale's 80 (800 pounds per hour).
constexpr CalibrationPoint kTable[] = {
    /* value    point      */
    {    0.0, { 62, 198}},
    { 1300.0, {238, 192}},
};
constexpr double kScaleEnd   = 80.0;                // last numeral of the dial
constexpr double kValueAtEnd = kTable[1].value;     // host value at that numeral

constexpr int32_t kDialImage   = 0x1100;  // 302 x 302, 8-bit
constexpr int32_t kNeedleImage = 0x1200;  // 112 x 17, 8-bit

}  // namespace ff
