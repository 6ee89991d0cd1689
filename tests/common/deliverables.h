// The seventeen deliverables: module, gauge name, header version and
// default width, as the panel configuration and the module contract know
// them.
#pragma once

#include <cstdint>

namespace test {

// Both names are plain pointers, so a row must be given strings that outlive it, as the literals
// below do. The fields are filled by position: swapping version and width would still compile,
// since both are uint32_t.
struct Deliverable { const char* module; const char* gauge_name; uint32_t version; uint32_t width; };

// The array has no end marker; its length follows from the rows, so loops should use its size. The
// hubserv row repeats the gauge name and the width 100 that the module passes to its gauge header,
// and both places must change together. The module name is a separate key and can differ from the
// gauge name, as in the last five rows.
inline constexpr Deliverable kDeliverables[] = {
    /* module                  gauge name                              version width */
    {"corvan_autopilot",      "corvan_autopilot",                      800,    100},
    {"corvan_marker_toggle",  "corvan_marker_toggle",                  800,    100},
    {"corvan_gps_toggle",     "corvan_gps_toggle",                     800,    100},
    {"corvan_temp1",          "corvan_temp1",                          800,    100},
    {"corvan_temp2",          "corvan_temp2",                          800,    100},
    {"corvan_trq1",           "corvan_trq1",                           800,    100},
    {"corvan_trq2",           "corvan_trq2",                           800,    100},
    {"corvan_rpm1",           "corvan_rpm1",                           800,    100},
    {"corvan_rpm2",           "corvan_rpm2",                           800,    100},
    {"corvan_ff1",            "corvan_ff1",                            800,    100},
    {"corvan_ff2",            "corvan_ff2",                            800,    100},
    {"corvan_vs",             "corvan_vs",                             800,    100},
    {"hubserv",               "Aircraft Subsystems: TR-77",            610,    100},
    {"encalt",                "Veltrane VXA-418 Encoding Altimeter",   610,    120},
    {"airspeed",              "450 KTS Airspeed Indicator",            610,     57},
    {"backuphorizon",         "Standby Attitude Indicator",            610,    158},
    {"radiomag",              "RADIOMAG",                              610,    100},
};

}  // namespace test
