// feed_source.h - a feed driving a host: the glue between the feed library
// (which knows nothing of the host) and the host's variables and cycles.
//
// A FeedSource is a recorded file being played or a live UDP feed, with its
// map.  Between two cycles the host asks it for the next sample and sets
// the variables the map gives (all of one sample, or none).  Used by the
// `feed` script command, `panelhost render --feed`, `panelhost film` and
// `panelhost serve --feed`.
#pragma once

#include "host/feed/recording.h"
#include "host/feed/udp_feed.h"

#include <string>
#include <vector>

namespace panel {

struct Host;

struct FeedSource {
    std::string     name;        // the feed as given: a file, or "udp:PORT"
    feed::FeedMap   map;
    feed::Recording recording;   // a recorded file
    feed::Player    player;      // its play, once started
    feed::UdpFeed   udp;         // a live feed (udp.fd >= 0)
    bool            live   = false;
    bool            warned = false;   // the warnings of tokens no gauge reads are out
    std::vector<feed::TokenValue> values;   // the sample being applied
    FeedSource() = default;
    ~FeedSource();
    FeedSource(const FeedSource&) = delete;
    FeedSource& operator=(const FeedSource&) = delete;
};

// The map a feed uses when none is given: FEED's name with ".map" in place
// of its extension, beside it.
std::string default_map_path(const std::string& feed);

// Opens FEED (a recorded file, or "udp:PORT" to listen on loopback) with
// the map MAP ("" = default_map_path, not for a live feed).  A recorded file
// is read and checked whole.  "" or one line naming the file and line.
std::string open_feed(FeedSource& source, const std::string& feed, const std::string& map);

// Starts playing a recorded feed from FROM to TO (times of its time column;
// NaN for its first or last sample).  "" or what is wrong.
std::string start_feed(FeedSource& source, double from, double to);

// Sets the map's `set` values (before the panel is placed, the gauges see
// them from their set-up on).
void apply_feed_presets(Host& host, const FeedSource& source);

// Sets the variables of the next sample, between two cycles.  A recorded
// feed: false when its play is over (nothing set).  A live feed: the last
// whole line that arrived since the last call, if any; always true.
bool feed_before_cycle(Host& host, FeedSource& source);

// Seconds of feed played before a picture or a film begins, so that needles
// that turn a few degrees a cycle, and flags a cycle late, have settled.
constexpr double kSettleSeconds = 2.0;

// Plays a recorded feed from kSettleSeconds before AT (or its start) up to
// AT, a cycle a sample, for a picture of the panel at AT.  Warnings of
// tokens no gauge reads go to WARNINGS.  "" or what is wrong.
std::string play_feed_until(Host& host, FeedSource& source, double at, std::vector<std::string>& warnings);

// Once, after the first cycle the feed drove: one warning for each map line
// whose token no placed gauge has read.
std::vector<std::string> feed_warnings(const Host& host, FeedSource& source);

}  // namespace panel
