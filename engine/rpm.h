// Engine rpm gauge: the data both its module and its artwork read.
#pragma once

#include "runtime/host_vars.h"
#include "runtime/tables.h"

namespace rpm {

using tables::CalibrationPoint;

// What sets the two engines' builds apart.  Values are in percent rpm.
struct EngineRow {
    const char*      gauge_name;
    int32_t          rpm_token;       // read by both needles
    CalibrationPoint main_table[2];   // values 0, 100
    CalibrationPoint sub_table[2];    // values 0, 20
};

constexpr EngineRow kEngines[] = {
    /* gauge name     token                   main table: 0          100               sub table: 0          20              */
    {"corvan_rpm1",   host_var::kEngine1Rpm,  {{  0, {146, 51}}, {100, {53, 177}}},   {{  0, {96, 128}}, { 20, {97, 128}}}},
    {"corvan_rpm2",   host_var::kEngine2Rpm,  {{  0, {146, 51}}, {100, {53, 175}}},   {{  0, {96, 128}}, { 20, {98, 128}}}},
};

constexpr PixPoint kMainCentre = {147, 149};   // main pointer pivot
constexpr PixPoint kSubCentre  = { 95, 107};   // sub-dial pointer pivot

constexpr int32_t kDialImage       = 0x1700;  // 302 x 302, 8-bit
constexpr int32_t kMainNeedleImage = 0x1800;  // 112 x 17, 8-bit
constexpr int32_t kSubNeedleImage  = 0x1900;  //  47 x 13, 8-bit

}  // namespace rpm
