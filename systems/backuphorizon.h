// backuphorizon.h - the standby attitude indicator "Standby Attitude
// Indicator": the data its module and its artwork share.
#pragma once

#include "runtime/gauge.h"

#include <cstdint>

namespace backuphorizon {

constexpr int32_t kGaugeSize = 158;   // pixels, square

// Pictures.  Each sprite picture has a two-tone companion at its id + 3
// marking its visible disc.
constexpr int32_t kBackgroundImage  = 0x1000;   // 158 x 158, black
constexpr int32_t kSelectorImage    = 0x2000;   // 1 x 1
constexpr int32_t kSymbolImage      = 0x1001;   // 158 x 16, aircraft symbol and arm
constexpr int32_t kPointerImage     = 0x2005;   // 10 x 16, bank pointer
constexpr int32_t kBrightRingImage  = 0x1010;   // 158 x 158, bank ring
constexpr int32_t kBrightBallImage  = 0x1020;   // 158 x 158, pitch ball
constexpr int32_t kDimRingImage     = 0x1110;   // 158 x 158, bank ring, darker
constexpr int32_t kDimBallImage     = 0x1120;   // 158 x 158, pitch ball, darker
constexpr int32_t kWindowOffset     = 3;        // companion picture: image + 3

constexpr int32_t kSymbolWidth  = 158;
constexpr int32_t kSymbolHeight = 16;
constexpr int32_t kPointerWidth  = 10;
constexpr int32_t kPointerHeight = 16;

constexpr PixPoint kCentre         = {79, 79};   // rotation centre of both discs
constexpr PixPoint kSymbolPosition = {0, 77};
constexpr PixPoint kPointerPosition = {75, 26};

// Pixels the pitch ball shifts per unit of pitch (its y scale).
constexpr double kPitchPixelsPerUnit = 1.111111;

// The adjustment knob at the lower right: its two click halves (x, y, width,
// height in background pixels), lowering on the left and raising on the
// right, and the knob the background shows there.  The bank ring's window
// leaves the knob's disc out, so the knob shows over the ring's edge.
constexpr PixBox   kKnobLower   = {108, 108, 20, 40};
constexpr PixBox   kKnobRaise   = {128, 108, 20, 40};
constexpr PixPoint kKnobCentre  = {128, 136};
constexpr double   kKnobRadius  = 11.0;

// Radii of the two discs in their pictures.
constexpr double kRingRadius = 72.0;
constexpr double kBallRadius = 54.0;

}  // namespace backuphorizon
