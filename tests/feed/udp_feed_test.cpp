// The live UDP feed on loopback: lines applied whole between cycles, the
// last values kept while nothing arrives, malformed lines counted and
// reported at most once a second, a port in use refused.
#include "host/feed/udp_feed.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using feed::FeedMap;
using feed::TokenValue;
using feed::UdpFeed;

FeedMap map_of(const std::string& text)
{
    FeedMap map;
    EXPECT_EQ(feed::parse_map(text, "live.map", map), "");
    return map;
}

// Sends each datagram to the feed's port on loopback.
void send_datagrams(int port, const std::vector<std::string>& datagrams)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const std::string& d : datagrams)
        ASSERT_EQ(::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(d.size()));
    ::close(fd);
}

// Polls until something arrived or a second passed (loopback delivers at
// once; the bound keeps a lost datagram from hanging the test).
bool poll_until_some(UdpFeed& udp, const FeedMap& map, std::vector<TokenValue>& out)
{
    for (int i = 0; i < 100; ++i) {
        if (feed::poll_udp_feed(udp, map, out)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

struct Feed : ::testing::Test {
    FeedMap map = map_of("columns t,ias_kt,hdg\nias_kt 61\nhdg 81 wrap360\n");
    UdpFeed udp;
    std::vector<TokenValue> out;
    void SetUp() override { ASSERT_EQ(feed::open_udp_feed(udp, 0, map), ""); }
    void TearDown() override { feed::close_udp_feed(udp); }
};

TEST_F(Feed, TheLastWholeLineIsAppliedAndKeptWhileNothingArrives)
{
    EXPECT_GT(udp.port, 0);
    EXPECT_EQ(udp.name, "udp:" + std::to_string(udp.port));
    EXPECT_FALSE(feed::poll_udp_feed(udp, map, out));
    EXPECT_TRUE(out.empty());

    send_datagrams(udp.port, {"0.0,100,10\n", "0.1,101,-5\n"});
    ASSERT_TRUE(poll_until_some(udp, map, out));
    // Both may have arrived in one drain, or the second a moment later.
    if (out[0].value == 100.0) {
        ASSERT_TRUE(poll_until_some(udp, map, out));
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].token, 61);
    EXPECT_EQ(out[0].value, 101.0);
    EXPECT_EQ(out[1].value, 355.0);

    // Nothing new: nothing to apply, the panel keeps 101 and 355.
    EXPECT_FALSE(feed::poll_udp_feed(udp, map, out));
    EXPECT_TRUE(out.empty());
}

TEST_F(Feed, MalformedLinesAreNeverAppliedAndReportedOnceASecond)
{
    send_datagrams(udp.port, {"0.0,100,10\n"});
    ASSERT_TRUE(poll_until_some(udp, map, out));

    send_datagrams(udp.port, {"0.1,120\n", "0.2,130,abc\n", std::string("\x01\x02", 2)});
    for (int i = 0; i < 100 && udp.malformed < 3; ++i) {
        EXPECT_FALSE(feed::poll_udp_feed(udp, map, out)) << "a malformed line was applied";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(udp.malformed, 3u);
    EXPECT_EQ(udp.received, 1u);
    EXPECT_EQ(udp.sample, (std::vector<double>{0.0, 100, 10}));

    EXPECT_EQ(feed::udp_feed_report(udp, 50.0),
              udp.name + ": 3 malformed lines in the last second, not applied (last: not text)");
    send_datagrams(udp.port, {"0.3,140,x\n"});
    for (int i = 0; i < 100 && udp.malformed < 4; ++i) {
        feed::poll_udp_feed(udp, map, out);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(feed::udp_feed_report(udp, 50.5), "") << "reported twice within a second";
    EXPECT_EQ(feed::udp_feed_report(udp, 51.0),
              udp.name + ": 1 malformed line in the last second, not applied (last: column 3 (hdg): \"x\" is not a number)");
    EXPECT_EQ(feed::udp_feed_report(udp, 60.0), "") << "nothing new to report";

    // A datagram of several lines: the good ones count, the last good one applies.
    send_datagrams(udp.port, {"1,150,1\n1.1,bad,2\n1.2,160,3\n"});
    ASSERT_TRUE(poll_until_some(udp, map, out));
    EXPECT_EQ(out[0].value, 160.0);
}

TEST_F(Feed, APortInUseAndMapsWithoutColumnsAreRefused)
{
    FeedMap again = map_of("columns t,ias_kt,hdg\nias_kt 61\n");
    UdpFeed second;
    EXPECT_EQ(feed::open_udp_feed(second, udp.port, again), udp.name + ": cannot listen: Address already in use");
    EXPECT_EQ(second.fd, -1);

    FeedMap named = map_of("ias_kt 61\n");
    EXPECT_EQ(feed::open_udp_feed(second, 0, named),
              "live.map: a live feed has no header: give its columns in a line `columns NAME,NAME,...` or name "
              "columns by position");
    FeedMap lacking = map_of("columns t,ias_kt\nhdg 81\n");
    EXPECT_EQ(feed::open_udp_feed(second, 0, lacking), "live.map:2: udp:0 has no column \"hdg\"");

    // By position: lines must hold at least as many columns as the map names.
    FeedMap positions = map_of("2 61\n");
    ASSERT_EQ(feed::open_udp_feed(second, 0, positions), "");
    send_datagrams(second.port, {"7,88\n"});
    ASSERT_TRUE(poll_until_some(second, positions, out));
    EXPECT_EQ(out[0].value, 88.0);
    feed::close_udp_feed(second);
}

TEST(UdpSpec, PortsAreWholeNumbersUpTo65535)
{
    int port = -1;
    EXPECT_TRUE(feed::parse_udp_spec("udp:5500", port));
    EXPECT_EQ(port, 5500);
    for (const char* bad : {"udp:", "udp:65536", "udp:-1", "udp:55x", "tcp:5500", "5500", "udp: 5"})
        EXPECT_FALSE(feed::parse_udp_spec(bad, port)) << bad;
}

}  // namespace
