// Recorded feed files: what is refused and how it is named, files without a
// header, and playing one line a cycle or resampled by the time column.
#include "host/feed/recording.h"

#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

using feed::FeedMap;
using feed::Recording;

// Passed as from or to, it leaves that end of the range open.
constexpr double kNone = std::nan("");

// Parses a map that is expected to be good, under the name m.map, which the expected errors below
// repeat. Each call gives an unbound map, which read_recording then binds to the file's columns.
FeedMap map_of(const std::string& text)
{
    FeedMap map;
    EXPECT_EQ(feed::parse_map(text, "m.map", map), "");
    return map;
}

// A recording of N samples at RATE per second: columns t, n (the sample's
// number), hdg.
std::string recording_text(int n, double rate)
{
    // The stream writes six significant digits, so a time such as 1/18 is stored rounded, as
    // 0.0555556. The n column equals the row index, which lets a test tell from a played value
    // which line it came from.
    std::ostringstream s;
    s << "t,n,hdg\n";
    for (int i = 0; i < n; ++i) s << i / rate << "," << i << "," << (355 + i) % 360 << "\n";
    return s.str();
}

// Steps a started player to its end and gathers what one token was given in each cycle. The player
// is used up by this; start_player must be called again before another run.
std::vector<double> played(feed::Player& player, int32_t token)
{
    std::vector<double> values;
    std::vector<feed::TokenValue> out;
    // The guard ends the loop if the player never reports its end, so such a fault shows as a
    // wrong count instead of a hanging test.
    for (int guard = 0; guard < 100000 && feed::player_step(player, out); ++guard)
        for (const auto& tv : out)
            if (tv.token == token) values.push_back(tv.value);
    return values;
}

TEST(Recording, BadFilesGetOneLineNamingFileAndLine)
{
    test::ScratchFolder dir("feed-test");
    const std::string map_text = "time t\nias 61\nvs 65\n";
    struct Case { const char* name; std::string text; std::string error; };
    const Case cases[] = {
        {"packed.csv",  std::string("\x1f\x8b\x08\0\0\0", 6),   ":1: not text (a feed is lines of comma-separated numbers)"},
        {"words.csv",   "this is not a feed\nat all\n",             ":1: not comma-separated values: the header line has one column"},
        {"lacks.csv",   "t,ias\n0,100\n",                           "m.map:3: DIR/lacks.csv has no column \"vs\""},
        {"short.csv",   "t,ias,vs\n0,100,5\n0.1,101\n",             ":3: 2 values, the feed has 3 columns"},
        {"word.csv",    "t,ias,vs\n0,100,5\n\n0.1,fast,5\n",        ":4: column 2 (ias): \"fast\" is not a number"},
        {"nan.csv",     "t,ias,vs\n0,100,nan\n",                    ":2: column 3 (vs): \"nan\" is not a number"},
        {"empty.csv",   "t,ias,vs\n",                               ": no samples"},
        {"headless.csv", "0,100,5\n",                               "m.map:2: DIR/headless.csv has no column \"ias\""},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write(c.name, c.text);
        // Made anew for each case, because reading a recording binds the map and would carry
        // indexes from one file to the next.
        FeedMap map = map_of(map_text);
        Recording rec;
        rec.file = "untouched";
        std::string expected = c.error;
        if (expected[0] == ':') expected = path + expected;
        // The path without the file name keeps its trailing slash, so it replaces all four
        // characters of DIR/.
        if (const size_t at = expected.find("DIR/"); at != std::string::npos)
            expected.replace(at, 4, path.substr(0, path.size() - std::string(c.name).size()));
        EXPECT_EQ(feed::read_recording(path, map, rec), expected) << c.name;
        // A refused file leaves the caller's recording as it was.
        EXPECT_EQ(rec.file, "untouched") << c.name;
    }
    FeedMap map = map_of(map_text);
    Recording rec;
    EXPECT_EQ(feed::read_recording("/nonexistent.csv", map, rec),
              "/nonexistent.csv: cannot read: No such file or directory");
    // A directory exists and so is not reported as missing; it gets a message of its own.
    EXPECT_EQ(feed::read_recording("/tmp", map, rec), "/tmp: cannot read: not a plain file");
}

TEST(Recording, HeaderlessFileTakesTheMapsColumnsOrPositions)
{
    test::ScratchFolder dir("feed-test");
    // The first line is all numbers, so it must count as a sample and not be swallowed as a
    // header.
    const std::string path = dir.write("live.csv", "0,100,5\n0.5,101,6\n");
    {
        // The columns line supplies the names the file lacks: vs is the third, so its index is 2.
        FeedMap map = map_of("columns t,ias,vs\ntime t\nvs 65\n");
        Recording rec;
        ASSERT_EQ(feed::read_recording(path, map, rec), "");
        EXPECT_FALSE(rec.has_header);
        EXPECT_EQ(rec.rows(), 2u);
        EXPECT_EQ(rec.row(1)[2], 6.0);
        EXPECT_EQ(map.rows[0].index, 2);
    }
    {
        // With no names at all a map can still use positions: column 3 is index 2, which holds 5
        // in the first row.
        FeedMap map = map_of("3 65\n");
        Recording rec;
        ASSERT_EQ(feed::read_recording(path, map, rec), "");
        EXPECT_EQ(rec.row(0)[map.rows[0].index], 5.0);
    }
    {
        // The map names two columns but the lines hold three values. The message gives both
        // places, since either the file or the columns line may be the wrong one.
        FeedMap map = map_of("columns t,ias\nias 61\n");
        Recording rec;
        EXPECT_EQ(feed::read_recording(path, map, rec),
                  path + ":1: 3 values, the columns line of m.map (line 1) names 2");
    }
}

TEST(Player, TheRecordingsRateGivesOneLinePerCycle)
{
    test::ScratchFolder dir("feed-test");
    // The recorded flight's clock: stalled at 0 for a while, then steps of
    // 0.05 and 0.075 s averaging 1/18.
    std::ostringstream s;
    s << "t,n\n";
    int n = 0;
    for (int i = 0; i < 10; ++i) s << 0 << "," << n++ << "\n";
    double t = 0;
    // Nine steps take 7 * 0.05 + 2 * 0.075 = 0.5 s, which is 18 lines a second; the ninety steps
    // last 5 s.
    for (int i = 0; i < 90; ++i) {
        t += (i % 9 < 7) ? 0.05 : 0.075;
        s << t << "," << n++ << "\n";
    }
    const std::string path = dir.write("jitter.csv", s.str());
    FeedMap map = map_of("time t\nn 1\n");
    Recording rec;
    ASSERT_EQ(feed::read_recording(path, map, rec), "");
    // The ten stalled lines must not count towards the rate: 99 steps over 5 s would give 19.8,
    // well outside the tolerance.
    EXPECT_NEAR(feed::recording_rate(rec, map.time_index), 18.0, 0.01);

    feed::Player player;
    ASSERT_EQ(feed::start_player(player, rec, map, kNone, kNone), "");
    // At the host's own rate lines are played one for one and the time column does not choose
    // them, so the stalled lines are played too, each for a cycle.
    EXPECT_TRUE(player.per_line);
    EXPECT_EQ(feed::player_cycles(player), 100u);
    const std::vector<double> all = played(player, 1);
    ASSERT_EQ(all.size(), 100u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], static_cast<double>(i));

    // from/to by the time column: 1.0 s is after the 18th step.
    ASSERT_EQ(feed::start_player(player, rec, map, 1.0, 2.0), "");
    const std::vector<double> part = played(player, 1);
    // Needed before front and back, which must not be called on an empty vector.
    ASSERT_FALSE(part.empty());
    EXPECT_GE(rec.row(static_cast<size_t>(part.front()))[0], 1.0);
    // The line before the first one played is earlier than from, so no line inside the range was
    // left out at its start.
    EXPECT_LT(rec.row(static_cast<size_t>(part.front()) - 1)[0], 1.0);
    EXPECT_LE(rec.row(static_cast<size_t>(part.back()))[0], 2.0);
    EXPECT_EQ(part.size(), feed::player_cycles(player));
    // As n rises by one a line, last minus first plus one equals the count only if no line was
    // skipped or repeated.
    EXPECT_EQ(part.size(), static_cast<size_t>(part.back() - part.front() + 1));
}

TEST(Player, OtherRatesAreResampledByTime)
{
    test::ScratchFolder dir("feed-test");
    struct Case { double rate; int samples; std::vector<double> first; size_t cycles; };
    const Case cases[] = {
        // 9 lines a second: each line held for two cycles.
        {9.0,  19, {0, 0, 1, 1, 2, 2, 3}, 37},
        // 36 a second: every other line.
        {36.0, 73, {0, 2, 4, 6, 8, 10},   37},
        // 10 a second: the last line at or before each cycle's time.
        {10.0, 21, {0, 0, 1, 1, 2, 2, 3, 3, 4, 5, 5}, 37},
    };
    for (const Case& c : cases) {
        const std::string path = dir.write("r.csv", recording_text(c.samples, c.rate));
        FeedMap map = map_of("time t\nn 1\nhdg 81 wrap360\n");
        Recording rec;
        ASSERT_EQ(feed::read_recording(path, map, rec), "");
        feed::Player player;
        ASSERT_EQ(feed::start_player(player, rec, map, kNone, kNone), "");
        EXPECT_FALSE(player.per_line) << c.rate;
        EXPECT_EQ(feed::player_cycles(player), c.cycles) << c.rate;
        const std::vector<double> values = played(player, 1);
        ASSERT_EQ(values.size(), c.cycles) << c.rate;
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(values[i], c.first[i]) << c.rate << " cycle " << i;
        // The last cycle falls on the last sample's time, so the end of the recording is reached
        // and not cut off.
        EXPECT_EQ(values.back(), static_cast<double>(c.samples - 1)) << c.rate;
    }
}

TEST(Player, RangesOutsideTheRecordingAreRefused)
{
    test::ScratchFolder dir("feed-test");
    // Nineteen samples at 18 a second run from 0 to 1 s, the last time quoted in the first error.
    const std::string path = dir.write("r.csv", recording_text(19, 18.0));
    FeedMap map = map_of("time t\nn 1\n");
    Recording rec;
    ASSERT_EQ(feed::read_recording(path, map, rec), "");
    feed::Player player;
    EXPECT_EQ(feed::start_player(player, rec, map, 5.0, kNone), path + ": from 5 is past the last sample (1)");
    EXPECT_EQ(feed::start_player(player, rec, map, 0.5, 0.2), path + ": to 0.2 is before from 0.5");
    // Both ends lie inside the recording, but between the samples at 0.5 and 0.5556 s, so the
    // range is empty.
    EXPECT_EQ(feed::start_player(player, rec, map, 0.51, 0.52), path + ": no samples from 0.51 to 0.52");

    // Without a time column a range in seconds has no meaning, so it is refused and the message
    // names the map, where the line has to be added. With both ends open the same map plays all
    // lines.
    FeedMap untimed = map_of("n 1\n");
    ASSERT_EQ(feed::read_recording(path, untimed, rec), "");
    EXPECT_EQ(feed::start_player(player, rec, untimed, 1.0, kNone),
              "m.map: from and to need a time column: add a line `time COLUMN`");
    ASSERT_EQ(feed::start_player(player, rec, untimed, kNone, kNone), "");
    EXPECT_EQ(played(player, 1).size(), 19u);
}

TEST(Player, RowAtATimeIsTheLastAtOrBeforeIt)
{
    test::ScratchFolder dir("feed-test");
    const std::string path = dir.write("r.csv", recording_text(10, 2.0));   // t = 0, 0.5, ... 4.5
    FeedMap map = map_of("time t\nn 1\n");
    Recording rec;
    ASSERT_EQ(feed::read_recording(path, map, rec), "");
    // A time before the first sample gives the first row, and one past the end gives the last, so
    // the result is a valid row for any of these times.
    EXPECT_EQ(feed::row_at(rec, map, -1.0), 0u);
    EXPECT_EQ(feed::row_at(rec, map, 0.0), 0u);
    // 0.99 is nearer to row 2 at 1.0 s, but that sample is still to come, so row 1 at 0.5 s holds.
    EXPECT_EQ(feed::row_at(rec, map, 0.99), 1u);
    EXPECT_EQ(feed::row_at(rec, map, 1.0), 2u);
    EXPECT_EQ(feed::row_at(rec, map, 99.0), 9u);
}

}  // namespace
