// udp_feed.h - a live feed: the simulator's generic ASCII lines over UDP.
//
// The simulator sends one datagram per sample (`--generic=socket,out,HZ,
// 127.0.0.1,PORT,udp,PROTOCOL`), each one line of comma-separated numbers
// without a header; the map's `columns` line gives their names, or the map
// names columns by position.  The feed listens on the loopback interface
// only.
//
// Between cycles the caller drains what has arrived: the last well-formed
// line's values are applied (older lines of the same drain are superseded
// by it), nothing when nothing arrived, so a late or lost datagram leaves
// the last values.  A malformed line is never applied, not even in part; it
// is counted, and the count is reported at most once a second.
#pragma once

#include "host/feed/feed_map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace feed {

struct UdpFeed {
    std::string              name;          // "udp:PORT", for messages
    int                      fd   = -1;
    int                      port = 0;      // the port listened on
    std::vector<std::string> columns;       // names of the columns a line holds
    uint64_t    received   = 0;             // well-formed lines
    uint64_t    malformed  = 0;             // malformed lines, in all
    uint64_t    unreported = 0;             // malformed since the last report
    std::string last_problem;               // what was wrong with the last malformed line
    double      last_report = -1e300;       // seconds, the caller's clock
    std::vector<double> sample;             // last well-formed line
    std::vector<char>   buffer;             // one datagram
};

// "udp:PORT" as a port from 0 to 65535 (0: any free port); false for
// anything else.
bool parse_udp_spec(const std::string& spec, int& port);

// Opens the feed on 127.0.0.1:PORT (0: a free port, then in feed.port) for
// lines of MAP's columns, and binds MAP to them.  "" or one line:
// "udp:5500: cannot listen: Address already in use", "MAP: a live feed has
// no header: give its columns in a line `columns NAME,NAME,...` or name
// columns by position", "MAP:LINE: udp:5500 has no column "X"".
std::string open_udp_feed(UdpFeed& feed, int port, FeedMap& map);

// Reads every datagram waiting, without blocking.  When at least one
// well-formed line arrived, OUT holds the variables of the last one (in the
// map's order) and the result is true; otherwise OUT is empty.
bool poll_udp_feed(UdpFeed& feed, const FeedMap& map, std::vector<TokenValue>& out);

// The report of malformed lines, at most once a second of NOW (seconds, any
// steady clock): "udp:5500: 3 malformed lines in the last second (last: …)",
// or "" when there is nothing to report yet.
std::string udp_feed_report(UdpFeed& feed, double now);

void close_udp_feed(UdpFeed& feed);

}  // namespace feed
