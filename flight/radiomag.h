// Radio magnetic indicator: the data both its module and its artwork read.
//
// A compass card turning with the heading under a fixed lubber index, a
// single-bar and a double-bar bearing pointer over it and an HDG warning
// flag.  The instrument exists twice in the element tree (two drawing
// groups); the pictures below are shared by both.
#pragma once

#include "runtime/gauge.h"

namespace radiomag {

// Pictures (8-bit palette; pure black is see-through).
constexpr int32_t kBackgroundImage    = 0x1000;  // 229 x 281, lubber index only
constexpr int32_t kCardImage          = 0x1100;  // 256 x 256 compass card texture
constexpr int32_t kCardWindowImage    = 0x1103;  // 162 x 162 window of the card (kCardImage + 3)
constexpr int32_t kDoubleBarImage     = 0x1200;  // 140 x 27, grey hub (group 0)
constexpr int32_t kSingleBarImage     = 0x1250;  // 140 x 27
constexpr int32_t kDoubleBarDarkImage = 0x1260;  // 140 x 27, darker hub (group 1)
constexpr int32_t kCarrierImage       = 0x1300;  // 1 x 1, see-through
constexpr int32_t kFlagImage          = 0x1400;  // 47 x 28, HDG flag showing (picture 0)
constexpr int32_t kNoFlagImage        = 0x1403;  // 47 x 28, see-through (picture 1, kFlagImage + 3)

constexpr PixSize kBackgroundSize = {229, 281};
constexpr int32_t kCardSize       = 256;         // texture, square
constexpr int32_t kWindowSize     = 162;         // window, square
constexpr PixSize kPointerSize    = {140, 27};
constexpr PixSize kFlagSize       = {47, 28};

// Geometry in background pixels.
constexpr PixPoint kCentre        = {113, 161};  // card and pointer rotation centre
constexpr PixPoint kWindowCorner  = {32, 80};    // top-left of the card window
constexpr PixPoint kFlagCorner    = {38, 95};    // top-left of the HDG flag
constexpr PixBox   kLubberIndex   = {107, 74, 12, 6};  // x 107..118, y 74..79

// The pointers pivot here inside their pictures and are drawn pointing right.
constexpr PixPoint kPointerPivot  = {70, 13};
// The card texture is shrunk by this factor into its window.
constexpr float    kTextureScale  = 1.58f;

// Lettering of the card, clockwise from the top (heading 0 under the index):
// cardinal letters and the tens of degrees every 30 degrees.
struct CardLabel { int degrees; const char* text; };

constexpr CardLabel kCardLabels[] = {
    /* degrees  text */
    {   0,      "N"  },
    {  30,      "3"  },
    {  60,      "6"  },
    {  90,      "E"  },
    { 120,      "12" },
    { 150,      "15" },
    { 180,      "S"  },
    { 210,      "21" },
    { 240,      "24" },
    { 270,      "W"  },
    { 300,      "30" },
    { 330,      "33" },
};

// Graduations of the card: a short mark every 5 degrees, a long one every 10.
constexpr int kCardMinorStep = 5;
constexpr int kCardMajorStep = 10;

}  // namespace radiomag
