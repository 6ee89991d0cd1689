// Splitting and reading one comma-separated feed line.
#include "host/feed/csv_line.h"

#include "host/core/shown_name.h"

#include <charconv>
#include <cmath>

namespace feed {

namespace {

// Cuts a line at its commas into trimmed views and turns them into finite doubles. parse_sample
// calls split_fields, compares the field count with the expected width, then runs parse_number on
// the fields in order and stops at the first bad one. The views point into the caller's line, so
// they are valid no longer than its characters. is_text stands apart and looks at bytes alone.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

void split_fields(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    line = trim(line);
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            fields.push_back(trim(line.substr(start)));
            return;
        }
        // Empty fields are kept so that positions hold: "1,,3" gives three, and a trailing comma
        // adds an empty last one.
        fields.push_back(trim(line.substr(start, comma - start)));
        start = comma + 1;
    }
}

bool parse_number(std::string_view field, double& value)
{
    if (field.empty()) return false;
    // from_chars does not accept a leading plus.
    if (field.front() == '+') field.remove_prefix(1);
    // from_chars also takes "nan" and "inf": a feed's value must be a number
    // a gauge can show, so only digits, sign, point and exponent pass.
    for (char c : field)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E' || c == '+')) return false;
    double parsed = 0.0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), parsed);
    // Leftover characters fail too: "1.5-2" stops at the minus, short of the end.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

std::string parse_sample(std::string_view line, size_t width, const std::vector<std::string>* names,
                         std::vector<double>& values)
{
    thread_local std::vector<std::string_view> fields;
    thread_local std::vector<double> parsed;
    split_fields(line, fields);
    if (fields.size() != width)
        return std::to_string(fields.size()) + (fields.size() == 1 ? " value" : " values") + ", the feed has " +
               std::to_string(width) + " columns";
    // Numbers go to a scratch buffer first, so a bad field halfway leaves the caller's values as
    // they were.
    parsed.resize(width);
    for (size_t i = 0; i < width; ++i) {
        if (!parse_number(fields[i], parsed[i])) {
            std::string where = "column " + std::to_string(i + 1);
            if (names != nullptr && i < names->size()) where += " (" + panel::made_safe((*names)[i]) + ")";
            return where + ": " + panel::shown_name(fields[i]) + " is not a number";
        }
    }
    values.assign(parsed.begin(), parsed.end());
    return "";
}

bool is_text(std::string_view line)
{
    for (char ch : line) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and
        // count as control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace feed
