// The element trees and mouse lists of the engine pairs and the vertical
// speed indicator as the built module files hold them, every setting the
// host reads, row by row against the instruments' tables: pivots in the
// needle pictures, calibration rows, turn limits, failure lists, cursors
// and mouse flags, the readout's box, colours and font.
#include "tests/common/element_rows.h"

namespace {

using rows::kListEnds;
using rows::kParentBegins;
using rows::kParentEnds;

const std::vector<std::string> kNotClickable = {kParentBegins, kParentEnds, kListEnds};

// The raise/lower spots of the rpm pair and the vertical speed indicator.
const std::vector<std::string> kSpots = {
    kParentBegins,
    "child (120, 80, 15, 20) cursor 2 help 0 flags 0x20200000 event 0 function",
    "child (119, 43, 18, 22) cursor 1 help 0 flags 0x20200000 event 0 function",
    kParentEnds,
    kListEnds,
};

// One build's rows.  Where the two engines of a pair differ only in the
// token their needles read, they share rows in which TOKEN stands for it.
struct Case {
    const char*                     module;
    int32_t                         token;
    const std::vector<std::string>& elements;
    const std::vector<std::string>& mouse;
};

const std::vector<std::string> kTemperature = {
    "1 under 0 StaticImage 0x2200 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x2100 (148, 150) (6, 8) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (260, 101), 2700 (261, 101), 3850 (59, 109)",
    "3 under 2 Needle 0x1200 (150, 76) (6, 8) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (149, 98), 359 (150, 98)",
};
const std::vector<std::string> kTorque1 = {
    "1 under 0 StaticImage 0x1300 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1400 (150, 158) (6, 8) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (222, 81), 200 (237, 100), 2700 (59, 102)",
    "3 under 2 Needle 0x1500 (146, 76) (5, 6) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (147, 98), 1000 (148, 98)",
};
const std::vector<std::string> kTorque2 = {
    "1 under 0 StaticImage 0x1300 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1400 (150, 156) (6, 8) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (223, 82), 200 (226, 85), 2700 (60, 102)",
    "3 under 2 Needle 0x1500 (146, 76) (5, 6) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (146, 97), 1000 (149, 98)",
};
const std::vector<std::string> kRpm1 = {
    "1 under 0 StaticImage 0x1700 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1800 (147, 149) (6, 7) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (146, 51), 100 (53, 177)",
    "3 under 2 Needle 0x1900 (95, 107) (5, 6) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (96, 128), 20 (97, 128)",
};
const std::vector<std::string> kRpm2 = {
    "1 under 0 StaticImage 0x1700 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1800 (147, 149) (6, 7) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (146, 51), 100 (53, 175)",
    "3 under 2 Needle 0x1900 (95, 107) (5, 6) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (96, 128), 20 (98, 128)",
};
const std::vector<std::string> kFuelFlow = {
    "1 under 0 StaticImage 0x1100 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1200 (147, 141) (6, 8) flags 0x4083 | token TOKEN source-value max 0 |"
    " 0 (62, 198), 1300 (238, 192)",
};
const std::vector<std::string> kVerticalSpeed = {
    "1 under 0 StaticImage 0x1400 (0, 0) (0, 0) flags 0x4083",
    "2 under 1 Needle 0x1600 (75, 72) (10, 10) flags 0x4083 | token TOKEN source-value max 0 |"
    " -6000 (125, 64), 0 (21, 72), 6000 (123, 80)",
    "3 under 2 StringElement 0xFFFFFFFF (73, 84) (0, 0) flags 0x83 | sources 120 0 0 own callback"
    " box 76 x 19 colours 0xEFEFEF 0x0 0x0 font \"Quartz\" 400 charset 1 settings 0 16960",
};

const Case kCases[] = {
    /* module          token  elements         mouse */
    {"corvan_temp1",   144,   kTemperature,    kNotClickable},
    {"corvan_temp2",   179,   kTemperature,    kNotClickable},
    {"corvan_trq1",    633,   kTorque1,        kNotClickable},
    {"corvan_trq2",    652,   kTorque2,        kNotClickable},
    {"corvan_rpm1",    627,   kRpm1,           kSpots},
    {"corvan_rpm2",    646,   kRpm2,           kSpots},
    {"corvan_ff1",     638,   kFuelFlow,       kNotClickable},
    {"corvan_ff2",     657,   kFuelFlow,       kNotClickable},
    {"corvan_vs",       65,   kVerticalSpeed,  kSpots},
};

TEST(EngineDefinitions, EveryBuildAsItsTablesGive)
{
    for (const Case& c : kCases) {
        std::vector<std::string> elements = c.elements;
        for (std::string& row : elements)
            if (const size_t at = row.find("TOKEN"); at != std::string::npos)
                row.replace(at, 5, std::to_string(c.token));
        rows::expect_definition(c.module, elements, c.mouse);
    }
}

}  // namespace
