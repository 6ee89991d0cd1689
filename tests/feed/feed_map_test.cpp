// Map files: their lines, their errors, the conversions, binding to a
// feed's columns, and the lines of a sample.
#include "host/feed/csv_line.h"
#include "host/feed/feed_map.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using feed::FeedMap;

// Parses map text that the caller expects to be good. A failure is recorded but does not stop the
// test, since gtest's ASSERT macros cannot be used in a function that returns a value. The name
// t.map comes back in the binding errors and warnings that later tests compare.
FeedMap parsed(const std::string& text)
{
    FeedMap map;
    EXPECT_EQ(feed::parse_map(text, "t.map", map), "");
    return map;
}

TEST(FeedLine, SampleLinesAreWholeOrRefused)
{
    // The names serve the error texts, as in "column 3 (vsi_fpm)"; the column count is passed
    // separately as 3.
    const std::vector<std::string> names = {"a", "b", "vsi_fpm"};
    struct Case { const char* line; const char* error; };
    const Case cases[] = {
        {"1,2.5,-3e2",          ""},
        {" 1 , 2.5 ,-3e2 \r",   ""},
        {"+1,2,3",              ""},
        {"1,2",                 "2 values, the feed has 3 columns"},
        {"1,2,3,4",             "4 values, the feed has 3 columns"},
        {"1,2,abc",             "column 3 (vsi_fpm): \"abc\" is not a number"},
        {"1,,3",                "column 2 (b): \"\" is not a number"},
        {"1,nan,3",             "column 2 (b): \"nan\" is not a number"},
        {"1,inf,3",             "column 2 (b): \"inf\" is not a number"},
        {"1,1e999,3",           "column 2 (b): \"1e999\" is not a number"},
        {"1,2,3x",              "column 3 (vsi_fpm): \"3x\" is not a number"},
    };
    for (const Case& c : cases) {
        // The sevens are a marker. "1,2,3x" fails only at its third value, so a parser that stored
        // values as it went would leave {1, 2, 7} here.
        std::vector<double> values = {7, 7, 7};
        EXPECT_EQ(feed::parse_sample(c.line, 3, &names, values), c.error) << c.line;
        if (c.error[0] != '\0') {
            EXPECT_EQ(values, (std::vector<double>{7, 7, 7})) << "partly written: " << c.line;
        }
    }
    // Starts empty, unlike the vectors above, so the call has to give the result its size. The
    // three expected values are exact in binary, which lets them be compared without a tolerance.
    std::vector<double> values;
    ASSERT_EQ(feed::parse_sample("1,2.5,-3e2", 3, &names, values), "");
    EXPECT_EQ(values, (std::vector<double>{1, 2.5, -300}));
}

TEST(FeedMap, LinesOfEveryKind)
{
    const FeedMap map = parsed(
        "# the recorded flight\n"
        "columns t, ias_kt,hdg , inhg\n"
        "time t\n"
        "set 566 1\n"
        "ias_kt   61\n"
        "ias_kt   62   2 -5     # factor and offset\n"
        "inhg     75   inhg_to_mb\n"
        "hdg      81   wrap360\n"
        "ias_kt   627  percent_of 2700\n"
        "hdg      39   relative_to ias_kt\n"
        "3        40   0.5\n");
    EXPECT_EQ(map.columns, (std::vector<std::string>{"t", "ias_kt", "hdg", "inhg"}));
    EXPECT_EQ(map.time_column, "t");
    ASSERT_EQ(map.presets.size(), 1u);
    EXPECT_EQ(map.presets[0].token, 566);
    // Seven rows from eleven lines: the comment, columns, time and set lines add none. It is an
    // ASSERT because the checks below index into the rows.
    ASSERT_EQ(map.rows.size(), 7u);
    EXPECT_EQ(map.rows[1].factor, 2.0);
    EXPECT_EQ(map.rows[1].offset, -5.0);
    EXPECT_EQ(map.rows[1].line, 6);
    EXPECT_EQ(map.rows[2].conversion, feed::Conversion::InHgToMillibars);
    EXPECT_EQ(map.rows[4].reference, 2700.0);
    EXPECT_EQ(map.rows[5].other, "ias_kt");
    // A column given by position stays as text while parsing; it becomes an index only when the
    // map is bound to a feed.
    EXPECT_EQ(map.rows[6].column, "3");
}

TEST(FeedMap, BadLinesNameTheirLine)
{
    struct Case { const char* text; const char* error; };
    // Each text is a whole map and each error the complete message. 4294967296 is 2^32, one more
    // than 32 bits can hold. The columns line with "b c!" reports "bc!", so blanks inside a name
    // are dropped before it is judged. The last case names no line, because no single line is at
    // fault.
    const Case cases[] = {
        {"a 61\nb\n",                    "t.map:2: usage: COLUMN TOKEN [FACTOR [OFFSET] | inhg_to_mb | wrap360 | percent_of RPM | relative_to COLUMN]"},
        {"a 0\n",                        "t.map:1: token \"0\" is not a non-zero 32-bit integer"},
        {"a 4294967296\n",               "t.map:1: token \"4294967296\" is not a non-zero 32-bit integer"},
        {"a 61 fast\n",                  "t.map:1: \"fast\" is neither a factor nor a conversion (inhg_to_mb, wrap360, percent_of, relative_to)"},
        {"a 61 1 x\n",                   "t.map:1: offset \"x\" is not a number"},
        {"a 61 1 2 3\n",                 "t.map:1: too many words: COLUMN TOKEN FACTOR [OFFSET]"},
        {"a 61 wrap360 5\n",             "t.map:1: wrap360 takes nothing after it"},
        {"a 61 percent_of\n",            "t.map:1: percent_of takes one word after it"},
        {"a 61 percent_of 0\n",          "t.map:1: percent_of \"0\": the rpm must be a number above 0"},
        {"set 61\n",                     "t.map:1: usage: set TOKEN VALUE"},
        {"set 61 nan\na 1\n",            "t.map:1: value \"nan\" is not a number"},
        {"time\n",                       "t.map:1: usage: time COLUMN"},
        {"columns a,b\ncolumns c\n",     "t.map:2: a second columns line (the first is line 1)"},
        {"columns a,b c!\n",             "t.map:1: \"bc!\" is not a column name"},
        {"a\x01 61\n",                   "t.map:1: not text"},
        {"0 61\n",                       "t.map:1: column position 0: 1 to 10000"},
        {"99999999999 61\n",             "t.map:1: column position 99999999999: 1 to 10000"},
        {"# nothing\n\n",                "t.map: no column lines: the map drives nothing"},
    };
    for (const Case& c : cases) {
        FeedMap map;
        // A marker that must survive the refusal: a map that fails to parse leaves the caller's
        // map as it was.
        map.file = "untouched";
        EXPECT_EQ(feed::parse_map(c.text, "t.map", map), c.error) << c.text;
        EXPECT_EQ(map.file, "untouched") << "a refused map was kept: " << c.text;
    }
    FeedMap map;
    EXPECT_EQ(feed::read_map_file("/nonexistent/x.map", map), "/nonexistent/x.map: cannot read: No such file or directory");
}

TEST(FeedMap, ConversionsGiveTheVariablesValues)
{
    FeedMap map = parsed(
        "ias 61\n"
        "ias 62 2 -5\n"
        "inhg 75 inhg_to_mb\n"
        "hdg 81 wrap360\n"
        "rpm 627 percent_of 2700\n"
        "brg 39 relative_to hdg\n");
    // The feed's column order differs from the order of the map's rows, so a value read by row
    // number instead of by bound index would come out wrong.
    ASSERT_EQ(feed::bind_map(map, {"hdg", "ias", "inhg", "rpm", "brg"}, "f.csv"), "");
    struct Case { std::vector<double> sample; std::vector<double> expected; };
    // In the third case hdg 370 wraps to 10, and brg 364.4 relative to 370 is -5.6, which wraps to
    // 354.4. An rpm of 2970 gives 110 percent, so percent_of is not capped at 100. An ias of -10
    // is not needed to go below zero: 0 * 2 - 5 gives -5.
    const Case cases[] = {
        /* hdg    ias    inhg    rpm    brg        61   62    75         81     627   39 */
        {{ 90,    100,   29.92,  2700,  120},     {100, 195,  1013.2079, 90,    100,  30}},
        {{-10,    0,     30.12,  1350,  5},       {0,   -5,   1019.9807, 350,   50,   15}},
        {{370,    -1,    0,      0,     364.4},   {-1,  -7,   0,         10,    0,    354.4}},
        {{359.99, 2.5,   1,      2970,  0},       {2.5, 0,    33.8639,   359.99, 110, 0.01}},
        {{720,    1,     1,      1,     -360},    {1,   -3,   33.8639,   0,     100.0 / 2700, 0}},
    };
    std::vector<feed::TokenValue> out;
    for (const Case& c : cases) {
        feed::map_sample(map, c.sample, out);
        // The same vector serves every case, so a count of six also shows that results replace the
        // earlier ones instead of being appended.
        ASSERT_EQ(out.size(), 6u);
        const int32_t tokens[] = {61, 62, 75, 81, 627, 39};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(out[i].token, tokens[i]);
            // The expected pressures are rounded to four decimals, hence the tolerance.
            EXPECT_NEAR(out[i].value, c.expected[i], 1e-4) << "token " << tokens[i] << " of sample " << c.sample[0];
            // Directions must lie in [0, 360). The tolerance above would let a tiny negative value
            // pass for 0, so the range is checked by itself.
            if (tokens[i] == 81 || tokens[i] == 39) {
                EXPECT_GE(out[i].value, 0.0);
                EXPECT_LT(out[i].value, 360.0);
            }
        }
    }
}

// 1.7e308 - (-1.7e308) is beyond the largest double and becomes infinity, whose remainder by 360
// is NaN. The expected result is exactly 0, and the comparison would fail on NaN, which equals
// nothing.
TEST(FeedMap, ABearingFromOppositeHugeValuesIsNorth)
{
    FeedMap map = parsed("brg 39 relative_to hdg\n");
    ASSERT_EQ(feed::bind_map(map, {"hdg", "brg"}, "f.csv"), "");
    std::vector<feed::TokenValue> out;
    feed::map_sample(map, std::vector<double>{-1.7e308, 1.7e308}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 0.0);
}

TEST(FeedMap, ColumnsTheFeedLacksAreErrorsNamingTheMapLine)
{
    // The rows are ias, vs, hdg and 7. The last is a column position, so it needs a feed of at
    // least seven columns.
    FeedMap map = parsed("time t\nias 61\nvs 65\nhdg 39 relative_to mag\n7 1\n");
    // This feed lacks vs and is also too short for position 7; the message names the first row
    // that fails.
    EXPECT_EQ(feed::bind_map(map, {"t", "ias", "hdg", "mag"}, "f.csv"), "t.map:3: f.csv has no column \"vs\"");
    // The column after relative_to must exist as well, not just the one that starts the line.
    EXPECT_EQ(feed::bind_map(map, {"t", "ias", "vs", "hdg"}, "f.csv"), "t.map:4: f.csv has no column \"mag\"");
    EXPECT_EQ(feed::bind_map(map, {"t", "ias", "vs", "hdg", "mag"}, "f.csv"),
              "t.map:5: f.csv has no column \"7\" (it has 5)");
    // Seven columns satisfy every row, which leaves the time column as the only one missing.
    EXPECT_EQ(feed::bind_map(map, {"ias", "vs", "hdg", "mag", "a", "b", "c"}, "f.csv"),
              "t.map:1: f.csv has no column \"t\"");
    // The map that was refused four times still binds once the feed has what it needs. Position 7
    // counts from 1 and becomes index 6.
    ASSERT_EQ(feed::bind_map(map, {"t", "ias", "vs", "hdg", "mag", "x", "y"}, "f.csv"), "");
    EXPECT_EQ(map.time_index, 0);
    EXPECT_EQ(map.rows[3].index, 6);
}

TEST(FeedMap, TokensNoGaugeReadsAreWarnedOfInLineOrder)
{
    // The set line stands between two rows, so listing rows and presets one after the other would
    // put the warnings out of line order.
    const FeedMap map = parsed("a 61\nset 999 1\nb 62\nc 61\n");
    const auto warnings = feed::unread_token_warnings(map, [](int32_t token) { return token == 61; });
    EXPECT_EQ(warnings, (std::vector<std::string>{"t.map:2: warning: no placed gauge reads token 999",
                                                   "t.map:3: warning: no placed gauge reads token 62"}));
}

}  // namespace
