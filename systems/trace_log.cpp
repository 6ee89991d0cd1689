// The trace file: time prefix, printf-style message, one line per call.
#include "systems/trace_log.h"

#include "platform/clock.h"
#include "platform/text_file.h"

#include <cstdarg>
#include <cstdio>

namespace systems {

namespace {

// Set until the first line of this module load has been attempted.
bool first_line = true;

size_t format_line(char (&line)[kTraceLineMax + 1], const char* format, va_list args)
{
    PlatformLocalTime now{0, 0, 0, 0};
    platform_clock()->local_time(&now);
    // Hour, minute, second, millisecond, zero-padded to 2, 2, 2, 3 digits.
    int prefix = std::snprintf(line, sizeof line, "%.2d:%.2d:%.2d:%.3d ", static_cast<int>(now.hour),
                               static_cast<int>(now.minute), static_cast<int>(now.second),
                               static_cast<int>(now.millisecond));
    size_t used = prefix < 0 ? 0 : static_cast<size_t>(prefix);
    if (used > kTraceLineMax) used = kTraceLineMax;
    line[used] = '\0';
    int message = std::vsnprintf(line + used, sizeof line - used, format, args);
    if (message > 0) used += static_cast<size_t>(message);
    if (used > kTraceLineMax) used = kTraceLineMax;
    line[used] = '\0';
    return used;
}

}  // namespace

void trace_line(const char* format, ...)
{
    char line[kTraceLineMax + 1];
    va_list args;
    va_start(args, format);
    format_line(line, format, args);
    va_end(args);
    const bool truncate = first_line;
    first_line = false;   // also when the open fails: later lines append
    (void)platform_text_file()->write_line(kTraceFileName, line, truncate ? 1 : 0);
}

size_t format_trace_line(char (&line)[kTraceLineMax + 1], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = format_line(line, format, args);
    va_end(args);
    return n;
}

}  // namespace systems
