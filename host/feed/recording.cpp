// Recorded feed files: reading them whole, and playing them cycle by cycle.
#include "host/feed/recording.h"

#include "host/feed/csv_line.h"

#include "host/core/files.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

namespace feed {

namespace {

// At 18 cycles a second this lets recordings of about 17.1 to 18.9 samples a second play line by
// line, while one of 20 is resampled.
constexpr double kSameRate = 0.05;                  // within this fraction of the cycle rate: one line a cycle

// Stream output keeps six significant digits and drops trailing zeros, so 318.1 reads "318.1"
// where std::to_string would give "318.100000".
std::string format_seconds(double t)
{
    std::ostringstream s;
    s << t;
    return s.str();
}

// Neither index is checked here: callers rule out a negative time_index first and keep the row
// below rows().
double time_of(const Recording& rec, size_t row, int time_index)
{
    return rec.row(row)[time_index];
}

// Tells a headerless file from one with a header: a single field that is not a number makes the
// line a header. The parsed values are dropped, since parse_sample reads the line again.
bool all_numbers(const std::vector<std::string_view>& fields)
{
    double v = 0;
    for (std::string_view f : fields)
        if (!parse_number(f, v)) return false;
    return true;
}

}  // namespace

std::string read_recording(const std::string& path, FeedMap& map, Recording& out)
{
    std::string text;
    if (const std::string bad = panel::read_whole_file(path, text, kMaxRecordingBytes); !bad.empty())
        return path + ": cannot read: " + bad;
    // The text is moved into the stream so that a large recording is not held in memory twice.
    std::istringstream in(std::move(text));
    return parse_recording(in, path, map, out);
}

// Rows are gathered in a local Recording and moved to OUT only at the end, so a refused file
// leaves OUT as it was. MAP is bound at the first line that is not blank, so a later bad line
// leaves it bound to this file's columns.
std::string parse_recording(std::istream& in, const std::string& path, FeedMap& map, Recording& out)
{
    Recording rec;
    rec.file = path;
    std::vector<std::string_view> fields;
    std::vector<double> sample;
    std::string line;
    int number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        // Blank lines are counted too, so the numbers in messages match the file as an editor
        // shows it.
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (!is_text(line)) return where + "not text (a feed is lines of comma-separated numbers)";
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (first) {
            first = false;
            split_fields(line, fields);
            if (all_numbers(fields)) {
                // No header: the map gives the names, or names columns by position.
                rec.has_header = false;
                // A headerless line must have as many values as the map has names, as each name is
                // matched to a value by position alone.
                if (!map.columns.empty()) {
                    if (map.columns.size() != fields.size())
                        return where + std::to_string(fields.size()) + " values, the columns line of " + map.file +
                               " (line " + std::to_string(map.columns_line) + ") names " +
                               std::to_string(map.columns.size());
                    rec.columns = map.columns;
                } else {
                    // Without names the columns are called "1", "2", "3" and so on, the same form
                    // a map uses for positions.
                    for (size_t i = 0; i < fields.size(); ++i) rec.columns.push_back(std::to_string(i + 1));
                }
            } else {
                if (fields.size() < 2)
                    return where + "not comma-separated values: the header line has one column";
                for (std::string_view f : fields) {
                    if (f.empty()) return where + "the header has an empty column name";
                    rec.columns.emplace_back(f);
                }
                if (std::string bad = bind_map(map, rec.columns, path); !bad.empty()) return bad;
                // A header holds no sample, so it ends here; a headerless first line goes on below
                // to be stored as row 0.
                continue;
            }
            if (std::string bad = bind_map(map, rec.columns, path); !bad.empty()) return bad;
        }
        if (std::string bad = parse_sample(line, rec.columns.size(), &rec.columns, sample); !bad.empty())
            return where + bad;
        // Values are appended only after the whole line has passed. Recording::row() finds row i
        // at i * columns.size(), so a partial row would shift every row after it.
        rec.values.insert(rec.values.end(), sample.begin(), sample.end());
        rec.lines.push_back(number);
    }
    // getline stops the same way at the end of the file and on a read error; without this test a
    // file cut short by an error would pass as complete.
    if (in.bad()) return path + ": cannot read: " + std::strerror(errno);
    // Refusing a file with no rows lets start_player and row_at use rows() - 1.
    if (rec.rows() == 0) return path + ": no samples";
    out = std::move(rec);
    return "";
}

// Counts the intervals between lines, not the lines, from the last row still at the first time.
// Times 0, 0, 0, 0.1, 0.2 give start 2 and last 4, so 2 intervals in 0.2 seconds, a rate of 10.
double recording_rate(const Recording& rec, int time_index)
{
    if (time_index < 0 || rec.rows() < 2) return 0.0;
    const double t0 = time_of(rec, 0, time_index);
    size_t start = 0;
    while (start + 1 < rec.rows() && time_of(rec, start + 1, time_index) == t0) ++start;
    const size_t last = rec.rows() - 1;
    const double span = time_of(rec, last, time_index) - time_of(rec, start, time_index);
    // A clock that stands still or ends before it began has no usable rate, and 0 also avoids
    // dividing by zero.
    if (last == start || span <= 0.0) return 0.0;
    return static_cast<double>(last - start) / span;
}

// The player keeps pointers to REC and MAP, so both must outlive the play, and MAP must already be
// bound to REC. PLAYER is replaced only on success.
std::string start_player(Player& player, const Recording& rec, const FeedMap& map, double from, double to)
{
    Player p;
    p.recording = &rec;
    p.map = &map;
    const int ti = map.time_index;
    if (ti < 0) {
        if (!std::isnan(from) || !std::isnan(to))
            return map.file + ": from and to need a time column: add a line `time COLUMN`";
        p.per_line = true;
        p.first_row = 0;
        p.end_row = rec.rows();
        player = p;
        return "";
    }
    const double rate = recording_rate(rec, ti);
    // A rate of 0 also plays line by line, because times that do not advance cannot drive
    // resampling.
    p.per_line = rate == 0.0 || std::fabs(rate / kCyclesPerSecond - 1.0) <= kSameRate;
    const double last_time = time_of(rec, rec.rows() - 1, ti);
    if (!std::isnan(from) && !std::isnan(to) && to < from)
        return rec.file + ": to " + format_seconds(to) + " is before from " + format_seconds(from);
    p.first_row = 0;
    if (!std::isnan(from)) {
        while (p.first_row < rec.rows() && time_of(rec, p.first_row, ti) < from) ++p.first_row;
        if (p.first_row == rec.rows())
            return rec.file + ": from " + format_seconds(from) + " is past the last sample (" +
                   format_seconds(last_time) + ")";
    }
    p.end_row = rec.rows();
    if (!std::isnan(to)) {
        // A row exactly at `to` is still played; end_row is one past it.
        p.end_row = p.first_row;
        while (p.end_row < rec.rows() && time_of(rec, p.end_row, ti) <= to) ++p.end_row;
    }
    // The range can fall between two samples: with rows at 1.0 and 3.0, from 1.5 to 2.0 puts both
    // first_row and end_row at the row of 3.0.
    if (p.end_row <= p.first_row)
        return rec.file + ": no samples from " + format_seconds(from) + " to " + format_seconds(to);
    // The clock starts at `from` itself, even if the first row is later; that row is then shown
    // from the first cycle.
    p.start_time = std::isnan(from) ? time_of(rec, p.first_row, ti) : from;
    p.end_time = std::isnan(to) ? time_of(rec, p.end_row - 1, ti) : to;
    p.row = p.first_row;
    player = p;
    return "";
}

bool player_step(Player& player, std::vector<TokenValue>& out)
{
    out.clear();
    const Recording& rec = *player.recording;
    if (player.per_line) {
        const size_t row = player.first_row + player.cycle;
        if (row >= player.end_row) return false;
        player.row = row;
    } else {
        const int ti = player.map->time_index;
        // Time is worked out from the cycle count rather than summed, so rounding does not build
        // up. In a 10 Hz file starting at 0, cycle 1 (0.056) holds row 0 and cycle 2 (0.111) moves
        // to row 1. The 1e-6 below keeps rounding from delaying a row by a cycle.
        const double t = player.start_time + static_cast<double>(player.cycle) / kCyclesPerSecond;
        if (t > player.end_time + 1e-6) return false;
        while (player.row + 1 < player.end_row && time_of(rec, player.row + 1, ti) <= t + 1e-6) ++player.row;
    }
    map_sample(*player.map, std::span<const double>(rec.row(player.row), rec.columns.size()), out);
    ++player.cycle;
    return true;
}

uint64_t player_cycles(const Player& player)
{
    // The resampled count matches player_step: cycles fall at both ends, so one second takes 18 +
    // 1 = 19.
    if (player.per_line) return player.end_row - player.first_row;
    // A stretch of times far apart has more cycles than a count holds: as
    // many as it can hold.
    const double cycles = std::floor((player.end_time - player.start_time) * kCyclesPerSecond + 1e-6) + 1.0;
    // The limit is 2^64, beyond which the cast is undefined; the negated test catches NaN as well.
    if (!(cycles < 18446744073709551616.0)) return UINT64_MAX;
    return static_cast<uint64_t>(cycles);
}

// Gives the row's own time, not the play clock's, so it stays the same while resampling holds a
// row.
double player_time(const Player& player)
{
    const int ti = player.map->time_index;
    if (ti < 0) return static_cast<double>(player.row);
    return time_of(*player.recording, player.row, ti);
}

size_t row_at(const Recording& rec, const FeedMap& map, double t)
{
    const int ti = map.time_index;
    if (ti < 0) {
        // Written as a negation so that NaN gives row 0, as negative times do.
        if (!(t > 0.0)) return 0;
        return std::min(rec.rows() - 1, static_cast<size_t>(t));
    }
    // The scan stops at the first later row, so among rows of equal time the last one is chosen.
    size_t row = 0;
    while (row + 1 < rec.rows() && time_of(rec, row + 1, ti) <= t) ++row;
    return row;
}

// File order matters when a token is preset twice: the later value comes later in the list.
std::vector<TokenValue> preset_values(const FeedMap& map)
{
    std::vector<TokenValue> out;
    for (const Preset& p : map.presets) out.push_back(TokenValue{p.token, p.value});
    return out;
}

}  // namespace feed
