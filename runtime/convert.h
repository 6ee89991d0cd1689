/*
 * convert.h - turning host doubles into integers without undefined behaviour.
 *
 * Gauge arithmetic truncates doubles toward zero.  A plain cast is undefined
 * for NaN, infinities and values beyond the integer's range, and compilers
 * answer differently at different optimisation levels; every conversion in
 * the system goes through these helpers instead.  NaN gives 0; values beyond
 * the range saturate at its ends.
 */
#ifndef GAUGE_RUNTIME_CONVERT_H
#define GAUGE_RUNTIME_CONVERT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Truncates toward zero into int32; NaN -> 0, saturating at INT32_MIN/MAX. */
static inline int32_t trunc_to_i32(double value)
{
    if (!(value == value)) return 0;                     /* NaN */
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return (int32_t)value;
}

/* Truncates toward zero into uint32; NaN and negatives -> 0, saturating. */
static inline uint32_t trunc_to_u32(double value)
{
    if (!(value == value) || value <= 0.0) return 0u;
    if (value >= 4294967295.0) return UINT32_MAX;
    return (uint32_t)value;
}

/* Truncates toward zero into int64; NaN -> 0, saturating. */
static inline int64_t trunc_to_i64(double value)
{
    if (!(value == value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return (int64_t)value;
}

/* A value counts as set when it is neither +0.0 nor -0.0 (NaN counts as set). */
static inline int value_is_set(double value)
{
    return value != 0.0;
}

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_RUNTIME_CONVERT_H */
