// The systems server's life as the trace file records it: module load and
// unload, install, initialise, the accumulator line, kill, threads; and what
// a module reload does to the block.
#include "tests/systems/host_fixture.h"

#include "platform/text_file.h"

#include <sys/stat.h>


namespace {

using systest::HostTest;
using Lines = std::vector<std::string>;

// Drives the module through load, install, draw cycles, kill and unload by way of the host
// fixture, and judges it by the trace lines it leaves behind. The tests compare trace(), the lines
// without their time prefix, or trace_text(), the raw file. Loading writes the attach line and
// starts the file over, so an old file or a replaced text file service has to be in place before
// it. The last tests make writing fail and show what is lost: trace lines, but not the values
// computed in the block.
class ServerLife : public HostTest {};

// The sizes must agree as well as the pattern, so a line with text before or after the 31 expected
// characters does not pass.
bool is_attach_line(const std::string& line)
{
    const std::string pattern = "PROCESS Attach. Addr=0xFFFFFFFF";
    return line.size() == pattern.size() && systest::matches(line, pattern);
}

TEST_F(ServerLife, TraceOfLoadInstallDrawsKillAndUnload)
{
    {
        // The inner scope closes the stream, so the old text is in the file before the load has to
        // discard it.
        std::ofstream old(trace_path());
        old << "left over from an earlier run\n";
    }
    load("hubserv");
    place_server();
    cycle(100);
    remove("hub");
    place_server();   // a second install: no second accumulator line
    cycle(3);
    remove("hub");
    unload("hubserv");

    const Lines lines = trace();
    // One attach line, four for the first install, three for the second and one detach. Being an
    // assertion, it also keeps lines[0] and begin() + 1 off an empty list.
    ASSERT_EQ(lines.size(), 9u) << trace_text();
    EXPECT_TRUE(is_attach_line(lines[0])) << lines[0];
    const Lines rest(lines.begin() + 1, lines.end());
    const Lines expected = {
        "HUBSERV: Install", "HUBSERV: Init", "HUBSERV: HubservAccum=0 (0x00000000)", "HUBSERV: Kill",
        "HUBSERV: Install", "HUBSERV: Init", "HUBSERV: Kill",
        "PROCESS Detach",
    };
    EXPECT_EQ(rest, expected);
}

TEST_F(ServerLife, TheTimePrefixIsTheLocalTimeOfDay)
{
    systest::FakeClock::time = {9, 5, 7, 42};
    load("hubserv");
    // Moving the clock between load and install shows that a line carries the time of its own
    // writing.
    systest::FakeClock::time = {23, 59, 59, 999};
    place_server();
    const std::string text = trace_text();
    EXPECT_EQ(text.substr(0, 13), "09:05:07:042 ");
    EXPECT_NE(text.find("\n23:59:59:999 HUBSERV: Install\n"), std::string::npos) << text;
}

TEST_F(ServerLife, TheAccumulatorLineComesOnceAtTheSecondDraw)
{
    struct Case { int cycles; int lines; };
    const Case cases[] = {
        /* cycles  accumulator lines */
        {  1,      0},
        {  2,      1},
        {100,      1},
    };
    for (const Case& c : cases) {
        load("hubserv");
        place_server();
        cycle(static_cast<uint64_t>(c.cycles));
        // The next round's load starts the trace file anew, so each count covers one round.
        unload("hubserv");
        int found = 0;
        for (const std::string& line : trace()) found += line.rfind("HUBSERV: HubservAccum=", 0) == 0;
        EXPECT_EQ(found, c.lines) << c.cycles << " cycles";
    }
}

TEST_F(ServerLife, ThreadNotificationsCountUpAndDown)
{
    ASSERT_EQ(panel::start_notifying_thread(), "");   // running before the module loads
    load("hubserv");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(panel::start_notifying_thread(), "");
    ASSERT_EQ(panel::stop_notifying_thread(), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(panel::stop_notifying_thread(), "");
    EXPECT_NE(panel::stop_notifying_thread(), "");      // none left
    unload("hubserv");
    ASSERT_EQ(panel::start_notifying_thread(), "");    // after unload: not heard
    ASSERT_EQ(panel::stop_notifying_thread(), "");

    Lines lines = trace();
    ASSERT_EQ(lines.size(), 9u) << trace_text();
    const Lines threads(lines.begin() + 1, lines.end() - 1);
    // Attach counts up and then prints, detach prints and then counts down: 1, 2, 3 going up, then
    // 3, 2, 1, 0.
    const Lines expected = {
        "THREAD Attach (#1)", "THREAD Attach (#2)", "THREAD Attach (#3)",
        "THREAD Detach (#3)",                         // leaves 2
        "THREAD Detach (#2)", "THREAD Detach (#1)",
        "THREAD Detach (#0)",                         // the thread from before the load: -1
    };
    EXPECT_EQ(threads, expected);
    EXPECT_EQ(lines.back(), "PROCESS Detach");
}

TEST_F(ServerLife, AReloadClearsTheWholeBlockEvenWhileAClientHoldsIt)
{
    load("hubserv");
    place_server();
    place_horizon();
    var(304, 30);
    cycle(2);
    EXPECT_EQ(systems_block()["HubservAccum"], 160);
    EXPECT_EQ(systems_block()["fuel_weight_1"], 198);
    remove("hub");
    unload("hubserv");
    // The client keeps the block alive across the server's reload.
    ASSERT_FALSE(systems_block().is_null());
    EXPECT_EQ(systems_block()["HubservAccum"], 160);
    load("hubserv");
    // A named copy, because items() refers into the object and the loop needs it alive to the end.
    const panel::Json cleared = systems_block();
    for (const auto& [name, value] : cleared.items())
        EXPECT_TRUE(value == 0 || value == "") << name << " = " << value;
    // And a fresh trace file.
    const Lines lines = trace();
    ASSERT_EQ(lines.size(), 1u) << trace_text();
    EXPECT_TRUE(is_attach_line(lines[0]));
}

// A text file service that cannot open the file for its first line only.
int write_calls = 0;
int first_open_fails(const char* name, const char* line, int truncate)
{
    // The counter moves on even when the call fails, so just the first call returns 0 and writes
    // nothing.
    if (write_calls++ == 0) return 0;
    return platform_text_file_builtin.write_line(name, line, truncate);
}
const PlatformTextFile kFirstOpenFails = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, first_open_fails};

TEST_F(ServerLife, AFirstLineThatCannotBeWrittenIsLostAndLaterLinesAppend)
{
    {
        std::ofstream old(trace_path());
        old << "earlier line\n";
    }
    // The counter outlives a test, so it is reset before the load makes the first write.
    write_calls = 0;
    panel_platform_overrides.text_file = &kFirstOpenFails;
    load("hubserv");
    place_server();
    const std::string text = trace_text();
    // The request to truncate went with the failed first write and is not repeated, so the old
    // text stays in front.
    EXPECT_EQ(text.rfind("earlier line\n", 0), 0u) << text;
    EXPECT_EQ(text.find("PROCESS Attach"), std::string::npos) << text;
    EXPECT_NE(text.find("HUBSERV: Install"), std::string::npos) << text;
}

TEST_F(ServerLife, ATraceFileThatNeverOpensChangesNothingElse)
{
    // A directory cannot be opened for writing, so no trace line gets out in this test.
    ASSERT_EQ(mkdir("KeloV60.Trc", 0700), 0);   // a directory in its place
    load("hubserv");
    place_server();
    var(304, 30);
    cycle(3);
    EXPECT_EQ(systems_block()["fuel_weight_1"], 198);
    remove("hub");
    unload("hubserv");
}

}  // namespace
