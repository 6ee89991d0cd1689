// The wall clock on a POSIX system: the real-time clock, broken down in the
// local time zone.
#include "platform/clock.h"
#include "platform/platform.h"

#include <time.h>

namespace {

// Reads the real-time clock for both functions, once broken down into local time of day and once
// as whole seconds; platform_clock then has platform_pick_table settle between the process's
// override and this built-in table.
void posix_local_time(PlatformLocalTime* out)
{
    if (out == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    // A failed conversion gives midnight, so the caller's record is filled either way. Otherwise
    // nanoseconds are cut to milliseconds: 999999999 gives 999, never 1000.
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        *out = PlatformLocalTime{0, 0, 0, 0};
        return;
    }
    *out = PlatformLocalTime{local.tm_hour, local.tm_min, local.tm_sec,
                             static_cast<int32_t>(now.tv_nsec / 1000000)};
}

int64_t posix_seconds(void)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec);
}

}  // namespace

extern "C" const PlatformClock platform_clock_builtin = {
    sizeof(PlatformClock), PLATFORM_CLOCK_VERSION, posix_local_time, posix_seconds,
};

extern "C" const PlatformClock* platform_clock(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, clock), &platform_clock_builtin,
                                            sizeof(PlatformClock), PLATFORM_CLOCK_VERSION);
    return static_cast<const PlatformClock*>(table);
}
