/*
 * clock.h - the wall clock: local time of day with milliseconds, and whole
 * seconds.
 *
 * Tests replace the table (PlatformOverrides.clock) with a fake clock so that
 * time-stamped lines and timed flags can be checked without waiting.
 */
#ifndef GAUGE_PLATFORM_CLOCK_H
#define GAUGE_PLATFORM_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_CLOCK_VERSION 1u

/* A local time of day. */
typedef struct PlatformLocalTime {
    int32_t hour;          /* 0..23 */
    int32_t minute;        /* 0..59 */
    int32_t second;        /* 0..60 (a leap second shows as 60) */
    int32_t millisecond;   /* 0..999 */
} PlatformLocalTime;

typedef struct PlatformClock {
    uint32_t size;      /* sizeof(PlatformClock) */
    uint32_t version;   /* PLATFORM_CLOCK_VERSION */

    /* ---- version 1 ---- */

    /* [module] The local wall-clock time of day, to the millisecond. */
    void    (*local_time)(PlatformLocalTime* out);

    /* [module] The wall clock in whole seconds (since the epoch of the
     * platform; only differences are meaningful to callers). */
    int64_t (*seconds)(void);
} PlatformClock;

/* The built-in implementation of this platform. */
extern const PlatformClock platform_clock_builtin;

/* The clock in force: the process's override, else the built-in. */
const PlatformClock* platform_clock(void);

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_CLOCK_H */
