// The systems script commands through the real panelhost program: where the
// trace file goes, malformed lines refused before anything runs, failures
// while running reported with their line, and the JSON fields they show.
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Scripts : public ::testing::Test {
protected:
    struct Run {
        int         status = -1;
        std::string out, err;
    };

    // Starts `panelhost run NAME` in the scratch folder, NAME holding
    // `script`, its output going to NAME.out and NAME.err; its process id.
    pid_t start(const std::string& script, const std::string& name = "script.scn")
    {
        scratch_.write(name, script);
        const std::string out_path = scratch_.file(name + ".out"), err_path = scratch_.file(name + ".err");
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(scratch_.path().c_str()) != 0) _exit(126);
            setenv("PANEL_SHM_PREFIX", prefix_.c_str(), 1);
            execl(PANELHOST, PANELHOST, "run", name.c_str(), "--modules", PANEL_MODULES_DIR, nullptr);
            _exit(127);
        }
        return pid;
    }

    // Waits for the host started as `pid` on NAME; its exit status and output.
    Run finish(pid_t pid, const std::string& name = "script.scn")
    {
        int status = 0;
        waitpid(pid, &status, 0);
        Run r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_text(scratch_.file(name + ".out"));
        r.err = read_text(scratch_.file(name + ".err"));
        return r;
    }

    // Runs `panelhost run script.scn` in the scratch folder.
    Run run(const std::string& script) { return finish(start(script)); }

    // What a host stopped by a signal left under this test's prefix.
    ~Scripts() override
    {
        std::error_code ignored;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ignored))
            if (e.path().filename().string().rfind(prefix_, 0) == 0) std::filesystem::remove(e.path(), ignored);
    }

    static int next_test() { static int n = 0; return ++n; }

    const test::ScratchFolder scratch_{"systems-script"};
    const std::string         prefix_ = "systest-" + std::to_string(getpid()) + "-s" + std::to_string(next_test()) + "-";
};

TEST_F(Scripts, MalformedLinesAreRefusedBeforeAnythingRuns)
{
    struct Case { const char* line; const char* message; };
    const Case cases[] = {
        /* line                            part of the message */
        {"block no_such_field 1",          "\"no_such_field\" is no field of the SystemsBlock"},
        {"block balance_watch_1 256",      "balance_watch_1 takes a whole number from 0 to 255"},
        {"block timed_flag 2147483648",    "timed_flag takes a 32-bit integer"},
        {"block HubservAccum -1",          "HubservAccum takes a whole number from 0 to 4294967295"},
        {"block fuel_capacity_1 lots",     "fuel_capacity_1 takes a number"},
        {"block preset_text 12345",        "preset_text holds at most 4 characters"},
        {"block timed_flag",               "usage: block FIELD VALUE"},
        {"gps",                            "usage: gps start"},
        {"gps start steering",             "usage: gps start"},
        {"gps start steering x",           "steering value \"x\" is not a 32-bit integer"},
        {"gps steering",                   "usage: gps start"},
        {"gps halt",                       "usage: gps start"},
        {"thread begin",                   "expected \"start\" or \"stop\""},
        {"thread",                         "usage: thread start|stop"},
        {"chdir",                          "usage: chdir DIR"},
        {"wait -1",                        "not a whole number of milliseconds"},
        {"wait 600001",                    "not a whole number of milliseconds"},
        {"wait 1 2",                       "usage: wait MS"},
    };
    for (const Case& c : cases) {
        // The chdir on line 1 would run first if anything ran.
        const Run r = run(std::string("chdir elsewhere\n") + c.line + "\n");
        EXPECT_EQ(r.status, 2) << c.line;
        EXPECT_NE(r.err.find("script.scn:2: "), std::string::npos) << c.line << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
        EXPECT_EQ(r.err.find("elsewhere"), std::string::npos) << c.line << ": " << r.err;
    }
}

TEST_F(Scripts, FailuresWhileRunningAreReportedAndTheRestRuns)
{
    const Run r = run(
        "gps steering 1\n"          // 1: no stand-in runs
        "block timed_flag 1\n"      // 2: no block exists
        "thread stop\n"             // 3: no thread
        "chdir no/such/dir\n"       // 4
        "gps stop\n"                // 5
        "gps start steering 2\n"
        "gps start\n"               // 7: runs already
        "load hubserv\n"
        "block repeat_request 9\n"
        "dump\n");
    EXPECT_EQ(r.status, 1) << r.err;
    for (const char* where : {"script.scn:1: ", "script.scn:2: ", "script.scn:3: ", "script.scn:4: ",
                              "script.scn:5: ", "script.scn:7: "})
        EXPECT_NE(r.err.find(where), std::string::npos) << where << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot change to directory \"no/such/dir\""), std::string::npos) << r.err;
    const json state = json::parse(r.out, nullptr, false);
    ASSERT_FALSE(state.is_discarded()) << r.out;
    EXPECT_EQ(state["gps"], (json{{"running", true}, {"steering_flag", 2}, {"power_off_flag", 0}}));
    EXPECT_EQ(state["systems_block"]["repeat_request"], 9);
    EXPECT_EQ(state["systems_block"]["preset_text"], "");
    EXPECT_EQ(state["systems_block"].size(), 45u);
}

TEST_F(Scripts, ChdirPutsTheTraceFileThereAndWaitLetsTimePass)
{
    std::filesystem::create_directory(scratch_.file("logs"));
    const auto start = std::chrono::steady_clock::now();
    const Run r = run("chdir logs\nload hubserv\nwait 300\nunload hubserv\n");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(elapsed, std::chrono::milliseconds(300));
    const std::string trace = read_text(scratch_.file("logs/KeloV60.Trc"));
    EXPECT_NE(trace.find("PROCESS Attach"), std::string::npos) << trace;
    EXPECT_NE(trace.find("PROCESS Detach"), std::string::npos) << trace;
    EXPECT_FALSE(std::filesystem::exists(scratch_.file("KeloV60.Trc")));
}

TEST_F(Scripts, AThreadStartedByTheScriptIsHeardByTheServer)
{
    const Run r = run("load hubserv\nthread start\nthread start\nthread stop\nthread stop\n");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = read_text(scratch_.file("KeloV60.Trc"));
    for (const char* line : {"THREAD Attach (#1)", "THREAD Attach (#2)", "THREAD Detach (#2)", "THREAD Detach (#1)"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

// Two hosts run by one user under one prefix share the server's block: the
// one that loads its server second says so, naming the first; alone, a
// host says nothing of it.
TEST_F(Scripts, ASecondHostUnderTheSamePrefixSaysSoAtLoad)
{
    std::filesystem::create_directory(scratch_.file("first"));
    std::filesystem::create_directory(scratch_.file("second"));
    const std::string second = "chdir second\nload hubserv\nunload hubserv\n";
    const std::string shared = "second.scn:2: warning: shared block \"KeloV600\" is held by process ";

    const Run alone = finish(start(second, "second.scn"), "second.scn");
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.err.find("is held by process"), std::string::npos) << alone.err;

    const pid_t first = start("chdir first\nload hubserv\nwait 60000\n", "first.scn");
    // The first host's server holds the block once its name is there.
    const std::string block = "/dev/shm/" + prefix_ + "KeloV600";
    for (int i = 0; i < 1000 && !std::filesystem::exists(block); ++i) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(block)) << block;
    const Run both = finish(start(second, "second.scn"), "second.scn");
    kill(first, SIGTERM);
    (void)finish(first, "first.scn");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.err.find(shared + std::to_string(first) +
                            " as well: another panel host under the same PANEL_SHM_PREFIX shares it (give each its own)\n"),
              std::string::npos)
        << both.err;
}

// A block that cannot be used is explained once, by the line that first
// wanted it, however often the server and the horizon open it after.
TEST_F(Scripts, AMissingBlockIsExplainedOnce)
{
    const std::string block = "/dev/shm/" + prefix_ + "KeloV600";
    ASSERT_EQ(symlink(scratch_.file("elsewhere").c_str(), block.c_str()), 0);
    const Run r = run("load hubserv\nplace backuphorizon \"Standby Attitude Indicator\"\ncycle 5\n"
                      "unload hubserv\nload hubserv\ncycle 5\n");
    unlink(block.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "script.scn:1: warning: shared block \"KeloV600\" not used: " + block +
                             " is a symbolic link, not followed\n";
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    size_t lines = 0;
    for (size_t at = r.err.find("not used:"); at != std::string::npos; at = r.err.find("not used:", at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << r.err;
}

}  // namespace
