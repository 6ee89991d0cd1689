// serve_live.h - the live panel's own records: the panel thread with its
// work queue, the press that the page holds, the recorder, the scenario
// player and the catalogue of variables the page can set.
//
// Everything in LivePanel below the "panel thread only" line is touched only
// on the panel thread; the HTTP threads reach it by posting work with
// call_on_panel().
#pragma once

#include "host/core/events.h"
#include "host/core/host.h"
#include "host/script/feed_source.h"
#include "host/script/json_dump.h"
#include "host/draw/render.h"
#include "host/script/script.h"
#include "host/serve/serve.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace panel {

// ------------------------------------------------------------ variables

// One host variable the page offers: a token that a placed gauge reads.
struct LiveVar {
    int32_t     token = 0;
    std::string role;              // short role name, or "variable" when unknown
    double      min   = 0.0;       // range the page may set
    double      max   = 0.0;
    double      step  = 1.0;       // slider step
    std::vector<std::string> gauges;   // placement ids of the gauges that read it
};

// The tokens the placed gauges read: every ModuleVar of their elements, and
// the stand-alone variables that routine gauges read through lookup_var,
// from a table of the known modules.  Sorted by token.
std::vector<LiveVar> collect_live_vars(const Host& host);


// ------------------------------------------------------------- recorder

// Turns what happens on the live panel into a scenario script that
// `panelhost run` replays: the panel and the variables as they stood at the
// start, then `var`, `click ... [hold N]` and `cycle N` lines in the order
// they happened.
struct Recorder {
    bool                     on = false;
    uint64_t                 last_cycle = 0;   // cycle up to which `cycle` lines are written
    std::vector<std::string> lines;
    long                     open_click = -1;  // line of a press not yet released
};

// A value as a script writes it: shortest decimal that reads back the same
// double; nan, inf, -inf, -0.
std::string script_value(double value);

void        record_start(Recorder& rec, const Host& host, const std::string& panel_file);
void        record_var(Recorder& rec, const Host& host, int32_t token, double value);
void        record_press(Recorder& rec, const Host& host, const std::string& gauge, int32_t x, int32_t y);
void        record_release(Recorder& rec, uint64_t held_cycles);
void        record_click(Recorder& rec, const Host& host, const std::string& gauge, int32_t x, int32_t y,
                         uint64_t hold);
std::string record_text(Recorder& rec, const Host& host);   // the script so far
std::string record_stop(Recorder& rec, const Host& host);   // the whole script; recording ends

// --------------------------------------------------------------- player

// A scenario played on the live panel: its `cycle N` lines wait N live
// cycles instead of running them at once.
struct Player {
    bool                    active = false;
    std::string             name;     // "demo", "recording", ...
    std::vector<ScriptLine> lines;    // commands only, comments and blank lines dropped
    size_t                  next = 0; // next line to run
    uint64_t                wait = 0; // live cycles left of the current `cycle` line
    std::vector<std::string> failures;   // "NAME:LINE: message" of lines that failed while playing
};

// Reads and checks a script for live play.  `var`, `click` and `cycle`
// lines play; `panel` naming the panel being served (a relative name taken
// from `base_dir`), `dump` and `png` lines are passed over; any other
// command would change the placed gauges or write files and is refused.
// "" when playable, else "NAME:LINE: message"; the player is left as it
// was on failure.
std::string load_player(Player& player, const std::string& name, const std::string& text,
                        const std::string& served_panel, const std::string& base_dir = ".");

// ----------------------------------------------------------- the panel

// The press the page holds down: the button goes down with a long hold and
// comes up when the page says so, or after kMaxHoldCycles at the latest,
// should the page never say so.
struct LivePress {
    bool        down  = false;
    std::string gauge;
    int32_t     x = 0, y = 0;      // background pixels
    uint64_t    cycle = 0;         // host cycle at the press
};
constexpr uint64_t kMaxHoldCycles = 18 * 120;   // two minutes

// One frame of the panel: drawn on the panel thread, turned into PNG bytes
// by the first HTTP thread that sends it.
struct LiveFrame {
    uint64_t                           number = 0;   // host cycle it shows; 0 = none yet
    std::shared_ptr<const Canvas>      canvas;
    std::shared_ptr<const std::string> png;          // null until encoded
};

struct LivePanel {
    ServeOptions options;

    // ---- shared with the HTTP threads, under `mutex`
    std::mutex                          mutex;
    std::condition_variable             wake;        // work arrived, or stop
    std::deque<std::function<void()>>   work;
    bool                                stopping = false;

    // ---- the latest frame, under `frame_mutex`
    std::mutex              frame_mutex;
    std::condition_variable frame_ready;
    LiveFrame               frame;
    std::chrono::steady_clock::time_point frame_wanted_until{};   // draw frames while pages ask
    bool                    frames_closed = false;   // the panel stopped: no frame will come

    std::thread thread;

    // ---- panel thread only
    std::unique_ptr<Host> host;
    PanelView             view;          // the panel's size and colour
    std::unique_ptr<Renderer> renderer;
    std::vector<LiveVar>  vars;
    LivePress             press;
    Recorder              recorder;
    Player                player;
    std::vector<std::string> warnings;   // gauges left out at start
    std::string           panel_path;    // panel file as the scripts name it
    std::shared_ptr<FeedSource> feed;    // --feed, or the page's flight: sets variables between cycles
    bool                  feed_ended = false;   // a recorded feed played to its end
    std::string           feed_report;          // a live feed's last report of malformed lines
};

// Starts the panel thread: creates the host, places the panel and begins
// the cycles.  "" once running, else why the panel could not be placed (the
// thread has then ended).
std::string start_panel(LivePanel& live);

// Stops the cycles; the host is taken down on the panel thread.
void stop_panel(LivePanel& live);

// Runs `work` on the panel thread between two cycles and returns its result;
// nullopt when the panel thread did not get to it within `timeout`.  The
// work must not refer to the caller's locals by reference (it may run after
// the caller gave up waiting).
template <class R>
std::optional<R> call_on_panel(LivePanel& live, std::function<R(LivePanel&)> work,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
{
    auto task = std::make_shared<std::packaged_task<R()>>(
        [&live, work = std::move(work)]() { return work(live); });
    std::future<R> result = task->get_future();
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        if (live.stopping) return std::nullopt;
        live.work.push_back([task]() { (*task)(); });
    }
    live.wake.notify_one();
    if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return result.get();
}

// The page's actions, on the panel thread.  Each records itself when the
// recorder is on.
void live_set_var(LivePanel& live, int32_t token, double value);
// A press at background pixel (x, y) of gauge ID; "" or the host's refusal.
std::string live_press(LivePanel& live, const std::string& gauge, int32_t x, int32_t y);
// Lets the held button up; the cycles it was held, or nullopt with no press.
std::optional<uint64_t> live_release(LivePanel& live);
// A click as a script gives it, with a fixed hold.
std::string live_click(LivePanel& live, const std::string& gauge, int32_t x, int32_t y, uint64_t hold);

// ------------------------------------------------------------- JSON

Json live_panel_json(const LivePanel& live);                 // GET /api/panel
Json live_state_json(const LivePanel& live, size_t events_from);   // GET /api/state

// ------------------------------------------------------------- feeds

// On the panel thread before the panel is placed: opens --feed (a recorded
// file from its first sample, or the live feed's port) and sets its map's
// presets.  "" or the one line that refuses the start.
std::string open_serve_feed(LivePanel& live);
// Before each cycle: the feed's next sample (a recorded one once, then its
// last values stay); a live feed's malformed lines reported once a second.
void feed_before_live_cycle(LivePanel& live);
// After each cycle: the map's tokens no placed gauge reads, once.
void feed_after_live_cycle(LivePanel& live);
// The page's recorded flight (options.flight_file with flight_map), read
// and checked whole off the panel thread, not yet started.  "" or the one
// line naming the file and line.
std::string open_page_flight(const ServeOptions& options, std::shared_ptr<FeedSource>& out);
// On the panel thread: plays FLIGHT (started) in place of a recorded feed;
// "" or why not (a live feed is flying the panel).
std::string play_page_flight(LivePanel& live, std::shared_ptr<FeedSource> flight);
// Stops a recorded feed where it is (the panel keeps its values); false
// when none was playing.
bool stop_page_flight(LivePanel& live);
// The feed for GET /api/state: null, or its name, whether live, whether
// playing, the time of its last sample and of its end; for a live feed the
// last report of malformed lines ("" before any).
Json live_feed_json(const LivePanel& live);

}  // namespace panel
