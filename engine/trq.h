// Engine torque gauge: the data both its module and its artwork read.
#pragma once

#include "runtime/host_vars.h"
#include "runtime/tables.h"

namespace trq {

using tables::CalibrationPoint;

// What sets the two engines' builds apart: the gauge name, the torque token
// both needles read, the main needle's pivot and both calibration tables.
// Values are in the host's units of the torque variable.
struct EngineRow {
    const char*      gauge_name;
    int32_t          torque_token;
    PixPoint         main_centre;     // main needle pivot on the dial
    CalibrationPoint main_table[3];   // values 0, 200, 2700
    CalibrationPoint sub_table[2];    // values 0, 1000
};

constexpr EngineRow kEngines[] = {
    /* gauge name     token                      main centre   main table: 0           200               2700               sub table: 0             1000             */
    {"corvan_trq1",   host_var::kEngine1Torque,  {150, 158},   {{   0, {222, 81}}, { 200, {237, 100}}, {2700, {59, 102}}},  {{   0, {147, 98}}, {1000, {148, 98}}}},
    {"corvan_trq2",   host_var::kEngine2Torque,  {150, 156},   {{   0, {223, 82}}, { 200, {226,  85}}, {2700, {60, 102}}},  {{   0, {146, 97}}, {1000, {149, 98}}}},
};

constexpr PixPoint kSubCentre = {146, 76};   // sub-dial needle pivot, both engines

constexpr int32_t kDialImage       = 0x1300;  // 302 x 302
constexpr int32_t kMainNeedleImage = 0x1400;  // 112 x 17
constexpr int32_t kSubNeedleImage  = 0x1500;  //  47 x 13

// The dial's main scale, numbered 0 to 100 (times 10): the host values at
// which its 0, 50 and 100 marks sit.  The marks between are spread evenly
// in angle between these three.
struct ScaleAnchor { int mark; double value; };
constexpr ScaleAnchor kScaleAnchors[] = {
    /* mark  host value */
    {   0,      0.0},
    {  50,   1450.0},
    { 100,   2700.0},
};

}  // namespace trq
