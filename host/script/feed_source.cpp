// Feeds driving the host's variables between cycles.
#include "host/script/feed_source.h"

#include "host/core/files.h"
#include "host/core/host.h"
#include "host/core/numbers.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>

namespace panel {

// Opens a recorded or live feed and writes its samples into the host's variables, a sample at a
// time between cycles. open_feed fills the FeedSource with the map and then either the whole
// recording or the UDP feed. A recording also needs start_feed before feed_before_cycle can step
// its player; a live feed is polled as soon as it is open. play_feed_until joins starting,
// stepping and cycling for one picture of a recording that is already open.
FeedSource::~FeedSource() { feed::close_udp_feed(udp); }

namespace {

// A map or a recorded feed is read as every file the host reads: a plain
// file only, never waiting on a FIFO or a device, and no more than its
// limit.  "" or "FILE: cannot read: reason".
std::string read_feed_file(const std::string& path, size_t limit, std::string& text)
{
    if (std::string bad = read_whole_file(path, text, limit); !bad.empty()) return path + ": cannot read: " + bad;
    return "";
}

}  // namespace

std::string default_map_path(const std::string& feed)
{
    // "flight.csv" gives "flight.map"; a name without an extension gets ".map" appended.
    return std::filesystem::path(feed).replace_extension(".map").string();
}

std::string open_feed(FeedSource& source, const std::string& feed_name, const std::string& map)
{
    int port = 0;
    // Searching back from position 0 makes this a prefix test, so a file whose own name begins
    // with "udp:" is taken as a live feed.
    const bool live = feed_name.rfind("udp:", 0) == 0;
    if (live && !feed::parse_udp_spec(feed_name, port))
        return feed_name + ": not a live feed (udp:PORT, a port from 0 to 65535; 0 takes any free one)";
    if (live && map.empty()) return feed_name + ": a live feed needs a map (--map MAP)";
    const std::string map_path = map.empty() ? default_map_path(feed_name) : map;
    // The source is changed from here on even when opening fails, so use it only after an empty
    // result.
    source.name = feed_name;
    source.live = live;
    source.warned = false;
    std::string text;
    std::string bad = read_feed_file(map_path, feed::kMaxMapFileBytes, text);
    if (bad.empty()) bad = feed::parse_map(text, map_path, source.map);
    if (!bad.empty()) {
        if (map.empty()) bad += " (the map beside the feed, when none is given)";
        return bad;
    }
    if (live) return feed::open_udp_feed(source.udp, port, source.map);
    if (bad = read_feed_file(feed_name, feed::kMaxRecordingBytes, text); !bad.empty()) return bad;
    std::istringstream lines(std::move(text));
    return feed::parse_recording(lines, feed_name, source.map, source.recording);
}

std::string start_feed(FeedSource& source, double from, double to)
{
    if (source.live) return "";
    // The player is started first because the cycle count below is taken from it.
    if (std::string bad = feed::start_player(source.player, source.recording, source.map, from, to); !bad.empty())
        return bad;
    // Played one sample a cycle, a stretch of times far apart (a time
    // column of 1e100) would run for ever: the cycle limit holds here too.
    if (feed::player_cycles(source.player) > static_cast<uint64_t>(kMaxCycles))
        return source.name + ": the stretch to play is longer than the limit of " + std::to_string(kMaxCycles) +
               " cycles (choose a shorter one with from and to)";
    return "";
}

void apply_feed_presets(Host& host, const FeedSource& source)
{
    for (const feed::Preset& p : source.map.presets) set_var(host, p.token, p.value);
}

bool feed_before_cycle(Host& host, FeedSource& source)
{
    if (source.live) {
        // When the poll brings nothing the variables keep their last values, and the cycle still
        // goes ahead.
        if (feed::poll_udp_feed(source.udp, source.map, source.values))
            for (const feed::TokenValue& tv : source.values) set_var(host, tv.token, tv.value);
        return true;
    }
    if (!feed::player_step(source.player, source.values)) return false;
    for (const feed::TokenValue& tv : source.values) set_var(host, tv.token, tv.value);
    return true;
}

std::string play_feed_until(Host& host, FeedSource& source, double at, std::vector<std::string>& warnings)
{
    if (source.live) return source.name + ": a live feed has no time to render at";
    // Without a time column the start counts as 0. With a first time of 10, AT 30 plays from 28,
    // but AT 11 plays from 10, not 9.
    const double first = source.map.time_index < 0 ? 0.0 : source.recording.row(0)[source.map.time_index];
    const double from = std::max(first, at - kSettleSeconds);
    if (std::string bad = start_feed(source, from, at); !bad.empty()) return bad;
    // The warnings come after the cycle because they depend on the tokens the gauges have read by
    // then.
    while (feed_before_cycle(host, source)) {
        run_cycles(host, 1);
        for (std::string& w : feed_warnings(host, source)) warnings.push_back(std::move(w));
    }
    return "";
}

std::vector<std::string> feed_warnings(const Host& host, FeedSource& source)
{
    if (source.warned) return {};
    // Set even if no warning results, so tokens are judged only at the first call.
    source.warned = true;
    return feed::unread_token_warnings(source.map,
                                       [&](int32_t token) { return host.tokens_read.count(token) != 0; });
}

}  // namespace panel
