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

    // A POST of BODY to PATH: the status and the answer's JSON.
    std::pair<int, Json> post(const std::string& path, const Json& body)
    {
        httplib::Client client("127.0.0.1", panel::live_server_port(*server_));
        client.set_read_timeout(5, 0);
        auto r = client.Post(path.c_str(), body.dump(), "application/json");
        if (!r) return {0, Json()};
        return {r->status, Json::parse(r->body, nullptr, false)};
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

// The page's control: the recorded flight played from its first sample,
// stopped where it is (the panel keeps its values), played again from the
// start; a bad action and a bad flight file refused with their reason.
TEST_F(ServeFeed, ThePagePlaysAndStopsTheRecordedFlight)
{
    std::string rows = "t,ias\n";
    for (int i = 0; i < 400; ++i) rows += std::to_string(i / 18.0) + "," + std::to_string(60 + i * 0.25) + "\n";
    const std::string flight = write("flight.csv", rows);
    const std::string map = write("flight.map", "time t\nias 61\n");
    panel::ServeOptions o = options("", "");
    o.flight_file = flight;
    o.flight_map = map;
    std::string error;
    server_ = panel::start_live_server(o, error);
    ASSERT_NE(server_, nullptr) << error;
    EXPECT_TRUE(state()["feed"].is_null()) << "nothing flies the panel before the page asks";

    auto [status, answer] = post("/api/feed", Json{{"action", "play"}});
    ASSERT_EQ(status, 200) << answer.dump();
    EXPECT_EQ(answer["playing"], flight);
    // Three seconds in, so that playing again from the start is told apart
    // even on a slow machine.
    Json s = state_when([](const Json& j) {
        return j["feed"].is_object() && j["feed"]["time"].is_number() && j["feed"]["time"].get<double>() >= 3.0;
    });
    ASSERT_TRUE(s["feed"]["playing"].get<bool>()) << s.dump();
    EXPECT_NEAR(s["feed"]["end"].get<double>(), 399 / 18.0, 1e-5);
    // The variable follows the flight's time: ias = 60 + 4.5 t.
    EXPECT_NEAR(s["vars"]["61"].get<double>(), 60 + 4.5 * s["feed"]["time"].get<double>(), 4.5 / 18 + 1e-3)
        << s.dump();

    std::tie(status, answer) = post("/api/feed", Json{{"action", "stop"}});
    ASSERT_EQ(status, 200);
    EXPECT_TRUE(answer["stopped"].get<bool>());
    const Json stopped = state();
    const uint64_t later = stopped["cycle"].get<uint64_t>() + 6;
    s = state_when([&](const Json& j) { return j["cycle"].get<uint64_t>() >= later; });
    EXPECT_FALSE(s["feed"]["playing"].get<bool>());
    EXPECT_EQ(s["vars"]["61"], stopped["vars"]["61"]) << "a stopped flight keeps its values";
    EXPECT_EQ(s["feed"]["time"], stopped["feed"]["time"]);

    std::tie(status, answer) = post("/api/feed", Json{{"action", "play"}});
    ASSERT_EQ(status, 200);
    s = state_when([](const Json& j) { return j["feed"]["time"].is_number(); });
    EXPECT_LT(s["feed"]["time"].get<double>(), stopped["feed"]["time"].get<double>()) << "played again from the start";

    std::tie(status, answer) = post("/api/feed", Json{{"action", "play"}, {"from", 15}});
    ASSERT_EQ(status, 200) << answer.dump();
    s = state_when([](const Json& j) { return j["feed"]["time"].is_number(); });
    EXPECT_GE(s["feed"]["time"].get<double>(), 15.0) << "played from the time asked for";
    EXPECT_LT(s["feed"]["time"].get<double>(), 20.0);
    std::tie(status, answer) = post("/api/feed", Json{{"action", "play"}, {"from", 400}});
    EXPECT_EQ(status, 400);
    EXPECT_NE(answer["error"].get<std::string>().find(flight + ": from 400 is past the last sample"),
              std::string::npos)
        << answer.dump();

    std::tie(status, answer) = post("/api/feed", Json{{"action", "rewind"}});
    EXPECT_EQ(status, 400);
    EXPECT_EQ(answer["error"], "\"action\" must be \"play\" or \"stop\", got \"rewind\"");

    write("flight.csv", "t,ias\n0,60\n0.5,fast\n");
    std::tie(status, answer) = post("/api/feed", Json{{"action", "play"}});
    EXPECT_EQ(status, 404);
    EXPECT_EQ(answer["error"], flight + ":3: column 2 (ias): \"fast\" is not a number");
    EXPECT_TRUE(state()["feed"]["playing"].get<bool>()) << "the flight playing goes on";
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
    EXPECT_EQ(s["feed"]["live"], true);

    // The page's recorded flight is not played over a live feed.
    const auto [status, answer] = post("/api/feed", Json{{"action", "play"}});
    EXPECT_EQ(status, 409) << answer.dump();

    // Malformed lines change nothing; a whole one after them applies.
    for (int i = 0; i < 5; ++i) send_line(port, "2.0,fast\n");
    send_line(port, "2.0\n");
    const uint64_t after = state()["cycle"].get<uint64_t>() + 5;
    s = state_when([&](const Json& j) { return j["cycle"].get<uint64_t>() >= after; });
    EXPECT_EQ(s["vars"]["61"].get<double>(), 123.5) << "a malformed line was applied";
    s = state_when([](const Json& j) { return !j["feed"]["report"].get<std::string>().empty(); });
    EXPECT_NE(s["feed"]["report"].get<std::string>().find("malformed lines in the last second, not applied"),
              std::string::npos)
        << "the page is told of them: " << s.dump();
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
