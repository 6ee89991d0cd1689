// Marker and GPS toggle switches: the data both their module and their
// artwork read.  One design; the rows differ only in what the table gives.
#pragma once

#include "runtime/gauge.h"
#include "runtime/host_vars.h"

namespace toggle {

struct Switch {
    const char* gauge_name;        // panel key, also the module name
    int32_t     background_image;  // opaque black ground the size of the switch
    int32_t     lever_image;       // picture 0 lever down; image + 1 lever up
    PixSize     size;              // of the background and of both lever pictures
    int         depth;             // colour depth of all three pictures: 8 (palette) or 24
    int32_t     token;             // host variable: 0 lever down, 1 lever up
    PixBox      box;               // mouse area: x, y, width, height
    uint32_t    event;             // key event sent, value 0
};

constexpr Switch kSwitches[] = {
    /* gauge name               ground  lever   size       depth  token                    box               event */
    {"corvan_marker_toggle",    0x1600, 0x1400, {26, 43},  8,     host_var::kMarkerSwitch, {0, 1, 24, 41},   66477 /*0x103AD*/},
    {"corvan_gps_toggle",       0x1500, 0x1300, {19, 41},  24,    host_var::kGpsSwitch,    {0, 1, 17, 39},   66375 /*0x10347*/},
};

}  // namespace toggle
