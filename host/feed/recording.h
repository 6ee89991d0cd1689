// recording.h - a recorded feed file and playing it, one sample a cycle.
//
// A recorded file is the simulator's generic ASCII output written to disk:
// a header line of column names, then one line of numbers per sample.  A
// file without a header (its first line all numbers) takes its column names
// from the map's `columns` line.  The whole file is read and checked before
// anything plays, so a bad line refuses the feed and the panel keeps the
// values it had.
//
// Playing: the host runs a fixed number of update cycles a second (18).  A
// file recorded at about that rate (within 5 percent, judged from its time
// column) gives one line per cycle, so the panel sees every sample the
// simulator wrote.  A file of another rate is resampled by its time column:
// each cycle takes the last line at or before its time (held, not
// interpolated: headings wrap and mode codes are whole numbers).
#pragma once

#include "host/feed/feed_map.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace feed {

constexpr double kCyclesPerSecond = 18.0;   // the host's update rate

struct Recording {
    std::string              file;
    std::vector<std::string> columns;
    bool                     has_header = true;
    std::vector<double>      values;   // row after row, columns.size() each
    std::vector<int>         lines;    // file line of each row
    size_t rows() const { return lines.size(); }
    const double* row(size_t i) const { return values.data() + i * columns.size(); }
};

// Reads and checks a recorded file against MAP, and binds MAP to its
// columns: a plain file of at most kMaxRecordingBytes, read as the map file
// is.  "" or one line: "FILE: cannot read: …", "FILE:LINE: not text",
// "FILE:1: not comma-separated values …", "FILE:LINE: column 7 (vsi_fpm):
// "abc" is not a number", "FILE:LINE: 12 values, the feed has 48 columns",
// "MAP:LINE: FILE has no column "X"".
std::string read_recording(const std::string& path, FeedMap& map, Recording& out);

// The most a recorded feed file may hold: five hours at 18 lines a second.
constexpr size_t kMaxRecordingBytes = size_t{256} << 20;

// The same for a recording's text read from IN (PATH names it in messages).
std::string parse_recording(std::istream& in, const std::string& path, FeedMap& map, Recording& out);

// Samples per second of a recording by its time column (0 without one, or
// when its time never advances).  Lines at the start whose time has not yet
// left its first value (a simulator whose clock has not started) are not
// counted.
double recording_rate(const Recording& rec, int time_index);

// A recording being played: which line each cycle gets.
struct Player {
    const Recording* recording = nullptr;
    const FeedMap*   map       = nullptr;
    bool     per_line   = true;   // one line per cycle; else resampled by time
    size_t   first_row  = 0;      // row of the first cycle
    size_t   end_row    = 0;      // rows from here on are past `to`
    double   start_time = 0.0;    // time of the first row (resampled play)
    double   end_time   = 0.0;    // `to`, or the last row's time
    uint64_t cycle      = 0;      // cycles given so far
    size_t   row        = 0;      // row given last
};

// Sets the player up for the rows with times from FROM to TO (seconds of
// the time column; without a time column FROM and TO must be absent: pass
// NaN).  "" or what is wrong ("FILE: from 400 is past the last sample
// (318.1)", "MAP: from and to need a time column: add a line `time COLUMN`").
std::string start_player(Player& player, const Recording& rec, const FeedMap& map, double from, double to);

// The variables of the next cycle's sample, in the map's order; false when
// the play is over (OUT is then empty).
bool player_step(Player& player, std::vector<TokenValue>& out);

// How many cycles the whole play takes.
uint64_t player_cycles(const Player& player);

// The time (or, without a time column, the line) of the sample given last.
double player_time(const Player& player);

// The row that shows time T: the last row at or before it (the first row
// when T lies before every row).  Without a time column T counts cycles of
// one row each.
size_t row_at(const Recording& rec, const FeedMap& map, double t);

// The presets of a map as (token, value) pairs, in file order.
std::vector<TokenValue> preset_values(const FeedMap& map);

}  // namespace feed
