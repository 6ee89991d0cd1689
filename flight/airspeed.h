// Airspeed indicator: the data both its module and its artwork read.
#pragma once

#include "runtime/gauge.h"
#include "runtime/tables.h"

namespace airspeed {

constexpr PixPoint kCentre = {90, 89};   // pivot of all three pointers

// The dial's marks: speed in knots and the background pixel the pointers
// point at for it.  The three pointers share these points; the maximum-speed
// pointer reads them with each value in 1/128 knot.
constexpr tables::CalibrationPoint kScale[] = {
    /* knots   point      */
    {   0.0, { 90,   0}},
    {  60.0, { 91,  15}},
    {  80.0, {128,  26}},
    { 100.0, {155,  51}},
    { 120.0, {163,  89}},
    { 140.0, {153, 124}},
    { 160.0, {129, 152}},
    { 180.0, {108, 161}},
    { 200.0, { 85, 164}},
    { 250.0, { 36, 137}},
    { 300.0, { 22, 107}},
    { 350.0, { 21,  73}},
    { 400.0, { 36,  45}},
    { 450.0, { 61,  25}},
};
constexpr int kScaleCount = static_cast<int>(sizeof kScale / sizeof kScale[0]);

// Token 63 reports the maximum allowable speed in 1/128 knot.
constexpr double kMaxSpeedUnitsPerKnot = 128.0;
constexpr double kSpeedLimit           = 450.0;            // knots, the top of the scale
constexpr double kMaxSpeedLimit        = 450.0 * 128.0;    // 57600
constexpr double kMaxSpeedPark         = 350.0 * 128.0;    // 44800, shown when nothing is remembered

// Speed reference: set by key event in steps of 10 knots, within 0 and 450.
constexpr uint32_t kSetSpeedReferenceEvent = 66037;  // 0x101F5
constexpr int32_t  kReferenceStep          = 10;
constexpr int32_t  kReferenceRaiseBelow    = 441;    // raise only below this
constexpr int32_t  kReferenceLowerAbove    = 9;      // lower only above this

// Pictures.
constexpr int32_t kDialImage      = 0x1000;  // 181 x 181
constexpr int32_t kPointerImage   = 0x1100;  //  79 x 11, airspeed
constexpr int32_t kMaxSpeedImage  = 0x1200;  //  79 x 11, maximum speed
constexpr int32_t kMarkerImage    = 0x1300;  //  11 x 12, speed reference
constexpr int32_t kFlagHidden     = 0x1400;  //  17 x 10, flag window closed
constexpr int32_t kFlagShown      = 0x1403;  //  18 x  9, warning flag

constexpr PixPoint kPointerPivot  = {5, 5};    // in the pointer pictures
constexpr PixPoint kMarkerPivot   = {-69, 6};  // behind the triangle, at the dial centre
constexpr PixPoint kFlagPosition  = {110, 99}; // top-left of the flag window

// The knob at the lower right: left half lowers, right half raises.
constexpr PixBox kKnobLower = {149, 149, 15, 31};
constexpr PixBox kKnobRaise = {164, 149, 15, 31};

}  // namespace airspeed
