// Engine temperature gauge: the data both its module and its artwork read.
#pragma once

#include "runtime/tables.h"

namespace temp {

// Calibration of the main scale and the sub-dial: value, point on the dial.
using tables::CalibrationPoint;

constexpr PixPoint kMainCentre = {148, 150};
constexpr PixPoint kSubCentre  = {150, 76};

constexpr CalibrationPoint kMainTable[] = {
    /* value    point      */
    {    0.0, {260, 101}},
    { 2700.0, {261, 101}},
    { 3850.0, { 59, 109}},
};

constexpr CalibrationPoint kSubTable[] = {
    /* value    point      */
    {    0.0, {149,  98}},
    {  359.0, {150,  98}},
};

constexpr int32_t kDialImage       = 0x2200;  // 302 x 302
constexpr int32_t kMainNeedleImage = 0x2100;  // 112 x 17
constexpr int32_t kSubNeedleImage  = 0x1200;  //  47 x 13

}  // namespace temp
