// Feeds through the panelhost program: the `feed` script command (and
// `cycle` after it), `render --feed --at`, `film`, and what bad feeds get.
#include "tests/film/decode.h"
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

// The directory macros have to expand to string literals, since each is joined to its file name by
// literal concatenation.
const std::string kRecording = RECORDINGS_DIR "/keflavik-c172.csv";
const std::string kMap = PANELS_DIR "/keflavik-c172.map";
const std::string kPanel = PANELS_DIR "/default.panel";

// The process id in the shared memory prefix keeps test programs running side by side apart. HOME
// points into the scratch folder, so what a run writes under it goes when the folder does.
std::vector<std::pair<std::string, std::optional<std::string>>> environment(const test::ScratchFolder& dir)
{
    return {{"PANEL_MODULES", PANEL_MODULES_DIR},
            {"PANEL_SHM_PREFIX", "feeds-commands-" + std::to_string(getpid()) + "-"},
            {"HOME", dir.path()}};
}

// The recorded line at or before time T, by column name.
std::map<std::string, double> recorded_at(double t)
{
    // The scan stops at the first line later than t, so it relies on the time being the first
    // column and on lines in ascending time. When t lies before the first line, nothing is chosen,
    // the map comes back empty, and a caller's row.at() throws.
    std::ifstream in(kRecording);
    std::string header, line, chosen;
    std::getline(in, header);
    while (std::getline(in, line)) {
        if (std::stod(line.substr(0, line.find(','))) > t) break;
        chosen = line;
    }
    std::map<std::string, double> row;
    std::stringstream names(header), values(chosen);
    // Names and values are read in step and the loop ends with the shorter of the two. std::stod
    // throws on a cell that does not begin with a number, so this suits recordings whose columns
    // are all numeric.
    for (std::string n, v; std::getline(names, n, ',') && std::getline(values, v, ',');) row[n] = std::stod(v);
    return row;
}

// Two dumps from one run separate the two claims: the first holds the state as the feed leaves it,
// the second the state five unfed cycles later. Both are compared with the same recorded line.
TEST(FeedCommand, PlaysTheRecordingThenCyclesRunOn)
{
    test::ScratchFolder dir("feed-commands");
    // The dumps have relative names and the program runs in the scratch folder, which is where the
    // test reads them back.
    const std::string script = dir.write("flight.scn",
        "panel " + kPanel + "\n"
        "feed " + kRecording + " map " + kMap + " from 100 to 101\n"
        "dump after-feed.json\n"
        "cycle 5\n"
        "dump after-cycles.json\n");
    const test::Run run = test::panelhost({"run", script}, dir.path(), environment(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << "every token of the map is read: " << run.err;
    const auto fed = nlohmann::json::parse(test::read_file(dir.path() + "/after-feed.json"));
    const auto later = nlohmann::json::parse(test::read_file(dir.path() + "/after-cycles.json"));
    // One cycle a recorded line from 100 to 101 s: 18 or 19 of them.
    const uint64_t fed_cycles = fed["cycle"].get<uint64_t>();
    // The bounds leave one cycle of slack on either side of the expected 18 or 19. The count after
    // `cycle 5` is then checked exactly, against the number actually fed.
    EXPECT_GE(fed_cycles, 17u);
    EXPECT_LE(fed_cycles, 20u);
    EXPECT_EQ(later["cycle"].get<uint64_t>(), fed_cycles + 5);
    // The variables are the last line's, and stay so while nothing feeds them.
    const auto row = recorded_at(101.0);
    // Variables are keyed by token number written as text. Tokens 61 and 74 must equal the
    // recorded cells to within a few units in the last place, so a dump that rounded its numbers
    // would fail here.
    for (const auto* state : {&fed, &later}) {
        EXPECT_DOUBLE_EQ((*state)["vars"]["61"].get<double>(), row.at("ias_kt"));
        EXPECT_DOUBLE_EQ((*state)["vars"]["74"].get<double>(), row.at("indicated_alt_ft"));
        EXPECT_DOUBLE_EQ((*state)["vars"]["566"].get<double>(), 1.0) << "the map's set line";
    }
}

// Each case puts one feed line into the same small script and looks for its message anywhere in
// the error output. Status 2 marks a refusal; the case with status 0 gets a warning and still
// runs.
TEST(FeedCommand, BadFeedsAreRefusedBeforeAnythingRuns)
{
    test::ScratchFolder dir("feed-commands");
    const std::string words = dir.write("words.csv", "sim_time_s,ias_kt\n0,100\n0.05,fast\n");
    const std::string lacking = dir.write("lacking.csv", "sim_time_s,ias_kt\n0,100\n");
    // This map names just the two columns the small feeds have, so the word in place of a number
    // is the one thing wrong in its case. The full map asks for columns they lack.
    const std::string short_map = dir.write("ias.map", "time sim_time_s\nias_kt 61\n");
    const std::string unknown_token_map = dir.write("unread.map", "time sim_time_s\nias_kt 61\nias_kt 9999\n");
    struct Case { std::string line; std::string message; int status; };
    // In the third case substr drops the four characters of ".csv", so the expected name is
    // lacking.map beside the feed, a file this test never writes. The case with status 0 has to
    // stay last: it writes s.json, and that file would still be there for the absence check of a
    // refused case after it.
    const Case cases[] = {
        {"feed " + words + " map " + short_map, words + ":3: column 2 (ias_kt): \"fast\" is not a number", 2},
        {"feed " + lacking + " map " + kMap, kMap + ":", 2},   // the first map line naming a missing column
        {"feed " + lacking, lacking.substr(0, lacking.size() - 4) + ".map: cannot read: No such file or directory (the map beside the feed, when none is given)", 2},
        {"feed udp:5500 map " + kMap, "a script plays recorded feeds only (a live feed never ends)", 2},
        {"feed " + kRecording + " map " + kMap + " from 400", kRecording + ": from 400 is past the last sample", 2},
        {"feed " + kRecording + " map " + kMap + " at 4", "\"at\": expected map, from or to", 2},
        {"feed " + lacking + " map " + unknown_token_map, unknown_token_map + ":3: warning: no placed gauge reads token 9999", 0},
    };
    for (const Case& c : cases) {
        const std::string script = dir.write("s.scn", "panel " + kPanel + "\nvar 61 42\n" + c.line + "\ndump s.json\n");
        const test::Run run = test::panelhost({"run", script}, dir.path(), environment(dir));
        EXPECT_EQ(run.status, c.status) << c.line << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.line << "\n" << run.err;
        if (c.status == 2) {
            EXPECT_NE(run.err.find(script + ":3: "), std::string::npos) << run.err;
            EXPECT_FALSE(test::file_exists(dir.path() + "/s.json")) << "the script ran: " << c.line;
        }
    }
}

// One good picture, then two refusals: a time that is not a number, and a time given without a
// feed to take it from.
TEST(RenderFeed, ThePanelAtATimeOfTheFlight)
{
    test::ScratchFolder dir("feed-commands");
    const test::Run run = test::panelhost({"render", kPanel, "--feed", kRecording, "--map", kMap, "--at", "150",
                                           "-o", "at150.png"},
                                          dir.path(), environment(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string png = test::read_file(dir.path() + "/at150.png");
    // This has to be an ASSERT before the signature check, because substr(1, 3) throws on an empty
    // string. A PNG begins with one non-text byte, so its letters stand at positions 1 to 3.
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");

    const test::Run bad = test::panelhost({"render", kPanel, "--feed", kRecording, "--map", kMap, "--at", "soon",
                                           "-o", "x.png"},
                                          dir.path(), environment(dir));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--at \"soon\" is not a time in seconds"), std::string::npos) << bad.err;
    const test::Run no_feed = test::panelhost({"render", kPanel, "--at", "150", "-o", "x.png"}, dir.path(),
                                              environment(dir));
    EXPECT_EQ(no_feed.status, 2);
    EXPECT_NE(no_feed.err.find("--at needs --feed"), std::string::npos) << no_feed.err;
}

// The film is decoded again to check codec, size, frame count and rate, rather than trusting the
// program's own report. The two refused commands after it must also leave no output file behind.
TEST(FilmCommand, AFilmOfTwoSecondsOfFlight)
{
    test::ScratchFolder dir("feed-commands");
    const test::Run run = test::panelhost({"film", kPanel, "--feed", kRecording, "--map", kMap, "--from", "150",
                                           "--to", "152", "--fps", "9", "-o", "flight.webm"},
                                          dir.path(), environment(dir));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("flight.webm: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("film: ["), std::string::npos) << "a progress bar off a terminal: " << run.err;
    const filmtest::Decoded film = filmtest::decode(dir.path() + "/flight.webm");
    EXPECT_EQ(film.codec, "vp9");
    EXPECT_EQ(film.width, 1300);
    EXPECT_EQ(film.height, 720);
    // Two seconds at 9 frames a second: the 36 or 37 cycles of the stretch, every other one.
    EXPECT_GE(film.frames, 18);
    // Taking every other cycle from the first on, 36 cycles give 18 frames and 37 give 19.
    EXPECT_LE(film.frames, 19);
    EXPECT_NEAR(film.fps, 9.0, 0.01);

    const test::Run bad = test::panelhost({"film", kPanel, "--feed", kRecording, "--map", kMap, "--from", "999",
                                           "-o", "late.webm"},
                                          dir.path(), environment(dir));
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find(kRecording + ": from 999 is past the last sample"), std::string::npos) << bad.err;
    EXPECT_FALSE(test::file_exists(dir.path() + "/late.webm"));

    // The stretch is left out here and the feed and map are good, so the refusal rests on the
    // output name alone.
    const test::Run mp4 = test::panelhost({"film", kPanel, "--feed", kRecording, "--map", kMap, "-o", "flight.mp4"},
                                          dir.path(), environment(dir));
    EXPECT_EQ(mp4.status, 2);
    EXPECT_NE(mp4.err.find("flight.mp4: a film is written as WebM (VP9 video); name it FILE.webm"), std::string::npos)
        << mp4.err;
    EXPECT_FALSE(test::file_exists(dir.path() + "/flight.mp4"));
}

// Pixels of two RGB pictures of one size whose colours differ by more than
// a lossy film's noise in some channel: where the two show different things.
int differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // A size mismatch is reported without stopping, so the loop bounds itself by the shorter
    // buffer and never reads past either. Writing i + 2 on the left avoids a subtraction that
    // would wrap round for an empty buffer.
    EXPECT_EQ(a.size(), b.size());
    int n = 0;
    for (size_t i = 0; i + 2 < std::min(a.size(), b.size()); i += 3)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 64) {
                // A pixel counts once however many of its channels differ, hence the break.
                // Channel values of 200 and 130 differ by 70 and count; 200 and 140 differ by 60
                // and do not.
                ++n;
                break;
            }
    return n;
}

// The film's first frame is the panel at FROM and its last at TO, as
// `render --at` draws them, and not the panel two seconds before (the
// needles moved in between; the film plays those seconds unfilmed).
TEST(FilmCommand, ItsFramesAreThePanelAtTheirTimes)
{
    test::ScratchFolder dir("feed-commands");
    const test::Run film = test::panelhost({"film", kPanel, "--feed", kRecording, "--map", kMap, "--from", "170",
                                            "--to", "172", "-o", "f.webm"},
                                           dir.path(), environment(dir));
    ASSERT_EQ(film.status, 0) << film.err;
    const filmtest::Decoded frames = filmtest::decode(dir.path() + "/f.webm");
    std::map<int, std::vector<uint8_t>> at;
    // The picture at 170 serves twice: as the first frame's own time, and as the time two seconds
    // before the last frame.
    for (const int t : {168, 170, 172}) {
        const std::string png = "at" + std::to_string(t) + ".png";
        const test::Run r = test::panelhost({"render", kPanel, "--feed", kRecording, "--map", kMap, "--at",
                                             std::to_string(t), "-o", png},
                                            dir.path(), environment(dir));
        ASSERT_EQ(r.status, 0) << r.err;
        // The stills go through the same decoder as the film, so both sides are compared in one
        // pixel layout. The size check after it makes sure that pixels at equal offsets
        // correspond.
        at[t] = filmtest::decode(dir.path() + "/" + png).first;
        ASSERT_EQ(at[t].size(), frames.first.size()) << png;
    }
    const int first_own = differing_pixels(frames.first, at[170]), first_before = differing_pixels(frames.first, at[168]);
    const int last_own = differing_pixels(frames.last, at[172]), last_before = differing_pixels(frames.last, at[170]);
    // Of 936,000 pixels, about a hundred differ from the picture of the own
    // time (the film is lossy) and over ten thousand from two seconds before.
    EXPECT_LT(first_own, 1000) << "the first frame is the panel at 170 s";
    // The ratio guards against a panel that hardly moves: if nothing changed in two seconds both
    // counts would be small and the absolute bound alone would pass. With 100 differing pixels
    // against the own time, more than 1000 are needed against the earlier one.
    EXPECT_LT(first_own * 10, first_before) << first_own << " against " << first_before;
    EXPECT_LT(last_own, 1000) << "the last frame is the panel at 172 s";
    EXPECT_LT(last_own * 10, last_before) << last_own << " against " << last_before;
}

// What panelhost ARGS writes on a terminal (a pseudo-terminal here), run
// in folder CWD, and its exit status; at most 60 s.
std::pair<int, std::string> panelhost_on_terminal(const std::vector<std::string>& args, const std::string& cwd)
{
    std::vector<std::string> words = {PANELHOST_PATH};
    words.insert(words.end(), args.begin(), args.end());
    // putenv keeps the pointer it is given and does not copy, so these strings must live until
    // execv. They are built before the fork and the child never leaves this function.
    const std::string prefix = "PANEL_SHM_PREFIX=feeds-terminal-" + std::to_string(getpid()) + "-";
    const std::string modules = std::string("PANEL_MODULES=") + PANEL_MODULES_DIR;
    int terminal = -1;
    // forkpty makes the new terminal the child's standard input, output and error, so the text
    // collected below holds both output streams in the order they were written.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // _exit ends the child without running the exit handlers or flushing the stream buffers it
        // inherited from the test program.
        if (::chdir(cwd.c_str()) != 0) _exit(127);
        ::putenv(const_cast<char*>(prefix.c_str()));
        ::putenv(const_cast<char*>(modules.c_str()));
        // The array points into `words`, which must not change from here on, and execv needs the
        // null pointer at its end.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached when execv fails; the caller then sees status 127.
        _exit(127);
    }
    if (child < 0) return {-1, "forkpty failed"};
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{terminal, POLLIN, 0};
        // A killed child has not exited normally, so running out of time is returned as status -1
        // along with the text read so far.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(child, SIGKILL);
            break;
        }
        // The wait is cut to 200 ms so that the deadline is looked at even when the child writes
        // nothing. A timeout and an interrupted poll both just go round again.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        // On Linux, reading a terminal whose other side is closed fails with an error instead of
        // returning 0, so both count as the end.
        if (n <= 0) break;   // the child has closed the terminal
        text.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(terminal);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

// On a terminal the film shows its progress once a second of flight and
// ends at 100 percent, also for a stretch of a part of a second; elsewhere
// (a log, the test above) no bar is written.
TEST(FilmCommand, AProgressBarOnATerminal)
{
    test::ScratchFolder dir("feed-commands");
    const auto [status, text] = panelhost_on_terminal(
        {"film", kPanel, "--feed", kRecording, "--map", kMap, "--from", "150", "--to", "152.5", "--fps", "6", "-o",
         "bar.webm"},
        dir.path());
    ASSERT_EQ(status, 0) << text;
    // The groups are the filled cells, the empty cells, the percentage, the seconds done and the
    // seconds in all.
    const std::regex bar(R"(film: \[(#*)(\.*)\] +(\d+)%  +([\d.]+) of ([\d.]+) s)");
    std::vector<int> percents;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), bar); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        EXPECT_EQ(m[1].length() + m[2].length(), 40) << m[0];
        percents.push_back(std::stoi(m[3]));
        // The tolerance is about the distance between two recorded lines, which at some 18 a
        // second is 0.056 s.
        EXPECT_NEAR(std::stod(m[5]), 2.5, 0.06) << m[0];
    }
    // A stretch of 2.5 s gives bars after the first and second seconds and one at the end. The
    // ASSERT also protects the indexing that follows.
    ASSERT_EQ(percents.size(), 3u) << "a bar each second, and the end:\n" << text;
    EXPECT_LT(percents[0], percents[1]);
    EXPECT_EQ(percents.back(), 100);
    // 2.5 s at 6 frames a second make 15 frames.
    EXPECT_NE(text.find("bar.webm: 15 frames"), std::string::npos) << text;
}

}  // namespace
