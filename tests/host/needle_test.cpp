// Needle direction arithmetic: directions of points, the turn limit.
// (The calibration rule itself is tested through fixture gauges in
// elements_test.cpp.)
#include "host/core/needle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using panel::needle_step;
using panel::normalize_degrees;
using panel::point_direction;

TEST(Needle, PointDirectionIsClockwiseFromTwelve)
{
    const PixPoint c = {50, 50};
    EXPECT_NEAR(point_direction(c, {50, 10}), 0.0, 1e-12);
    EXPECT_NEAR(point_direction(c, {90, 50}), 90.0, 1e-12);
    EXPECT_NEAR(point_direction(c, {50, 90}), 180.0, 1e-12);
    EXPECT_NEAR(point_direction(c, {10, 50}), 270.0, 1e-12);
    EXPECT_NEAR(point_direction(c, {49, 10}), 360.0 - std::atan(1.0 / 40.0) * 180.0 / std::numbers::pi, 1e-9);
    EXPECT_EQ(point_direction(c, c), 0.0);
}

TEST(Needle, NormalizeKeepsZeroToUnder360)
{
    EXPECT_EQ(normalize_degrees(360.0), 0.0);
    EXPECT_EQ(normalize_degrees(-90.0), 270.0);
    EXPECT_EQ(normalize_degrees(725.0), 5.0);
    EXPECT_LT(normalize_degrees(-1e-18), 360.0);
    EXPECT_EQ(normalize_degrees(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(normalize_degrees(std::numeric_limits<double>::infinity()), 0.0);
}

TEST(Needle, StepTakesTheShortestTurnWithinTheLimit)
{
    struct Case { double from, to; int32_t limit; double expect; };
    const Case cases[] = {
        {90, 190, 10, 100},     // clockwise, limited
        {90, 95, 10, 95},       // within the limit: reaches the target
        {10, 350, 10, 0},       // anticlockwise through 12 o'clock
        {350, 20, 10, 0},       // clockwise through 12 o'clock
        {90, 340, 10, 80},      // 250 clockwise is longer than 110 anticlockwise
        {90, 340, -10, 80},     // a negative limit counts by its size
        {90, 340, 0, 340},      // 0: no limit
    };
    for (const Case& c : cases)
        EXPECT_NEAR(needle_step(c.from, c.to, c.limit), c.expect, 1e-9)
            << c.from << " -> " << c.to << " limit " << c.limit;
}

}  // namespace
