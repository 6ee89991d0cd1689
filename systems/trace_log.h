// trace_log.h - the systems server's trace file "KeloV60.Trc".
//
// One text line per event, each behind the local time of day
// ("HH:MM:SS:mmm ", 13 characters).  The file lies in the host process's
// current directory.  The first line of a module load empties the file; the
// later ones are appended.  The file is opened and closed for every line.
#pragma once

#include <cstddef>

namespace systems {

constexpr const char* kTraceFileName = "KeloV60.Trc";
constexpr size_t      kTraceLineMax  = 255;   // characters of a whole line, prefix included
constexpr size_t      kTracePrefix   = 13;    // "HH:MM:SS:mmm "

// [module] Formats one message in the manner of printf behind the time
// prefix, cuts the whole line to kTraceLineMax characters and writes it as
// one line of the trace file.  A file that cannot be opened loses the line
// without notice.  The first line of a module load opens the file emptied;
// when that open fails, later lines append to whatever file exists.
void trace_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats a line as trace_line would, without writing it: for tests of the
// format.  Returns the length written into `line` (at most kTraceLineMax).
size_t format_trace_line(char (&line)[kTraceLineMax + 1], const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace systems
