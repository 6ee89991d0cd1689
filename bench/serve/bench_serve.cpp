// The live server under viewers, measured on the real program: `panelhost
// serve` on the default panel at the simulator's pace (18 cycles a second)
// in a child process, viewers in this process, each on a loopback address
// of its own (127.0.0.2, 127.0.0.3, ...) with the page's one open request,
// the state stream, from which the page draws the gauges itself (their
// pictures and the panel it fetches once, before the measured window).
//
// Counters, over a window of a few seconds:
//   server_cpu        the server's CPU time per wall time (1 = one core)
//   cpu_over_idle     server_cpu over that of the same server with no viewer,
//                     measured in the same run
//   bytes_per_s       bytes one viewer received per second
//   cycles_per_s      the panel's cadence as the state says it
//   click_cycles      (BM_ServeClickToDrawn) cycles from a click on HDG to
//                     the stream message that lights its label, and
//                     click_ms the same in milliseconds
// "moving": a feed sets engine 1 temperature, airspeed and altitude a little
// further each cycle through POST /api/vars; "rest": nothing changes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ------------------------------------------------------------- the server

struct Server {
    pid_t pid = -1;
    int   port = 0;

    Server()
    {
        const std::string out = "bench_serve.out";
        std::ofstream{out, std::ios::trunc};
        pid = fork();
        if (pid == 0) {
            if (freopen(out.c_str(), "a", stdout) == nullptr || freopen(out.c_str(), "a", stderr) == nullptr) _exit(127);
            execl(PANELHOST_PATH, PANELHOST_PATH, "serve", DEFAULT_PANEL, "--port", "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto end = Clock::now() + 60s;
        const std::string mark = "panel live at http://127.0.0.1:";
        while (Clock::now() < end && port == 0) {
            std::ifstream in(out);
            std::stringstream text;
            text << in.rdbuf();
            const std::string s = text.str();
            if (const size_t at = s.find(mark); at != std::string::npos && s.find("stop with", at) != std::string::npos)
                port = std::atoi(s.c_str() + at + mark.size());
            std::this_thread::sleep_for(20ms);
        }
    }
    ~Server()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    // User and system CPU seconds so far.
    double cpu_seconds() const
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// ------------------------------------------------------------ a connection

int connect_from(const std::string& from, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_text(int fd, const std::string& text)
{
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads some bytes, waiting at most `wait`; 0 on timeout, -1 when closed.
ssize_t read_some(int fd, std::string& into, std::chrono::milliseconds wait)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return 0;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return -1;
    into.append(buffer, static_cast<size_t>(n));
    return n;
}

// One answer on a keep-alive connection: status, headers and body.
struct Answer {
    int         status = 0;
    std::string head, body;
};

bool read_answer(int fd, std::string& buffer, Answer& a, const std::atomic<bool>& stop, std::atomic<uint64_t>& bytes)
{
    size_t end = std::string::npos;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (stop) return false;
        const ssize_t n = read_some(fd, buffer, 100ms);
        if (n < 0) return false;
        bytes += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
    }
    a.head = buffer.substr(0, end + 4);
    buffer.erase(0, end + 4);
    a.status = std::atoi(a.head.c_str() + 9);
    size_t length = 0;
    if (const size_t at = a.head.find("Content-Length: "); at != std::string::npos)
        length = std::strtoul(a.head.c_str() + at + 16, nullptr, 10);
    while (buffer.size() < length) {
        if (stop) return false;
        const ssize_t n = read_some(fd, buffer, 100ms);
        if (n < 0) return false;
        bytes += static_cast<uint64_t>(std::max<ssize_t>(n, 0));
    }
    a.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

// ---------------------------------------------------------------- viewers

// A page's open request, from a loopback address of its own.
struct Viewer {
    std::atomic<bool>     stop{false};
    std::atomic<uint64_t> bytes{0};
    std::thread           stream;

    Viewer(int port, const std::string& from)
    {
        stream = std::thread([this, port, from] {
            const int fd = connect_from(from, port);
            if (fd < 0) return;
            send_text(fd, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            std::string sink;
            while (!stop) {
                const ssize_t n = read_some(fd, sink, 100ms);
                if (n < 0) break;
                bytes += static_cast<uint64_t>(n);
                sink.clear();
            }
            ::close(fd);
        });
    }
    ~Viewer()
    {
        stop = true;
        stream.join();
    }
};

// One request on a fresh connection; the answer's body.
std::string request(int port, const std::string& method, const std::string& path, const std::string& body = "")
{
    const int fd = connect_from("127.0.0.1", port);
    if (fd < 0) return "";
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!body.empty())
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    send_text(fd, text + "\r\n" + body);
    std::string buffer;
    Answer a;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> bytes{0};
    read_answer(fd, buffer, a, stop, bytes);
    ::close(fd);
    return a.body;
}

uint64_t panel_cycle(int port)
{
    const std::string s = request(port, "GET", "/api/state?events=1000000000000");
    const size_t at = s.find("\"cycle\":");
    return at == std::string::npos ? 0 : std::strtoull(s.c_str() + at + 8, nullptr, 10);
}

// The feed that keeps values moving: three variables a step further each
// cycle's worth of time.
struct Feed {
    std::atomic<bool> stop{false};
    std::thread       thread;
    explicit Feed(int port)
    {
        thread = std::thread([this, port] {
            for (int i = 0; !stop; ++i) {
                const int k = i % 300;
                request(port, "POST", "/api/vars",
                        "{\"vars\": {\"144\": " + std::to_string(k * 10) + ", \"61\": " + std::to_string(60 + k) +
                            ", \"74\": " + std::to_string(k * 20) + "}}");
                std::this_thread::sleep_for(55ms);
            }
        });
    }
    ~Feed()
    {
        stop = true;
        thread.join();
    }
};

struct Window {
    double cpu = 0, seconds = 0, cycles = 0;
    uint64_t bytes = 0;
};

// Measures the server over `span` with the viewers and feed given.
Window measure(const Server& server, std::vector<std::unique_ptr<Viewer>>& viewers, std::chrono::milliseconds span)
{
    std::this_thread::sleep_for(1500ms);   // viewers connected and past their first picture
    const uint64_t b0 = viewers.empty() ? 0 : viewers[0]->bytes.load();
    const double c0 = server.cpu_seconds();
    const uint64_t n0 = panel_cycle(server.port);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    Window w;
    w.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    w.cpu = server.cpu_seconds() - c0;
    w.cycles = static_cast<double>(panel_cycle(server.port) - n0);
    w.bytes = viewers.empty() ? 0 : viewers[0]->bytes.load() - b0;
    return w;
}

void run(benchmark::State& state, int viewer_count, bool moving, int events_in_thousands)
{
    Server server;
    if (server.port == 0) {
        state.SkipWithError("panelhost serve did not start");
        return;
    }
    // Key events by the thousand: clicks on the HDG button played in one go.
    for (int k = 0; k < events_in_thousands; ++k) {
        std::string script;
        for (int i = 0; i < 1000; ++i) script += "click corvan_autopilot 20 50\\n";
        request(server.port, "POST", "/api/play", "{\"script\": \"" + script + "\"}");
        std::this_thread::sleep_for(100ms);
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<Viewer>> none;
        std::unique_ptr<Feed> feed;
        if (moving) feed = std::make_unique<Feed>(server.port);
        const Window idle = measure(server, none, 3000ms);
        std::vector<std::unique_ptr<Viewer>> viewers;
        for (int i = 0; i < viewer_count; ++i)
            viewers.push_back(std::make_unique<Viewer>(server.port, "127.0.0." + std::to_string(2 + i)));
        const Window w = measure(server, viewers, 5000ms);
        state.SetIterationTime(w.seconds);
        state.counters["server_cpu"] = w.cpu / w.seconds;
        state.counters["idle_cpu"] = idle.cpu / idle.seconds;
        state.counters["cpu_over_idle"] = idle.cpu > 0 ? (w.cpu / w.seconds) / (idle.cpu / idle.seconds) : 0;
        state.counters["bytes_per_s"] = static_cast<double>(w.bytes) / w.seconds;
        state.counters["cycles_per_s"] = w.cycles / w.seconds;
    }
}

// A click on HDG, then the stream read until the message that shows the
// autopilot's label lit (its drawn elements change).
void BM_ServeClickToDrawn(benchmark::State& state)
{
    Server server;
    if (server.port == 0) {
        state.SkipWithError("panelhost serve did not start");
        return;
    }
    double total_ms = 0, total_cycles = 0;
    int clicks = 0;
    for (auto _ : state) {
        const int fd = connect_from("127.0.0.2", server.port);
        send_text(fd, "GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::string text;
        const auto settle = Clock::now() + 1500ms;
        while (Clock::now() < settle) read_some(fd, text, 100ms);
        text.clear();
        const uint64_t c0 = panel_cycle(server.port);
        const auto t0 = Clock::now();
        request(server.port, "POST", "/api/mouse", "{\"action\": \"click\", \"gauge\": \"corvan_autopilot\", \"x\": 20, \"y\": 50}");
        size_t at = std::string::npos;
        while (Clock::now() - t0 < 3s && at == std::string::npos) {
            read_some(fd, text, 50ms);
            const size_t drawn = text.find("\"drawn\":");
            if (drawn != std::string::npos) at = text.find("\"corvan_autopilot\":{", drawn);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        const size_t cyc = at == std::string::npos ? std::string::npos : text.rfind("\"cycle\":", at);
        ::close(fd);
        if (cyc == std::string::npos) {
            state.SkipWithError("the lit label did not come in the stream");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        total_ms += ms;
        total_cycles += static_cast<double>(std::strtoull(text.c_str() + cyc + 8, nullptr, 10) - c0);
        ++clicks;
    }
    state.counters["click_ms"] = total_ms / clicks;
    state.counters["click_cycles"] = total_cycles / clicks;
}

void BM_ServeOneViewerMoving(benchmark::State& s) { run(s, 1, true, 0); }
void BM_ServeOneViewerAtRest(benchmark::State& s) { run(s, 1, false, 0); }
void BM_ServeTwentyViewersMoving(benchmark::State& s) { run(s, 20, true, 0); }
void BM_ServeTwentyViewersManyEvents(benchmark::State& s) { run(s, 20, true, 100); }

BENCHMARK(BM_ServeClickToDrawn)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServeOneViewerMoving)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeOneViewerAtRest)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeTwentyViewersMoving)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ServeTwentyViewersManyEvents)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
