// Who may reach the live panel, and `panelhost serve` as a program: the
// names a request may carry, the access key, one server per port, and a
// stop that does not wait for clients.
#include "host/serve/serve.h"
#include "host/serve/serve_net.h"
#include "tests/serve/raw_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using serve_test::RawClient;

// Checks admission at three levels: the decision functions called directly, a server started in
// this process, and the panelhost program in processes of its own. The first runs a table of
// requests through admission_for and admit_request; the second asks over HTTP with and without the
// key. ServeProcess carries the third: it sends the program's output to a file, and the tests poll
// that file until the server is up, read the port or the key from it and then stop the program
// with SIGTERM.
TEST(ServeAdmission, HostNamesOriginsAndAccessKey)
{
    struct Case {
        const char*              what;
        std::string              listen;
        std::vector<std::string> extra;
        std::string              key;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string              query_key;
        bool                     api;
        int                      status;   // 0 = admitted
    };
    // The wrong keys are near misses: "k3z" differs from "k3y" in the last character, "k3yy"
    // starts with the whole key. A wildcard listener takes a numeric address as Host but no name,
    // since a name could be one rebound to this machine.
    const std::vector<Case> cases = {
        {"loopback, own address", "127.0.0.1", {}, "", {{"Host", "127.0.0.1:8080"}}, "", true, 0},
        {"loopback, IPv6 form", "::1", {}, "", {{"Host", "[::1]:8080"}}, "", true, 0},
        {"loopback, a rebound name", "127.0.0.1", {}, "", {{"Host", "rebound.example:8080"}}, "", true, 403},
        {"LAN address", "192.168.1.5", {}, "k", {{"Host", "192.168.1.5:8080"}, {"X-Panel-Key", "k"}}, "", true, 0},
        {"LAN, name given", "192.168.1.5", {"cockpit.lan"}, "k", {{"Host", "Cockpit.LAN:8080"}, {"X-Panel-Key", "k"}}, "", true, 0},
        {"LAN, name not given", "192.168.1.5", {"cockpit.lan"}, "k", {{"Host", "other.lan:8080"}, {"X-Panel-Key", "k"}}, "", true, 403},
        {"LAN, loopback address", "192.168.1.5", {}, "k", {{"Host", "127.0.0.1:8080"}, {"X-Panel-Key", "k"}}, "", true, 403},
        {"wildcard, any address", "0.0.0.0", {}, "k", {{"Host", "10.1.2.3:8080"}, {"X-Panel-Key", "k"}}, "", true, 0},
        {"wildcard, a name", "0.0.0.0", {}, "k", {{"Host", "rebound.example:8080"}, {"X-Panel-Key", "k"}}, "", true, 403},
        {"key missing", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}}, "", true, 401},
        {"key wrong", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}, {"X-Panel-Key", "k3z"}}, "", true, 401},
        {"key longer", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}, {"X-Panel-Key", "k3yy"}}, "", true, 401},
        {"key in a cookie", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}, {"Cookie", "a=b; panel_key=k3y"}}, "", true, 0},
        {"key in the query", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}}, "k3y", true, 0},
        {"the page's files need no key", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}}, "", false, 0},
        {"but a foreign page is refused them", "192.168.1.5", {}, "k3y", {{"Host", "192.168.1.5"}, {"Origin", "http://x.example"}}, "", false, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const panel::Admission a = panel::admission_for(c.listen, c.extra, c.key);
        httplib::Request req;
        for (const auto& [name, value] : c.headers) req.headers.emplace(name, value);
        if (!c.query_key.empty()) req.params.emplace("key", c.query_key);
        int status = 0;
        const std::string refused = panel::admit_request(a, req, c.api, status);
        // An empty text means admitted, so status counts just for a refusal and 0 stands for
        // admitted on both sides.
        EXPECT_EQ(refused.empty() ? 0 : status, c.status) << refused;
    }
    EXPECT_TRUE(panel::is_loopback_address("127.3.4.5"));
    EXPECT_TRUE(panel::is_loopback_address("::1"));
    EXPECT_FALSE(panel::is_loopback_address("128.0.0.1"));
    EXPECT_FALSE(panel::is_loopback_address("0.0.0.0"));
    const std::string key = panel::new_access_key();
    // 32 hexadecimal digits carry 128 bits.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(key, panel::new_access_key());
}

// The one-gauge panel of these tests: no systems server, so that two
// servers at once share no named block.
std::string small_panel()
{
    const std::string path = std::filesystem::absolute("small.panel").string();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before its path is handed on.
    std::ofstream(path) << "panel 160 160 background #000000\ngauge corvan_vs \"corvan_vs\" at 0 0\n";
    return path;
}

TEST(ServeAccessKey, EveryApiRequestCarriesIt)
{
    panel::ServeOptions options;
    options.panel_file = small_panel();
    options.port = 0;
    options.access_key = "Panel1234key";
    std::string error;
    panel::LiveServerHandle server = panel::start_live_server(options, error);
    ASSERT_TRUE(server) << error;
    EXPECT_EQ(panel::live_server_access_key(*server), "Panel1234key");
    httplib::Client client("127.0.0.1", panel::live_server_port(*server));
    client.set_read_timeout(10, 0);
    auto status = [&](const std::string& path, const httplib::Headers& headers = {}) {
        auto r = client.Get(path.c_str(), headers);
        // 0 marks a request that got no answer, so a failed connection cannot pass for a status.
        return r ? r->status : 0;
    };
    EXPECT_EQ(status("/api/state"), 401);
    // Same length as the key and different in the last letter.
    EXPECT_EQ(status("/api/state", {{"X-Panel-Key", "Panel1234kez"}}), 401);
    EXPECT_EQ(status("/api/state", {{"X-Panel-Key", "Panel1234key"}}), 200);
    EXPECT_EQ(status("/api/state", {{"Cookie", "panel_key=Panel1234key"}}), 200);
    EXPECT_EQ(status("/api/state?key=Panel1234key"), 200);
    EXPECT_EQ(status("/"), 200) << "the page loads, and asks for the key";
    auto post = client.Post("/api/var", R"({"token": 65, "value": 500})", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 401);
}

// `panelhost serve` as a process of its own, its output in a file.
struct ServeProcess {
    pid_t       pid = -1;
    std::string out;

    ServeProcess(const std::vector<std::string>& args, const std::string& out_file) : out(out_file)
    {
        std::ofstream{out_file, std::ios::trunc};   // no output of an earlier run is read
        std::vector<std::string> all = {PANELHOST_PATH, "serve"};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of `all`, so `all` must be complete before this
        // loop and unchanged until execv. Building the list before the fork leaves the child
        // little more than system calls.
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            // Opened without O_CREAT: the parent has already made the file, empty, above.
            const int fd = ::open(out_file.c_str(), O_WRONLY | O_APPEND);
            dup2(fd, 1);
            dup2(fd, 2);
            execv(PANELHOST_PATH, argv.data());
            // _exit skips the exit handlers and the buffered output that fork copied from the test
            // program. 127 is what a shell gives for a command it cannot run.
            _exit(127);
        }
    }
    // Runs also when an assertion leaves the test early, so a server still running does not
    // outlive it. After wait_exit has collected the process, pid is -1 and nothing is signalled.
    ~ServeProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    std::string output() const
    {
        std::ifstream in(out);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until the output holds `mark` or the process ended.
    bool wait_for_output(const std::string& mark, std::chrono::seconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // The whole file is read anew on each poll, so a mark written in two pieces is still
            // found.
            if (output().find(mark) != std::string::npos) return true;
            if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Its exit status, or -1 when it did not end within `limit`.
    int wait_exit(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                // Forgotten once collected, since the system may give the number to another
                // process.
                pid = -1;
                // An end by signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives
                // 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
};

TEST(ServeProcess, ASecondServerOnThePortIsRefusedAndSigtermDoesNotWaitForClients)
{
    const std::string panel = small_panel();
    ServeProcess first({panel, "--port", "0"}, "first.out");
    const std::string mark = "panel live at http://127.0.0.1:";
    ASSERT_TRUE(first.wait_for_output("stop with Ctrl-C", 60s)) << first.output();
    // The port follows the mark directly, and atoi stops at the first character that is not a
    // digit.
    const int port = std::atoi(first.output().c_str() + first.output().find(mark) + mark.size());
    ASSERT_GT(port, 0) << first.output();

    ServeProcess second({panel, "--port", std::to_string(port)}, "second.out");
    // The same port number is asked for while the first server still holds it; the program must
    // end by itself with status 2.
    EXPECT_EQ(second.wait_exit(60s), 2) << second.output();
    EXPECT_NE(second.output().find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << second.output();

    // Clients that drip a request keep their connections open; the stop
    // comes long before their heads would time out (ten seconds).
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 10; ++i) {
        slow.push_back(std::make_unique<RawClient>(port));
        // No blank line ends the head, so the server goes on waiting for the rest.
        ASSERT_TRUE(slow.back()->send_text("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    // Gives the server time to take up the ten connections before the signal.
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(kill(first.pid, SIGTERM), 0);
    // Eight seconds lie below the ten a head may take, so a stop that waited for these clients
    // would fail here.
    EXPECT_EQ(first.wait_exit(8s), 0) << first.output();
    EXPECT_NE(first.output().find("panelhost serve: stopped"), std::string::npos) << first.output();
    for (auto& c : slow) {
        bool closed = false;
        (void)c->read_until_closed(2s, &closed);
        EXPECT_TRUE(closed);
    }
}

TEST(ServeProcess, ListeningBeyondLoopbackWarnsAndPrintsItsKey)
{
    // The wildcard address is bound on a free port and nothing is sent to
    // it: only what the program prints is looked at.
    ServeProcess server({small_panel(), "--port", "0", "--listen", "0.0.0.0"}, "wide.out");
    ASSERT_TRUE(server.wait_for_output("stop with Ctrl-C", 60s)) << server.output();
    const std::string text = server.output();
    EXPECT_NE(text.find("warning: listening on 0.0.0.0, beyond this machine"), std::string::npos) << text;
    // The mark is 18 characters long and the key the 32 after it. A shorter key would pull in the
    // character that follows it and fail the digit check.
    const std::string key = text.substr(text.find("serve: access key ") + 18, 32);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.wait_exit(8s), 0);
}

}  // namespace
