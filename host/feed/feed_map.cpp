// Map files: reading, binding to a feed's columns, converting samples.
#include "host/feed/feed_map.h"

#include "host/feed/csv_line.h"

#include "host/core/files.h"
#include "host/core/shown_name.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>

namespace feed {

namespace {

using panel::shown_name;

// Turns the text of a map into rows that tie a feed column to a token, then applies them to
// samples. parse_map builds the rows, bind_map resolves their columns to indexes against a feed's
// header, and map_sample converts one sample through those indexes. Binding must succeed before
// converting, because convert uses the indexes unchecked. Parsing and binding stop at the first
// error and return it as text, "" meaning success.
struct NamedConversion {
    const char* name;
    Conversion  conversion;
    int         arguments;   // words after the name
};

constexpr int kMaxColumns = 10000;   // positions beyond any feed's width

// Compared with the third word of a column line; a word not listed here has to be a factor.
constexpr NamedConversion kNamedConversions[] = {
    /* name          conversion                    arguments */
    {"inhg_to_mb",   Conversion::InHgToMillibars,  0},
    {"wrap360",      Conversion::Wrap360,          0},
    {"percent_of",   Conversion::PercentOf,        1},
    {"relative_to",  Conversion::RelativeTo,       1},
};

std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    // Everything from the first # is dropped; without one, find gives npos and the whole line
    // stays. A trailing carriage return is whitespace to >> and vanishes.
    std::istringstream in(text.substr(0, text.find('#')));
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool parse_token(const std::string& word, int32_t& token)
{
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    // 2147483648 fits the 64-bit v but fails the 32-bit range test.
    if (ec != std::errc() || end != word.data() + word.size() || v == 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    token = static_cast<int32_t>(v);
    return true;
}

// The cast matters because isalnum is undefined for negative char values. An empty word is
// refused, so "columns a,,b" fails at its middle field.
bool is_column_name(const std::string& word)
{
    if (word.empty()) return false;
    for (char c : word)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/'))
            return false;
    return true;
}

// A column named by its position: digits only, from 1.
int position_of(const std::string& column)
{
    int v = 0;
    const auto [end, ec] = std::from_chars(column.data(), column.data() + column.size(), v);
    // 0 tells callers the word is no position: "7a" leaves a character unread and gives 0.
    if (ec != std::errc() || end != column.data() + column.size() || v < 1 || v > kMaxColumns) return 0;
    return v;
}

// Index of a column by name or position in COLUMNS, -1 when absent.
int find_column(const std::string& column, const std::vector<std::string>& columns)
{
    // A number counts as a position even if a header has a column of that name: "12" gives index
    // 11 among 48 columns and -1 among 10. Among equal names the first match wins.
    if (const int p = position_of(column); p > 0) return p <= static_cast<int>(columns.size()) ? p - 1 : -1;
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == column) return static_cast<int>(i);
    return -1;
}

double wrap360(double degrees)
{
    // A difference of two huge values can overflow: no direction, north.
    if (!std::isfinite(degrees)) return 0.0;
    // fmod keeps the sign of its first operand: -90 stays -90 and then becomes 270, while 725
    // becomes 5.
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0) d += 360.0;
    if (d >= 360.0) d -= 360.0;   // -1e-17 + 360 rounds to 360
    return d;
}

// Needs at least one word. Returns the complaint without file and line, which parse_map puts in
// front; on failure the row may be half filled, and parse_map drops it.
std::string parse_column_line(const std::vector<std::string>& w, MapRow& row)
{
    if (!is_column_name(w[0])) return shown_name(w[0]) + " is not a column name";
    // Digits only yet out of range, such as "0" or "10001": without this test they would pass as
    // names.
    if (w[0].find_first_not_of("0123456789") == std::string::npos && position_of(w[0]) == 0)
        return "column position " + panel::made_safe(w[0]) + ": 1 to " + std::to_string(kMaxColumns);
    row.column = w[0];
    if (w.size() < 2) return "usage: COLUMN TOKEN [FACTOR [OFFSET] | inhg_to_mb | wrap360 | percent_of RPM | relative_to COLUMN]";
    if (!parse_token(w[1], row.token)) return "token " + shown_name(w[1]) + " is not a non-zero 32-bit integer";
    // Column and token alone are complete; the other members keep the values MapRow starts with.
    if (w.size() == 2) return "";
    for (const NamedConversion& named : kNamedConversions) {
        if (w[2] != named.name) continue;
        // Three words are certain here, so the difference is never negative. Passing this test
        // also guarantees that w[3] exists for the conversions that read it.
        if (static_cast<int>(w.size()) - 3 != named.arguments)
            return std::string(named.name) + " takes " + (named.arguments == 0 ? "nothing" : "one word") +
                   " after it";
        row.conversion = named.conversion;
        if (named.conversion == Conversion::PercentOf) {
            // convert divides by the reference, so zero must not get through.
            if (!parse_number(w[3], row.reference) || row.reference <= 0.0)
                return "percent_of " + shown_name(w[3]) + ": the rpm must be a number above 0";
        }
        if (named.conversion == Conversion::RelativeTo) {
            if (!is_column_name(w[3])) return "relative_to " + shown_name(w[3]) + " is not a column name";
            row.other = w[3];
        }
        return "";
    }
    if (w.size() > 4) return "too many words: COLUMN TOKEN FACTOR [OFFSET]";
    if (!parse_number(w[2], row.factor))
        return shown_name(w[2]) + " is neither a factor nor a conversion (inhg_to_mb, wrap360, percent_of, relative_to)";
    if (w.size() == 4 && !parse_number(w[3], row.offset)) return "offset " + shown_name(w[3]) + " is not a number";
    return "";
}

}  // namespace

// Builds a local map and moves it out only at the end, so an error leaves the caller's map
// untouched. Blank and comment lines count towards line numbers. As first words, "columns", "time"
// and "set" are keywords, so a column with such a name has to be given by position.
std::string parse_map(const std::string& text, const std::string& file, FeedMap& map)
{
    FeedMap parsed;
    parsed.file = file;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = file + ":" + std::to_string(number) + ": ";
        if (!is_text(line)) return where + "not text";
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        if (w[0] == "columns") {
            if (w.size() < 2) return where + "usage: columns NAME,NAME,... (the header of a feed sent without one)";
            if (parsed.columns_line != 0)
                return where + "a second columns line (the first is line " + std::to_string(parsed.columns_line) + ")";
            std::string joined;
            // Joining the words without blanks permits spaces after commas: "columns a, b" becomes
            // "a,b".
            for (size_t i = 1; i < w.size(); ++i) joined += w[i];
            std::vector<std::string_view> fields;
            split_fields(joined, fields);
            for (std::string_view f : fields) {
                if (!is_column_name(std::string(f))) return where + shown_name(f) + " is not a column name";
                parsed.columns.emplace_back(f);
            }
            parsed.columns_line = number;
        } else if (w[0] == "time") {
            if (w.size() != 2 || !is_column_name(w[1])) return where + "usage: time COLUMN";
            parsed.time_column = w[1];
            parsed.time_line = number;
        } else if (w[0] == "set") {
            Preset preset;
            preset.line = number;
            if (w.size() != 3) return where + "usage: set TOKEN VALUE";
            if (!parse_token(w[1], preset.token)) return where + "token " + shown_name(w[1]) + " is not a non-zero 32-bit integer";
            if (!parse_number(w[2], preset.value)) return where + "value " + shown_name(w[2]) + " is not a number";
            parsed.presets.push_back(preset);
        } else {
            MapRow row;
            row.line = number;
            if (std::string bad = parse_column_line(w, row); !bad.empty()) return where + bad;
            parsed.rows.push_back(std::move(row));
        }
    }
    if (parsed.rows.empty()) return file + ": no column lines: the map drives nothing";
    map = std::move(parsed);
    return "";
}

std::string read_map_file(const std::string& path, FeedMap& map)
{
    std::string text;
    // A failed read returns before parsing, so map keeps its old content.
    if (const std::string bad = panel::read_whole_file(path, text, kMaxMapFileBytes); !bad.empty())
        return path + ": cannot read: " + bad;
    return parse_map(text, path, map);
}

// Can run again for another header, since the indexes in use are overwritten. A missing column
// ends it with earlier rows already rebound, so the map is ready for map_sample only after "".
std::string bind_map(FeedMap& map, const std::vector<std::string>& columns, const std::string& feed)
{
    auto missing = [&](int line, const std::string& column) {
        return map.file + ":" + std::to_string(line) + ": " + feed + " has no column " + shown_name(column) +
               (position_of(column) > 0 ? " (it has " + std::to_string(columns.size()) + ")" : "");
    };
    for (MapRow& row : map.rows) {
        row.index = find_column(row.column, columns);
        if (row.index < 0) return missing(row.line, row.column);
        if (row.conversion == Conversion::RelativeTo) {
            row.other_index = find_column(row.other, columns);
            if (row.other_index < 0) return missing(row.line, row.other);
        }
    }
    // -1 means no time column; the reset keeps an index from an earlier binding from lingering.
    map.time_index = -1;
    if (!map.time_column.empty()) {
        map.time_index = find_column(map.time_column, columns);
        if (map.time_index < 0) return missing(map.time_line, map.time_column);
    }
    return "";
}

// The sample must have the order and count of the columns given to bind_map. Linear with factor
// 0.5 and offset 10 turns 100 into 60; PercentOf with reference 2700 turns 1350 into 50.
double convert(const MapRow& row, std::span<const double> values)
{
    const double v = values[static_cast<size_t>(row.index)];
    switch (row.conversion) {
    case Conversion::Linear:          return v * row.factor + row.offset;
    case Conversion::InHgToMillibars: return v * kMillibarsPerInHg;
    case Conversion::Wrap360:         return wrap360(v);
    case Conversion::PercentOf:       return v / row.reference * 100.0;
    // 10 relative to 350 is -340, which wraps to 20.
    case Conversion::RelativeTo:      return wrap360(v - values[static_cast<size_t>(row.other_index)]);
    }
    return v;
}

void map_sample(const FeedMap& map, std::span<const double> values, std::vector<TokenValue>& out)
{
    // The output holds one entry per row in map order, so a token named on two lines appears
    // twice.
    out.clear();
    for (const MapRow& row : map.rows) out.push_back(TokenValue{row.token, convert(row, values)});
}

std::vector<std::string> unread_token_warnings(const FeedMap& map, const std::function<bool(int32_t)>& is_read)
{
    // In the order of the map's lines, presets and column lines mixed.
    std::vector<std::pair<int, int32_t>> lines;
    for (const Preset& p : map.presets) lines.emplace_back(p.line, p.token);
    for (const MapRow& row : map.rows) lines.emplace_back(row.line, row.token);
    // Pairs compare by line first, and a line yields at most one preset or row, so the token never
    // decides the order.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> warnings;
    for (const auto& [line, token] : lines)
        if (!is_read(token))
            warnings.push_back(map.file + ":" + std::to_string(line) + ": warning: no placed gauge reads token " +
                               std::to_string(token));
    return warnings;
}

}  // namespace feed
