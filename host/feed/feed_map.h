// feed_map.h - which column of a feed drives which host variable, and how.
//
// A feed is a stream of lines of comma-separated numbers, one sample a line
// (a flight simulator's generic ASCII output).  A map file says, one line
// each, which column sets which token and by what conversion; the format is
// in host/feed/README.md.  The feed library knows nothing of the host: it
// turns a sample into (token, value) pairs and the caller sets them.
//
// Errors from outside input come back as one line naming the file and line
// ("MAP:LINE: message"), "" meaning success; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace feed {

// One host variable and the value a sample gives it.
struct TokenValue {
    int32_t token = 0;
    double  value = 0.0;
};

// How a column's value becomes the variable's value.
enum class Conversion {
    Linear,          // value * factor + offset
    InHgToMillibars, // inches of mercury to millibars
    Wrap360,         // degrees held within [0, 360)
    PercentOf,       // percent of `reference` (an rpm given in the map)
    RelativeTo,      // value minus column `other`, held within [0, 360): a bearing from the heading
};

constexpr double kMillibarsPerInHg = 33.8639;

// One line of a map: column COLUMN drives token TOKEN.
struct MapRow {
    int         line     = 0;    // line of the map file, for messages
    std::string column;          // column name, or its position as written ("3")
    int32_t     token    = 0;
    Conversion  conversion = Conversion::Linear;
    double      factor    = 1.0;  // Linear
    double      offset    = 0.0;  // Linear
    double      reference = 0.0;  // PercentOf: the rpm that is 100 percent
    std::string other;            // RelativeTo: the column subtracted
    int         index       = -1; // column index once bound to a feed's columns
    int         other_index = -1; // RelativeTo: index of `other` once bound
};

// A value the feed has no column for, set once when the feed starts.
struct Preset {
    int     line  = 0;
    int32_t token = 0;
    double  value = 0.0;
};

struct FeedMap {
    std::string              file;        // map file name, for messages
    std::vector<std::string> columns;     // `columns` line: the header of a feed sent without one
    int                      columns_line = 0;
    std::string              time_column; // `time` line: the column holding the sample time, seconds
    int                      time_line    = 0;
    int                      time_index   = -1;   // once bound
    std::vector<Preset>      presets;     // `set` lines, in file order
    std::vector<MapRow>      rows;        // column lines, in file order (applied in this order)
};

// Reads map text (FILE names it in messages).  "" or "FILE:LINE: message"
// for the first bad line.
std::string parse_map(const std::string& text, const std::string& file, FeedMap& map);

// The most a map file may hold.
constexpr size_t kMaxMapFileBytes = size_t{1} << 20;

// Reads a map file: a plain file of at most kMaxMapFileBytes, judged by
// what was opened (host/core/files.h: a FIFO or a device is refused, never
// waited on).  "" or "FILE: cannot read: reason" / "FILE:LINE: message".
std::string read_map_file(const std::string& path, FeedMap& map);

// Binds the map's rows (and its time column) to a feed's columns, in order:
// a row names a column by name, or by its position from 1.  FEED names the
// feed in messages.  A column the feed does not have is an error naming the
// map line: "MAP:LINE: FEED has no column "X"".
std::string bind_map(FeedMap& map, const std::vector<std::string>& columns, const std::string& feed);

// The variables one sample sets, in the map's order.  `values` holds the
// sample's columns; the map must have been bound to a feed of that width.
void map_sample(const FeedMap& map, std::span<const double> values, std::vector<TokenValue>& out);

// The value one row gives for a sample.
double convert(const MapRow& row, std::span<const double> values);

// One warning line for each map row or preset whose token `is_read` says no
// gauge reads: "MAP:LINE: warning: no placed gauge reads token N".
std::vector<std::string> unread_token_warnings(const FeedMap& map, const std::function<bool(int32_t)>& is_read);

}  // namespace feed
