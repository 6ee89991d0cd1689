// What the host writes is whole or not written at all: a write that fails
// half-way (here, a file size limit reached, as on a full disk) is
// reported and leaves the earlier file of that name as it was, with no
// temporary file left beside it.  What it reads is judged by what it
// opened, not by what the name held a moment before.
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include "host/core/files.h"
#include "host/feed/feed_map.h"
#include "host/feed/recording.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct WriteCase {
    const char*              name;
    std::string              script;   // run as s.scn when not empty
    std::vector<std::string> args;     // else the host's arguments
    const char*              target;   // the file written
    int                      status;
};

// The earlier file: smaller than the limit, so only the new, larger one fails.
const std::string kEarlier = "the good file of an earlier run\n";

TEST(WholeFiles, AFailedWriteKeepsTheEarlierFile)
{
    const std::vector<WriteCase> cases = {
        {"state dump", "place corvan_temp1 \"corvan_temp1\"\ndump state.json\n", {}, "state.json", 1},
        {"gauge picture", "place corvan_temp1 \"corvan_temp1\"\ncycle 2\npng gauge.png corvan_temp1\n", {}, "gauge.png", 1},
        {"panel picture", "", {"render", "p.panel", "-o", "panel.png", "--modules", PANEL_MODULES_DIR}, "panel.png", 1},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder dir("panel-whole");
        dir.write(c.target, kEarlier);
        dir.write("p.panel", "panel 200 200\ngauge corvan_temp1 \"corvan_temp1\" at 0 0\n");
        std::vector<std::string> args = c.args;
        if (!c.script.empty()) {
            dir.write("s.scn", c.script);
            args = {"run", "s.scn", "--modules", PANEL_MODULES_DIR};
        }
        // Files this process tree writes stop at 1 KiB; the signal that
        // limit raises is ignored, so the write fails with EFBIG instead.
        std::vector<std::string> command = {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                            PANELHOST_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const test::Run r = test::run(command, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(test::read_file(dir.path() + "/" + c.target), kEarlier);
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
}

// A reader of a named file, its result as a message ("" when read).
struct ReaderCase {
    const char*                                         name;
    std::string                                         text;   // what the plain file holds
    std::function<std::string(const std::string& path)> read;
};

// A child process, killed when the test leaves it, however it leaves.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The process that swaps `a` and `b` (a plain file and a FIFO) for ever.
pid_t start_swapping(const std::string& a, const std::string& b)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    return pid;
}

// While another process swaps a plain file and a FIFO under the name, a
// reader that looks at the name first and opens it after would sooner or
// later open the FIFO and wait on it for ever.  Each reader must instead
// read the plain file or refuse the FIFO, every time, without waiting.
TEST(ReadFiles, ANameSwappedForAFifoIsReadOrRefusedNeverWaitedOn)
{
    const std::string map_text = "time sim_time_s\nias_kt 61\n";
    const std::vector<ReaderCase> cases = {
        {"a script or panel file", "panel 10 10\n",
         [](const std::string& path) {
             std::string text;
             return panel::read_whole_file(path, text);
         }},
        {"a map file", map_text,
         [](const std::string& path) {
             feed::FeedMap map;
             return feed::read_map_file(path, map);
         }},
        {"a recorded feed", "sim_time_s,ias_kt\n0,100\n0.05,101\n",
         [map_text](const std::string& path) {
             feed::FeedMap map;
             if (std::string bad = feed::parse_map(map_text, "f.map", map); !bad.empty()) return bad;
             feed::Recording rec;
             return feed::read_recording(path, map, rec);
         }},
    };
    constexpr int kReads = 20000;
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder dir("panel-swapped");
        const std::string name = dir.write("input", c.text), fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const ChildGuard swapper{start_swapping(name, fifo)};
        ASSERT_GT(swapper.pid, 0);
        // The reads in a child of their own, so that one waiting for ever
        // can be stopped; it exits 1 at a result that is neither.
        const pid_t reader = fork();
        if (reader == 0) {
            for (int i = 0; i < kReads; ++i) {
                const std::string said = c.read(name);
                if (!said.empty() && said != name + ": cannot read: not a plain file" && said != "not a plain file") {
                    std::fprintf(stderr, "%s\n", said.c_str());
                    _exit(1);
                }
            }
            _exit(0);
        }
        ASSERT_GT(reader, 0);
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(reader, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const bool waited_for_ever = std::chrono::steady_clock::now() >= deadline;
        if (waited_for_ever) {
            kill(reader, SIGKILL);
            waitpid(reader, &status, 0);
        }
        EXPECT_FALSE(waited_for_ever) << "a read waited on the FIFO";
        if (!waited_for_ever) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a read gave another result";
        }
    }
}

// Reads from `fd` until `done` says the text is complete or `seconds` pass.
std::string read_until(int fd, const std::function<bool(const std::string&)>& done, int seconds)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

// The live server shows the trace file of its working folder.  A FIFO put
// under that name is the file that cannot be opened: the request is
// answered at once, and the server still stops when asked.
TEST(ReadFiles, TheLiveServersTraceFileAsAFifoIsNotWaitedOn)
{
    test::ScratchFolder dir("panel-trace-fifo");
    dir.write("p.panel", "panel 100 100\n");
    ASSERT_EQ(mkfifo(dir.file("KeloV60.Trc").c_str(), 0600), 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t server = fork();
    if (server == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const std::string prefix = "robust-trace-" + std::to_string(getpid()) + "-";
        setenv("PANEL_SHM_PREFIX", prefix.c_str(), 1);
        execl(PANELHOST_PATH, PANELHOST_PATH, "serve", "p.panel", "--port", "0", "--modules", PANEL_MODULES_DIR,
              nullptr);
        _exit(127);
    }
    ChildGuard guard{server};
    close(out[1]);
    const std::string said = read_until(out[0], [](const std::string& t) { return t.find("/\n") != std::string::npos; }, 30);
    const size_t at = said.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << said;
    const int port = std::atoi(said.c_str() + at + std::strlen("http://127.0.0.1:"));

    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string request = "GET /api/trace HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(s, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    const std::string answer = read_until(s, [](const std::string&) { return false; }, 5);
    close(s);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << "no answer within 5 s: " << answer;
    EXPECT_NE(answer.find("\"exists\":false"), std::string::npos) << answer;

    kill(server, SIGINT);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(server, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool stopped = std::chrono::steady_clock::now() < deadline;
    if (stopped) guard.pid = -1;   // reaped
    close(out[0]);
    EXPECT_TRUE(stopped) << "the server did not stop within 10 s of SIGINT";
}

}  // namespace
