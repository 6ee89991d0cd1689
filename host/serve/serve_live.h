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
#include "host/serve/serve_net.h"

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
//
// With `vars`, each `var` line is checked as a page's variable request is:
// a token that a placed gauge reads, a finite value within its range.
std::string load_player(Player& player, const std::string& name, const std::string& text,
                        const std::string& served_panel, const std::string& base_dir = ".",
                        const std::vector<LiveVar>* vars = nullptr);

// ----------------------------------------------------------- the panel

// The press the page holds down: the button goes down with a long hold and
// comes up when the page says so, or after kMaxHoldCycles at the latest,
// should the page never say so.
//
// On a repeating area (a knob half, a raise or lower spot) the press
// triggers once; only a button still down after the repeat delay (half a
// second by default, as a keyboard waits) starts the repeat, once a cycle.  A tap
// thus moves a knob by one step.
struct LivePress {
    bool        down  = false;
    std::string gauge;
    int32_t     x = 0, y = 0;      // background pixels
    uint64_t    cycle = 0;         // host cycle at the press
    bool        waits_to_repeat = false;   // a repeating area, repeat not begun
    uint64_t    repeat_cycle = 0;          // host cycle the button is held from (the repeat's start)
};

// The cycles a press has held the button so far, as a script's `click
// ... hold N` gives them: from the start of the repeat on a repeating area.
uint64_t live_held_cycles(const LivePress& press, const Host& host);
constexpr uint64_t kMaxHoldCycles = 18 * 120;   // two minutes

// What one element shows now, as plain values compared cheaply from
// cycle to cycle: hidden; a static picture's or an icon's picture; a
// needle's degrees (x); a slider's, drum's or sprite's offsets (x, y; a
// drum's counted from the low end of its range); a sprite's rotation; a
// string's text as UTF-8.  Already made drawable as the renderer makes them.
struct LiveElementShown {
    bool        present = false;   // false: no element in this slot
    uint32_t    kind    = 0;
    bool        hidden  = false;
    int32_t     picture = 0;
    double      x = 0.0, y = 0.0, rotation = 0.0;
    std::string text;
};
// What a gauge shows: whether its tree was drawn, each element in draw
// order, and why the renderer leaves part of it out ("" when it does not).
struct LiveGaugeShown {
    bool                      plotted = false;
    std::vector<LiveElementShown> elements;
    std::string               problem;
};
// What the state shows, as plain values: built each cycle (and after each
// piece of work for a page) by the panel thread, compared with the one
// before to find what changed, and turned into JSON only for what changed
// or when a page asks for the whole state.
struct LiveSnapshot {
    uint64_t cycle = 0;
    std::shared_ptr<const std::vector<int32_t>>     tokens;    // the variables, in the order of LivePanel::vars
    std::vector<double>                             values;    // their values, in that order
    std::shared_ptr<const Json>                     systems;   // null Json while the systems server is not placed
    Json held, playing, play_failures, feed;
    bool recording = false, paused = false;
    std::shared_ptr<const std::vector<std::string>> gauge_ids; // placement ids, in placement order
    std::shared_ptr<const std::vector<LiveGaugeShown>>  drawn;     // by gauge, in that order
};

// The state as GET /api/state gives it without its events (cycle, vars,
// systems, held, recording, playing, play_failures, paused, feed, drawn,
// drawing_warnings).
Json snapshot_json(const LiveSnapshot& snapshot);

// What the pages read of the panel, published by the panel thread after
// each cycle and after each piece of work it did for a page: built once,
// read by every viewer without the panel thread.
struct LivePublished {
    uint64_t         seq = 0;          // number of publications so far
    uint64_t         epoch = 0;        // counts placements of the panel: a stream starts over
    std::shared_ptr<const LiveSnapshot> snapshot;   // the state now
    std::shared_ptr<const Json> state; // snapshot_json of it, once a page has asked (else null)
    std::deque<Json> events;           // the newest key events (options.event_history), oldest first
    size_t           first_event = 0;  // index of events.front()
    // What each publication changed, the newest last: seq, cycle, changed
    // variables, new events, and the parts of the state that changed.
    struct Change {
        uint64_t                           seq;
        std::shared_ptr<const std::string> text;   // its JSON
        bool                               idle;   // only the cycle count moved
    };
    std::deque<Change> changes;
};
constexpr size_t kChangesKept = 256;

// One frame of the panel: drawn on the panel thread, turned into PNG bytes
// by the first HTTP thread that sends it.
struct LiveFrame {
    uint64_t                           number = 0;   // host cycle it shows; 0 = none yet
    uint64_t                           version = 0;  // counts the changes of the picture
    std::shared_ptr<const Canvas>      canvas;
    std::shared_ptr<const std::string> png;          // null until encoded
};

struct LivePanel {
    ServeOptions options;
    Admission    admission;   // names and key a request must carry; set before the server listens

    // ---- shared with the HTTP threads, under `mutex`
    std::mutex                          mutex;
    std::condition_variable             wake;        // work arrived, or stop
    std::deque<std::function<void()>>   work;
    bool                                stopping = false;

    // ---- the latest frame, under `frame_mutex`
    std::mutex              frame_mutex;
    std::mutex              encode_mutex;   // one PNG encoding at a time
    std::condition_variable frame_ready;
    LiveFrame               frame;
    std::chrono::steady_clock::time_point frame_wanted_until{};   // draw frames while pages ask
    bool                    frames_closed = false;   // the panel stopped: no frame will come

    // ---- what the pages read, under `published_mutex`
    std::mutex              published_mutex;
    std::condition_variable published_ready;
    LivePublished           published;
    bool                    streams_closed = false;
    std::string             instance;   // differs between two runs of the server

    std::thread thread;

    // ---- panel thread only
    std::unique_ptr<Host> host;
    PanelView             view;          // the panel's size and colour
    std::unique_ptr<Renderer> renderer;
    Canvas                drawn;         // the panel as the renderer keeps it between frames
    std::vector<LiveVar>  vars;
    LivePress             press;
    Recorder              recorder;
    Player                player;
    std::vector<std::string> warnings;   // gauges left out at start
    std::string           panel_path;    // panel file as the scripts name it
    size_t                events_published = 0;   // host events already in `published`
    bool                  paused = false;         // cycles stopped by the page
    uint64_t              steps = 0;              // cycles to run while paused
    bool                  demo_loops = false;     // the demo flight starts over when it ends
    std::shared_ptr<const LiveSnapshot> last_snapshot;   // the state last published
    std::chrono::steady_clock::time_point systems_read{}; // when the systems block was last read
    std::shared_ptr<FeedSource> feed;    // --feed, or the page's flight: sets variables between cycles
    bool                  feed_ended = false;   // a recorded feed played to its end
    std::string           feed_report;          // a live feed's last report of malformed lines
};

// Publishes the panel's state for the pages (panel thread).  `cycle_ran`:
// a cycle has run since the last publication (the systems block is read
// again only then).
void publish_state(LivePanel& live, bool cycle_ran);

// GET /api/state from what was published (any thread).
Json published_state_json(LivePanel& live, size_t events_from);

// The first message of a stream: the whole state, the newest `events`
// key events, and `seq`, the publication it shows (any thread).
std::string stream_full_message(LivePanel& live, uint64_t& seq);

// Starts the panel thread: creates the host, places the panel and begins
// the cycles.  "" once running, else why the panel could not be placed (the
// thread has then ended).
std::string start_panel(LivePanel& live);

// Stops the cycles; the host is taken down on the panel thread.
void stop_panel(LivePanel& live);

// Ends the requests that wait for the next frame or cycle, now.
void stop_streams(LivePanel& live);

// Reads the demo flight and starts playing it on the panel.  "" or why not.
std::string start_demo(LivePanel& live);

// Takes the placed gauges down and places the panel afresh, so that a
// played flight starts from the gauges' initial state (panel thread).  ""
// or why the panel could not be placed again.
std::string replace_panel(LivePanel& live);

// Loads the demo flight into the player (panel thread); "" or why not.
std::string load_demo(LivePanel& live, const std::string& text);

// Runs `work` on the panel thread between two cycles and returns its result;
// nullopt when the panel thread did not get to it within `timeout`.  The
// work must not refer to the caller's locals by reference (it may run after
// the caller gave up waiting).
template <class R>
std::optional<R> call_on_panel(LivePanel& live, std::function<R(LivePanel&)> work,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
{
    auto task = std::make_shared<std::packaged_task<R()>>([&live, work = std::move(work)]() {
        R result = work(live);
        // What the work changed is readable before its answer is.
        if (live.host) publish_state(live, false);
        return result;
    });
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

// ------------------------------------------------ the page's own drawing

// Once per gauge: its elements' drawing settings in draw order (kind, depth,
// picture, position, offset, icon picture count, sprite texture scale,
// string box, colours, face and weight) and its pictures (id, size).
Json gauge_drawing_json(const HostGauge& gauge);
// What an element's (a gauge's) host records show now, read into plain
// values; the background's problem from its picture's size.
void read_element_shown(const HostElement& rec, LiveElementShown& out);
void read_gauge_shown(const HostGauge& gauge, LiveGaugeShown& out);   // reuses out's room
bool same_shown(const LiveElementShown& a, const LiveElementShown& b);
Json element_shown_json(const LiveElementShown& shown);
// `plotted` and `elements` (one object per element) of a gauge.
Json gauge_shown_json(const LiveGaugeShown& gauge);
// What differs between two states of a gauge (before null: all of it):
// `plotted` when it changed and the changed elements by index; left as it
// is when nothing differs.
void add_drawn_change(const LiveGaugeShown* before, const LiveGaugeShown& now, Json& out);
// A copy of a gauge's picture (see-through black with alpha 0); false when
// it has no such picture or the picture is damaged.
bool copy_picture(const HostGauge& gauge, int32_t id, Canvas& out);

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
