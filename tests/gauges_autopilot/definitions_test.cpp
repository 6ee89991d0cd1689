// The element trees and mouse lists of the autopilot mode panel and the two
// toggle switches as the built module files hold them, every setting the
// host reads, row by row against the panel's tables: icon positions, tokens,
// switch modes and picture counts, failure lists, boxes, cursors and flags.
#include "tests/common/element_rows.h"

namespace {

using rows::format;
using rows::kListEnds;
using rows::kParentBegins;
using rows::kParentEnds;

std::string push_area(int x, int y, int w, int h)
{
    return format("child (%d, %d, %d, %d) cursor 5 help 0 flags 0x20000000 event 0 function", x, y, w, h);
}

TEST(AutopilotDefinitions, ModePanel)
{
    rows::expect_definition("corvan_autopilot", {
        "1 under 0 StaticImage 0x2000 (0, 0) (0, 0) flags 0x83",
        "2 under 1 Icon 0x2900 (7, 16) (0, 0) flags 0x4083 | token 103 source-value switch_mode 3 image_count 2",
        "3 under 2 Icon 0x3000 (7, 44) (0, 0) flags 0x4083 | token 106 source-value switch_mode 3 image_count 2",
        "4 under 3 Icon 0x3100 (7, 71) (0, 0) flags 0x4083 | token 105 source-value switch_mode 3 image_count 2",
        "5 under 4 Icon 0x2500 (49, 16) (0, 0) flags 0x4083 | token 112 source-value switch_mode 3 image_count 2",
        "6 under 5 Icon 0x2600 (49, 44) (0, 0) flags 0x4083 | token 113 source-value switch_mode 3 image_count 2",
        "7 under 6 Icon 0x2700 (49, 71) (0, 0) flags 0x4083 | token 114 source-value switch_mode 3 image_count 2",
        "8 under 7 Icon 0x2800 (49, 100) (0, 0) flags 0x4083 | token 115 source-value switch_mode 3 image_count 2",
        "9 under 8 Icon 0x3200 (7, 100) (0, 0) flags 0x4083 | token 108 source-value switch_mode 3 image_count 2",
    }, {
        kParentBegins,
        push_area(7, 17, 29, 15),    // AP
        push_area(7, 45, 29, 15),    // HDG
        push_area(8, 73, 28, 15),    // NAV
        push_area(7, 101, 28, 15),   // ALT
        push_area(49, 17, 29, 16),   // APPR
        push_area(49, 45, 29, 15),   // B/C
        push_area(49, 73, 29, 14),   // YD
        push_area(49, 101, 29, 15),  // SPD
        kParentEnds,
        kListEnds,
    });
}

TEST(AutopilotDefinitions, ToggleSwitches)
{
    struct Case { const char* module; int32_t ground, lever, token; int w, h; };
    for (const Case& c : {Case{"corvan_marker_toggle", 0x1600, 0x1400, 881, 24, 41},
                          Case{"corvan_gps_toggle", 0x1500, 0x1300, 848, 17, 39}})
        rows::expect_definition(c.module, {
            format("1 under 0 StaticImage 0x%X (0, 0) (0, 0) flags 0x83", c.ground),
            format("2 under 1 Icon 0x%X (0, 0) (0, 0) flags 0x83 | token %d source-value switch_mode 3"
                   " image_count 2", c.lever, c.token),
        }, {kParentBegins, push_area(0, 1, c.w, c.h), kParentEnds, kListEnds});
}

}  // namespace
