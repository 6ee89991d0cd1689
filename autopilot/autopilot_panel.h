// Autopilot mode panel: the data both its module and its artwork read.
#pragma once

#include "runtime/gauge.h"
#include "runtime/host_vars.h"

namespace autopilot {

// One lit push button.  A click in its box sends its key event with value
// 0; its label is drawn from its token: white while the host reports the
// mode off (picture `image`), yellow while it reports it on (`image` + 1).
struct Button {
    const char* label;     // lettering on the button face
    int32_t     image;     // icon picture 0 (unlit); picture 1 is image + 1
    PixPoint    position;  // icon top-left corner, background pixels
    PixBox      box;       // mouse area: x, y, width, height
    uint32_t    event;     // key event sent, value 0
    int32_t     token;     // host variable that lights the label
    int         order;     // place of the icon in the drawing chain (the bezel is 1)
};

// The buttons in the order of the mouse list.  The icons are drawn in the
// order of the last column, which puts ALT last.
constexpr Button kButtons[] = {
    /* label   image   position     box                 event            token                         order    mode the label names */
    {"AP",     0x2900, { 7,  16},  { 7,  17, 29, 15},  65580 /*0x1002C*/, host_var::kAutopilotEngaged,  2},  // autopilot engage
    {"HDG",    0x3000, { 7,  44},  { 7,  45, 29, 15},  65798 /*0x10106*/, host_var::kHeadingMode,       3},  // heading
    {"NAV",    0x3100, { 7,  71},  { 8,  73, 28, 15},  65729 /*0x100C1*/, host_var::kNavigationMode,    4},  // navigation
    {"ALT",    0x3200, { 7, 100},  { 7, 101, 28, 15},  65799 /*0x10107*/, host_var::kAltitudeHold,      9},  // altitude hold
    {"APPR",   0x2500, {49,  16},  {49,  17, 29, 16},  65724 /*0x100BC*/, host_var::kApproachMode,      5},  // approach
    {"B/C",    0x2600, {49,  44},  {49,  45, 29, 15},  65728 /*0x100C0*/, host_var::kBackCourse,        6},  // back course
    {"YD",     0x2700, {49,  71},  {49,  73, 29, 14},  65793 /*0x10101*/, host_var::kYawDamper,         7},  // yaw damper
    {"SPD",    0x2800, {49, 100},  {49, 101, 29, 15},  65891 /*0x10163*/, host_var::kSpeedMode,         8},  // speed
};

constexpr int32_t kBezelImage  = 0x2000;     // background, 24-bit
constexpr PixSize kBezelSize   = {85, 134};
constexpr PixSize kButtonSize  = {30, 19};   // every icon picture, 24-bit

}  // namespace autopilot
