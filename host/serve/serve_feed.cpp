// The live panel flown by a feed: a recorded flight played a sample a cycle
// (given with --feed FILE, or started from the page), or a simulator's live
// feed over UDP (--feed udp:PORT).  The feed's variables are set on the
// panel thread, between two cycles, like everything else the page does.
#include "host/serve/serve_live.h"

#include <cmath>
#include <filesystem>
#include <iostream>

namespace panel {

namespace {

// Opens FEED with MAP and starts it from its first sample.
std::string open_started(FeedSource& source, const std::string& feed, const std::string& map)
{
    std::string bad = open_feed(source, feed, map);
    if (bad.empty()) bad = start_feed(source, std::nan(""), std::nan(""));
    return bad;
}

}  // namespace

std::string open_serve_feed(LivePanel& live)
{
    if (live.options.feed.empty()) return "";
    auto source = std::make_shared<FeedSource>();
    if (std::string bad = open_started(*source, live.options.feed, live.options.feed_map); !bad.empty()) return bad;
    apply_feed_presets(*live.host, *source);
    if (source->live) std::cerr << "panelhost serve: listening for the feed on " << source->udp.name << "\n";
    live.feed = std::move(source);
    live.feed_ended = false;
    return "";
}

void feed_before_live_cycle(LivePanel& live)
{
    if (!live.feed) return;
    FeedSource& feed = *live.feed;
    if (!live.feed_ended && !feed_before_cycle(*live.host, feed)) {
        live.feed_ended = true;
        std::cerr << "panelhost serve: " << feed.name << " played to its end; the panel keeps its last values\n";
    }
    if (feed.live) {
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (std::string report = feed::udp_feed_report(feed.udp, now); !report.empty()) {
            std::cerr << "panelhost serve: " << report << "\n";
            live.feed_report = std::move(report);
        }
    }
}

void feed_after_live_cycle(LivePanel& live)
{
    if (!live.feed) return;
    for (const std::string& w : feed_warnings(*live.host, *live.feed)) std::cerr << "panelhost serve: " << w << "\n";
}

std::string open_page_flight(const ServeOptions& options, std::shared_ptr<FeedSource>& out)
{
    std::error_code ec;
    if (options.flight_file.empty() || !std::filesystem::exists(options.flight_file, ec))
        return "no recorded flight to play (serve --feed FILE names one)";
    auto source = std::make_shared<FeedSource>();
    if (std::string bad = open_feed(*source, options.flight_file, options.flight_map); !bad.empty()) return bad;
    out = std::move(source);
    return "";
}

std::string play_page_flight(LivePanel& live, std::shared_ptr<FeedSource> flight)
{
    if (live.feed && live.feed->live)
        return "the panel is fed live by " + live.feed->name + "; a recorded flight is not played over it";
    apply_feed_presets(*live.host, *flight);
    live.feed = std::move(flight);
    live.feed_ended = false;
    return "";
}

bool stop_page_flight(LivePanel& live)
{
    if (!live.feed || live.feed->live || live.feed_ended) return false;
    live.feed_ended = true;
    return true;
}

Json live_feed_json(const LivePanel& live)
{
    if (!live.feed) return nullptr;
    const FeedSource& feed = *live.feed;
    Json j{{"name", feed.name}, {"live", feed.live}};
    if (feed.live) {
        j["playing"] = true;
        j["report"]  = live.feed_report;
        return j;
    }
    j["playing"] = !live.feed_ended;
    j["time"]    = feed.player.cycle == 0 ? Json(nullptr) : json_number(feed::player_time(feed.player));
    j["end"]     = json_number(feed.player.end_time);
    return j;
}

}  // namespace panel
