// files.h - files the host writes and reads whole: the state dump, the
// pictures, scripts and panel files.
#pragma once

#include <cstddef>
#include <string>

namespace panel {

// Writes `bytes` as the whole file `path`.  A plain file (or none yet) is
// written to a temporary file in the same folder that replaces it only once
// it is complete, so that a failed write (a full disk) leaves the earlier
// file as it was; anything else already there (a device, a FIFO) is written
// in place.  Every write, the flush to disk and the close are checked.
// "" or the reason, e.g. "No space left on device".
std::string write_whole_file(const std::string& path, const std::string& bytes);

// The most a script or a panel file may hold.
constexpr size_t kMaxInputFileBytes = 4 * 1024 * 1024;

// Reads the plain file `path` whole into `out`, refusing anything else (a
// directory, a FIFO, a device) without waiting on it, and files larger than
// `limit` bytes.  "" or the reason: "No such file or directory", "not a
// plain file", "larger than 4194304 bytes".
std::string read_whole_file(const std::string& path, std::string& out, size_t limit = kMaxInputFileBytes);

// Opens each of standard input, output and error that the process was
// started without: otherwise the first file or shared block the host opens
// takes its number, and what is meant for the stream (a state dump) is
// written there.  Input reads as empty (/dev/null); output and error fail
// as writing to a closed stream would (/dev/full), so that a dump there is
// reported (/dev/null where the system has no /dev/full).  POSIX host only; called first thing by the program.
void reserve_standard_streams();

// Reads the last `most` bytes of the plain file `path` into `out` (all of
// it when it holds no more), refusing anything else as read_whole_file
// does; `cut` says whether bytes before them were left out.  For a file
// another process keeps writing (the trace file).  "" or the reason.
// POSIX host only: the live server shows the trace.
std::string read_file_tail(const std::string& path, size_t most, std::string& out, bool& cut);

}  // namespace panel
