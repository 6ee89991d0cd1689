// The wall clock on Windows: the system's local time, which carries its
// milliseconds, and the system time in whole seconds since 1970.
#include "platform/clock.h"
#include "platform/platform.h"

#include <windows.h>

namespace {

void win_local_time(PlatformLocalTime* out)
{
    if (out == nullptr) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    *out = PlatformLocalTime{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

int64_t win_seconds(void)
{
    // File time counts 100-nanosecond ticks from 1601-01-01.
    constexpr uint64_t kTicksPerSecond = 10000000u;
    constexpr uint64_t kSeconds1601To1970 = 11644473600u;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<int64_t>(ticks / kTicksPerSecond - kSeconds1601To1970);
}

}  // namespace

extern "C" const PlatformClock platform_clock_builtin = {
    sizeof(PlatformClock), PLATFORM_CLOCK_VERSION, win_local_time, win_seconds,
};
