// The GPS stand-in as a child process: started with posix_spawn, its
// standard input and output one end of a socket pair.
#include "host/core/gps_child.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

// POSIX has the program declare this itself; it is handed to posix_spawn so that the child gets
// the host's environment.
extern char** environ;

namespace panel {

namespace {

// Milliseconds; bounds the wait for one answer line and, separately, the wait for the child to
// exit in finish().
constexpr int kGpsAnswerMs = 10000;

// A pid above 0 means a child that has not been reaped yet. pid and channel are set together by
// gps_start and cleared together.
struct GpsChild {
    pid_t       pid = -1;
    int         channel = -1;   // our end of the socket pair: its stdin and stdout
    // Bytes received but not yet returned as a line.
    std::string buffer;

    ~GpsChild() { finish(); }

    bool running()
    {
        if (pid <= 0) return false;
        int status = 0;
        // With WNOHANG this gives 0 while the child lives. Once it gives the pid the child is
        // reaped and the system may reuse the number, so pid must be forgotten at once.
        if (waitpid(pid, &status, WNOHANG) == pid) {   // ended on its own
            pid = -1;
            close_channel();
            return false;
        }
        return true;
    }

    void close_channel()
    {
        if (channel >= 0) close(channel);
        channel = -1;
        // Leftovers of this child must not be read as the first answer of the next one.
        buffer.clear();
    }

    bool send_line(const std::string& line)
    {
        const std::string text = line + "\n";
        size_t done = 0;
        while (done < text.size()) {
            // Without MSG_NOSIGNAL, writing to a child that has gone would raise SIGPIPE and by
            // default end the host. A short send continues from `done`.
            ssize_t n = send(channel, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next line, or "" after kGpsAnswerMs or when the channel closed.
    std::string read_line()
    {
        // One deadline for the whole line, so a child that trickles bytes cannot extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGpsAnswerMs);
        for (;;) {
            const size_t nl = buffer.find('\n');
            // A chunk may end anywhere: with "ok\nste" in the buffer, "ok" is returned and "ste"
            // waits for the rest of its line.
            if (nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            // Also keeps a negative timeout from poll, which would wait without end.
            if (left <= 0) return "";
            pollfd p{channel, POLLIN, 0};
            const int rc = poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return "";
            char chunk[256];
            const ssize_t n = recv(channel, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "";
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    std::string ask(const std::string& line) { return send_line(line) ? read_line() : ""; }

    // Asks the stand-in to quit and waits for it; kills it when it does not
    // answer within the answer time.
    void finish()
    {
        if (pid <= 0) return;
        (void)send_line("quit");
        // The child reads end of file on its standard input even if the "quit" line could not be
        // sent.
        shutdown(channel, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGpsAnswerMs);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Blocks only briefly, since SIGKILL cannot be caught, and reaps the child so that
                // no zombie stays.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid = -1;
        close_channel();
    }
};

GpsChild& gps_child()
{
    // Destroyed at normal program exit, where the destructor stops a child that still runs.
    static GpsChild child;
    return child;
}

std::string standin_program()
{
    if (const char* env = std::getenv("PANEL_GPS_STANDIN"); env != nullptr && env[0] != '\0') return env;
    return PANEL_GPS_STANDIN_PATH;
}

}  // namespace

std::string gps_start(std::optional<int32_t> steering)
{
    GpsChild& child = gps_child();
    if (child.running()) return "the GPS stand-in runs already";
    const std::string program = standin_program();
    int pair[2];
    // Close-on-exec keeps both original descriptors out of the child; the copies dup2 makes on 0
    // and 1 do not inherit the flag and stay open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return std::string("cannot start the GPS stand-in: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    std::vector<std::string> args = {program};
    if (steering) {
        args.push_back("--steering");
        args.push_back(std::to_string(*steering));
    }
    // These pointers go into the strings of `args`, which must not change or grow from here until
    // the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error number is the return value, not errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Were this end kept open here, read_line would not see the channel close when the child dies
    // and would wait out its full time.
    close(pair[1]);
    if (rc != 0) {
        close(pair[0]);
        return "cannot start the GPS stand-in \"" + program + "\": " + std::strerror(rc);
    }
    child.pid = pid;
    child.channel = pair[0];
    const std::string answer = child.read_line();
    if (answer == "ready") return "";
    // Covers a wrong answer, silence and an early exit alike, and leaves the record ready for
    // another start.
    child.finish();
    return "the GPS stand-in \"" + program + "\" did not start" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_set_steering(int32_t steering)
{
    GpsChild& child = gps_child();
    if (!child.running()) return "the GPS stand-in does not run (gps start first)";
    const std::string answer = child.ask("steering " + std::to_string(steering));
    return answer == "ok" ? "" : "the GPS stand-in did not take the steering flag" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_stop()
{
    GpsChild& child = gps_child();
    if (!child.running()) return "the GPS stand-in does not run";
    child.finish();
    return "";
}

GpsStatus gps_status()
{
    GpsStatus status;
    GpsChild& child = gps_child();
    if (!child.running()) return status;
    status.running = true;
    int steering = 0, power_off = 0;
    const std::string answer = child.ask("status");
    // Both numbers must parse: "steering_flag 1 power_off_flag 0" gives 1 and 0, while any shorter
    // answer leaves both flags absent with `running` still true.
    if (std::sscanf(answer.c_str(), "steering_flag %d power_off_flag %d", &steering, &power_off) == 2) {
        status.steering_flag = steering;
        status.power_off_flag = power_off;
    }
    return status;
}

}  // namespace panel
