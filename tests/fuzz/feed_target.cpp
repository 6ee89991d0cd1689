// Fuzz target: map files and feed lines, as a recording and as a live feed.
//
// The input is a map's text, a line "----", then a feed's text.  What must
// hold: a refusal is one line naming the map or the feed file; a recording
// that is read holds as many values as its rows times its columns, every
// one a finite number, and every map row bound to one of its columns; its
// whole play gives as many cycles as it says, each setting one value per
// map row, bearings and headings within [0, 360); and a line that the live
// feed takes is numbers only, its values written only when it is whole.
#include "host/feed/csv_line.h"
#include "host/feed/recording.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "feed: %s: %s\n", what, detail.c_str());
    std::abort();
}

void expect_one_line_naming(const std::string& message, const char* file)
{
    if (message.rfind(file, 0) != 0 || message.find('\n') != std::string::npos)
        fail("refusal does not name the file on one line", message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find("\n----\n");
    const std::string map_text = input.substr(0, split);
    const std::string feed_text = split == std::string::npos ? "" : input.substr(split + 6);

    feed::FeedMap map;
    if (std::string bad = feed::parse_map(map_text, "fuzz.map", map); !bad.empty()) {
        expect_one_line_naming(bad, "fuzz.map");
        return 0;
    }

    // Every line as a live feed would take it, against the map's columns or
    // the first line's width.
    std::istringstream lines(feed_text);
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string_view> fields;
        feed::split_fields(line, fields);
        const size_t width = map.columns.empty() ? fields.size() : map.columns.size();
        values.assign(3, 7.0);
        const std::string bad = feed::parse_sample(line, width, &map.columns, values);
        if (bad.empty()) {
            if (values.size() != width) fail("a whole line of another width", line);
            for (double v : values)
                if (!std::isfinite(v)) fail("a value that is not a number taken", line);
        } else if (values != std::vector<double>(3, 7.0)) {
            fail("a refused line written in part", line);
        }
    }

    std::istringstream in(feed_text);
    feed::Recording rec;
    if (std::string bad = feed::parse_recording(in, "fuzz.csv", map, rec); !bad.empty()) {
        if (bad.rfind("fuzz.map", 0) == 0) expect_one_line_naming(bad, "fuzz.map");
        else expect_one_line_naming(bad, "fuzz.csv");
        return 0;
    }
    if (rec.values.size() != rec.rows() * rec.columns.size()) fail("values do not fill the rows", rec.file);
    for (double v : rec.values)
        if (!std::isfinite(v)) fail("a recorded value that is not a number", std::to_string(v));
    for (const feed::MapRow& row : map.rows)
        if (row.index < 0 || row.index >= static_cast<int>(rec.columns.size())) fail("a row bound outside", row.column);

    feed::Player player;
    if (std::string bad = feed::start_player(player, rec, map, std::nan(""), std::nan("")); !bad.empty()) {
        expect_one_line_naming(bad, "fuzz");
        return 0;
    }
    const uint64_t cycles = feed::player_cycles(player);
    if (cycles > 10 * rec.rows() + 1000000) return 0;   // a long resampled play: its count is enough
    std::vector<feed::TokenValue> out;
    uint64_t played = 0;
    while (feed::player_step(player, out)) {
        ++played;
        if (out.size() != map.rows.size()) fail("a cycle without every row", std::to_string(out.size()));
        for (size_t i = 0; i < out.size(); ++i) {
            const feed::Conversion c = map.rows[i].conversion;
            if ((c == feed::Conversion::Wrap360 || c == feed::Conversion::RelativeTo) &&
                !(out[i].value >= 0.0 && out[i].value < 360.0))
                fail("a direction outside [0, 360)", std::to_string(out[i].value));
        }
        if (played > cycles) fail("more cycles than the play said", std::to_string(cycles));
    }
    if (played != cycles) fail("fewer cycles than the play said", std::to_string(played) + " of " + std::to_string(cycles));
    return 0;
}
