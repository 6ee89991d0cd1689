// Vertical speed indicator: the data both its module and its artwork read.
#pragma once

#include "runtime/host_vars.h"
#include "runtime/tables.h"

namespace vs {

using tables::CalibrationPoint;

constexpr int32_t kVerticalSpeedToken = host_var::kVerticalSpeed;          // feet per minute, positive climbing
constexpr int32_t kReadoutToken       = host_var::kVerticalSpeedReadout;   // the number the readout shows

constexpr PixPoint kCentre = {75, 72};         // pointer pivot

// Calibration in feet per minute: the pointer turns clockwise as the value
// rises, from the bracket's upper arm at -6000 down through 6 o'clock to
// 9 o'clock at 0, then up through 12 o'clock to the lower arm at +6000.
constexpr CalibrationPoint kTable[] = {
    /*  value    point      */
    {-6000.0, {125, 64}},
    {    0.0, { 21, 72}},
    { 6000.0, {123, 80}},
};

// The readout: a five-digit number over the dial, below the pivot.
constexpr PixPoint kReadoutPosition = {73, 84};   // top-left corner of its box
constexpr PixSize  kReadoutBox      = {76, 19};
constexpr char     kReadoutFormat[] = "%05.0f";

constexpr int32_t kDialImage   = 0x1400;  // 147 x 147, 24-bit
constexpr int32_t kNeedleImage = 0x1600;  //  64 x 19, 24-bit

}  // namespace vs
