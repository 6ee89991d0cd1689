// The live panel fed between its cycles (`panelhost serve --feed`): a
// recorded feed played once and its last values kept, a live UDP feed on
// loopback whose whole lines apply and whose malformed ones do not, and a
// port in use refused.  The server runs in this process on free loopback
// ports; its state is read over HTTP as the page reads it.
#include "host/serve/serve.h"
#include "tests/common/scratch_folder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using Json = nlohmann::json;

// A free UDP port on loopback: bound, read, let go.
int free_udp_port()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void send_line(int port, const std::string& line)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

class ServeFeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The airspeed indicator alone: it reads token 61.
        panel_ = write("airspeed.panel", "panel 200 200\ngauge airspeed \"450 KTS Airspeed Indicator\" at 0 0\n");
    }
    void TearDown() override { server_.reset(); }

    std::string write(const std::string& name, const std::string& text) { return dir_.write(name, text); }

    panel::ServeOptions options(const std::string& feed, const std::string& map)
    {
        panel::ServeOptions o;
        o.panel_file = panel_;
        o.modules_dir = PANEL_MODULES_DIR;
        o.port = 0;
        o.feed = feed;
        o.feed_map = map;
        return o;
    }

    Json state()
    {
        httplib::Client client("127.0.0.1", panel::live_server_port(*server_));
        client.set_read_timeout(5, 0);
        auto r = client.Get("/api/state?events=0");
        return r ? Json::parse(r->body, nullptr, false) : Json();
    }

    // The state once `done` holds, asked for every 20 ms for at most 5 s.
    Json state_when(const std::function<bool(const Json&)>& done)
    {
        Json s;
        for (int i = 0; i < 250; ++i) {
            s = state();
            if (s.is_object() && done(s)) return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return s;
    }

    test::ScratchFolder dir_{"serve-feed"};
    std::string panel_;
    panel::LiveServerHandle server_;
};

TEST_F(ServeFeed, ARecordedFeedPlaysOnceAndItsLastValuesStay)
{
    const std::string feed = write("short.csv", "t,ias\n0,100\n0.0556,101\n0.1111,102.5\n");
    const std::string map = write("short.map", "time t\nias 61\nset 116 140\n");
    std::string error;
    server_ = panel::start_live_server(options(feed, map), error);
    ASSERT_NE(server_, nullptr) << error;
    const Json s = state_when([](const Json& j) { return j["cycle"].get<uint64_t>() >= 8; });
    ASSERT_TRUE(s.is_object());
    EXPECT_EQ(s["vars"]["61"].get<double>(), 102.5) << s.dump();
    EXPECT_EQ(s["vars"]["116"].get<double>(), 140.0) << "the map's set line";
}

TEST_F(ServeFeed, ALiveFeedAppliesWholeLinesOnly)
{
    const std::string map = write("live.map", "columns t,ias\nias 61\n");
    const int port = free_udp_port();
    std::string error;
    server_ = panel::start_live_server(options("udp:" + std::to_string(port), map), error);
    ASSERT_NE(server_, nullptr) << error;

    // Sent until the panel shows it (a datagram sent before the panel
    // listened would be lost, as a late one may be).
    Json s = state_when([&](const Json& j) {
        send_line(port, "1.0,123.5\n");
        return j["vars"]["61"].get<double>() == 123.5;
    });
    ASSERT_EQ(s["vars"]["61"].get<double>(), 123.5) << s.dump();

    // Malformed lines change nothing; a whole one after them applies.
    for (int i = 0; i < 5; ++i) send_line(port, "2.0,fast\n");
    send_line(port, "2.0\n");
    const uint64_t after = state()["cycle"].get<uint64_t>() + 5;
    s = state_when([&](const Json& j) { return j["cycle"].get<uint64_t>() >= after; });
    EXPECT_EQ(s["vars"]["61"].get<double>(), 123.5) << "a malformed line was applied";
    s = state_when([&](const Json& j) {
        send_line(port, "3.0,99\n");
        return j["vars"]["61"].get<double>() == 99.0;
    });
    EXPECT_EQ(s["vars"]["61"].get<double>(), 99.0);
}

TEST_F(ServeFeed, APortInUseOrABadFeedIsRefusedWithOneLine)
{
    const std::string map = write("live.map", "columns t,ias\nias 61\n");
    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string spec = "udp:" + std::to_string(ntohs(addr.sin_port));
    std::string error;
    EXPECT_EQ(panel::start_live_server(options(spec, map), error), nullptr);
    EXPECT_EQ(error, spec + ": cannot listen: Address already in use");
    ::close(taken);

    const std::string words = write("words.csv", "t,ias\n0,abc\n");
    EXPECT_EQ(panel::start_live_server(options(words, map), error), nullptr);
    EXPECT_EQ(error, words + ":2: column 2 (ias): \"abc\" is not a number");
}

}  // namespace
