// The live UDP feed on the loopback interface.
#include "host/feed/udp_feed.h"

#include "host/feed/csv_line.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace feed {

namespace {

// Larger than the biggest UDP payload over IPv4 (65507 bytes), so recv never cuts a datagram
// short.
constexpr size_t kDatagramBytes = 65536;

// One line of a datagram, checked whole; counted as received or malformed.
void take_line(UdpFeed& feed, std::string_view line)
{
    // Blank pieces, such as the "\r" of an empty CRLF line, count as neither received nor
    // malformed.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    std::string bad = is_text(line) ? parse_sample(line, feed.columns.size(), &feed.columns, feed.sample)
                                    : std::string("not text");
    if (bad.empty()) {
        ++feed.received;
        return;
    }
    ++feed.malformed;
    // Two counts are kept: udp_feed_report clears this one, while malformed runs for the life of
    // the feed.
    ++feed.unreported;
    feed.last_problem = std::move(bad);
}

}  // namespace

bool parse_udp_spec(const std::string& spec, int& port)
{
    // The size test refuses a bare "udp:" with no port after it.
    if (spec.rfind("udp:", 0) != 0 || spec.size() == 4) return false;
    int v = 0;
    const char* begin = spec.data() + 4;
    const char* end = spec.data() + spec.size();
    const auto [stop, ec] = std::from_chars(begin, end, v);
    // from_chars stops at the first character that does not fit, so `stop != end` refuses "5500x".
    // It accepts a minus sign, hence the test for negatives. PORT is written only when everything
    // holds.
    if (ec != std::errc() || stop != end || v < 0 || v > 65535) return false;
    port = v;
    return true;
}

// Everything is built in a local feed, so on failure the caller's feed stays open and unchanged.
// MAP is bound before the socket is made, so a wrong map is reported without touching the port.
std::string open_udp_feed(UdpFeed& feed, int port, FeedMap& map)
{
    UdpFeed f;
    f.name = "udp:" + std::to_string(port);
    bool by_position = true;
    for (const MapRow& row : map.rows)
        if (row.column.find_first_not_of("0123456789") != std::string::npos) by_position = false;
    if (map.columns.empty() && !by_position)
        return map.file + ": a live feed has no header: give its columns in a line `columns NAME,NAME,...` "
                          "or name columns by position";
    if (!map.columns.empty()) {
        f.columns = map.columns;
    } else {
        // Positions are whole numbers from 1 to 10000 (the map's parser saw to it).
        int widest = 0;
        for (const MapRow& row : map.rows) {
            int position = 0;
            std::from_chars(row.column.data(), row.column.data() + row.column.size(), position);
            widest = std::max(widest, position);
        }
        // Names run from "1" without gaps: rows for columns 3 and 12 give twelve names, and that
        // count is the width handed to parse_sample for each line.
        for (int i = 1; i <= widest; ++i) f.columns.push_back(std::to_string(i));
    }
    if (std::string bad = bind_map(map, f.columns, f.name); !bad.empty()) return bad;

    f.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (f.fd < 0) return f.name + ": cannot listen: " + std::strerror(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(f.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // errno is saved first because close may overwrite it.
        const int err = errno;
        ::close(f.fd);
        return f.name + ": cannot listen: " + std::strerror(err);
    }
    // For port 0 the system picks the port, so it is read back and the name rebuilt for later
    // messages to show the real one.
    socklen_t len = sizeof addr;
    ::getsockname(f.fd, reinterpret_cast<sockaddr*>(&addr), &len);
    f.port = ntohs(addr.sin_port);
    if (port == 0) f.name = "udp:" + std::to_string(f.port);
    f.buffer.resize(kDatagramBytes);
    // The old socket is closed before the assignment, which would overwrite its descriptor and
    // leak it.
    close_udp_feed(feed);
    feed = std::move(f);
    return "";
}

// Success is judged by whether the received count grew, so malformed lines alone give false.
// feed.sample is mapped once, after the drain, rather than for each line.
bool poll_udp_feed(UdpFeed& feed, const FeedMap& map, std::vector<TokenValue>& out)
{
    out.clear();
    if (feed.fd < 0) return false;
    const uint64_t before = feed.received;
    // Bounded: a sender faster than the panel cannot keep this loop going.
    for (int n = 0; n < 4096; ++n) {
        const ssize_t got = ::recv(feed.fd, feed.buffer.data(), feed.buffer.size(), 0);
        // Only a negative result ends the drain: an empty datagram gives 0, holds no lines and is
        // passed over.
        if (got < 0) break;   // EAGAIN: nothing more waiting (other errors: try again next cycle)
        std::string_view datagram(feed.buffer.data(), static_cast<size_t>(got));
        while (!datagram.empty()) {
            const size_t end = datagram.find('\n');
            // With no newline, `end` is npos and substr takes the rest, so a last line without a
            // terminator is still read.
            take_line(feed, datagram.substr(0, end));
            if (end == std::string_view::npos) break;
            datagram.remove_prefix(end + 1);
        }
    }
    if (feed.received == before) return false;
    map_sample(map, feed.sample, out);
    return true;
}

std::string udp_feed_report(UdpFeed& feed, double now)
{
    // last_report starts far in the past, so the first malformed line is reported at once. After a
    // report at 10.0, lines counted at 10.4 wait until 11.0 and go out as one total.
    if (feed.unreported == 0 || now - feed.last_report < 1.0) return "";
    std::string report = feed.name + ": " + std::to_string(feed.unreported) + " malformed line" +
                         (feed.unreported == 1 ? "" : "s") + " in the last second, not applied (last: " +
                         feed.last_problem + ")";
    feed.unreported = 0;
    feed.last_report = now;
    return report;
}

void close_udp_feed(UdpFeed& feed)
{
    if (feed.fd >= 0) ::close(feed.fd);
    // With fd at -1 a second close does nothing and poll_udp_feed returns false.
    feed.fd = -1;
}

}  // namespace feed
