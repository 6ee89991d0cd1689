// The truncation helpers every double-to-integer conversion goes through.
#include "runtime/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A plain cast of NaN or an out-of-range double is undefined in C++, so these rows pin NaN to 0
// and clamp the rest to the nearest limit.
TEST(Convert, TruncToI32)
{
    struct Case { double in; int32_t out; };
    // The rows straddle each limit: 2147483647.9 still truncates into range, while 2147483648.0 is
    // the first value that must clamp.
    const Case cases[] = {
        {kNan, 0},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MAX},          // 2^31
        {-2147483648.0, INT32_MIN},         // -2^31
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {2147483646.5, 2147483646},
        {-2147483647.5, -2147483647},
        {-0.5, 0},
        {0.5, 0},
        {-0.0, 0},
        {1.9999, 1},
        {-1.9999, -1},
        {1e300, INT32_MAX},
        {-1e300, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(trunc_to_i32(c.in), c.out) << "value " << c.in;
}

TEST(Convert, TruncToU32AndI64)
{
    EXPECT_EQ(trunc_to_u32(kNan), 0u);
    // Truncation towards zero makes this 0 before any clamping, unlike minus infinity below.
    EXPECT_EQ(trunc_to_u32(-0.5), 0u);
    EXPECT_EQ(trunc_to_u32(-kInf), 0u);
    EXPECT_EQ(trunc_to_u32(4294967295.5), UINT32_MAX);
    EXPECT_EQ(trunc_to_u32(kInf), UINT32_MAX);
    EXPECT_EQ(trunc_to_u32(4294967294.9), 4294967294u);

    EXPECT_EQ(trunc_to_i64(kNan), 0);
    EXPECT_EQ(trunc_to_i64(kInf), INT64_MAX);
    EXPECT_EQ(trunc_to_i64(-kInf), INT64_MIN);
    // A double cannot hold INT64_MAX, which rounds up to 2^63, so a bounds check must already
    // clamp at equality.
    EXPECT_EQ(trunc_to_i64(9223372036854775808.0), INT64_MAX);   // 2^63
    EXPECT_EQ(trunc_to_i64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(trunc_to_i64(-2147483648.5), -2147483648LL);
    EXPECT_EQ(trunc_to_i64(-0.5), 0);
}

TEST(Convert, ValueIsSetTreatsBothZerosAsUnset)
{
    EXPECT_FALSE(value_is_set(0.0));
    EXPECT_FALSE(value_is_set(-0.0));
    EXPECT_TRUE(value_is_set(1e-300));
    // NaN compares unequal to zero, so it counts as set.
    EXPECT_TRUE(value_is_set(kNan));
}

}  // namespace
