// The feed script command.
//
//   feed FILE [map MAP] [from T] [to T]
//
// plays a recorded feed on the panel, one sample a cycle (the cycles run
// within the line; `cycle N` lines after it run on from where it ended).
// The map's `set` values are set first.  Without `map`, the map is FILE's
// name with ".map" beside it.  FROM and TO are times of the map's time
// column.
#include "host/script/feed_source.h"

#include "host/core/host.h"
#include "host/core/numbers.h"
#include "host/script/script.h"

#include <cmath>
#include <iostream>

namespace panel {

namespace {

constexpr char kUsage[] = "feed FILE [map MAP] [from T] [to T]";

struct FeedArguments {
    std::string file, map;
    double from = std::nan(""), to = std::nan("");
};

std::string parse_feed_arguments(const ScriptLine& line, FeedArguments& args)
{
    const std::vector<std::string>& w = line.words;
    if (w.size() < 2 || w.size() % 2 != 0) return std::string("usage: ") + kUsage;
    args.file = w[1];
    if (args.file.rfind("udp:", 0) == 0) return "a script plays recorded feeds only (a live feed never ends)";
    for (size_t i = 2; i + 1 < w.size(); i += 2) {
        const std::string& key = w[i];
        const std::string& value = w[i + 1];
        if (key == "map") {
            args.map = value;
        } else if (key == "from" || key == "to") {
            double t = 0;
            if (!parse_value(value, t) || !std::isfinite(t)) return key + " \"" + value + "\" is not a time in seconds";
            (key == "from" ? args.from : args.to) = t;
        } else {
            return "\"" + key + "\": expected map, from or to (usage: " + kUsage + ")";
        }
    }
    return "";
}

// The files are read and checked with the rest of the script, before
// anything runs.
std::string check_feed(const ScriptLine& line)
{
    FeedArguments args;
    if (std::string bad = parse_feed_arguments(line, args); !bad.empty()) return bad;
    FeedSource source;
    if (std::string bad = open_feed(source, args.file, args.map); !bad.empty()) return bad;
    return start_feed(source, args.from, args.to);
}

std::string run_feed(Host& host, const ScriptLine& line)
{
    FeedArguments args;
    if (std::string bad = parse_feed_arguments(line, args); !bad.empty()) return bad;
    FeedSource source;
    if (std::string bad = open_feed(source, args.file, args.map); !bad.empty()) return bad;
    if (std::string bad = start_feed(source, args.from, args.to); !bad.empty()) return bad;
    apply_feed_presets(host, source);
    while (feed_before_cycle(host, source)) {
        run_cycles(host, 1);
        for (const std::string& w : feed_warnings(host, source)) std::cerr << w << "\n";
    }
    return "";
}

const ScriptCommand kCommands[] = {
    /* name   usage   check       run */
    {"feed",  kUsage, check_feed, run_feed},
};

}  // namespace

extern const ScriptCommandTable feed_commands = {kCommands, static_cast<int>(std::size(kCommands))};

}  // namespace panel
