// The live panel's thread: it owns the host, runs the update cycles at the
// panel's pace, does the work that the HTTP threads post between two
// cycles, plays scenarios and draws frames while a page asks for them.
#include "host/serve/serve_live.h"
#include "host/serve/serve_draw.h"
#include "host/core/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace panel {

namespace {

using Clock = std::chrono::steady_clock;

// Runs the player's lines due before the next cycle, and counts the cycle
// against the `cycle` line being waited out.
void play_before_cycle(LivePanel& live)
{
    Player& p = live.player;
    while (p.active && p.wait == 0) {
        if (p.next >= p.lines.size()) {
            p.active = false;
            return;
        }
        const ScriptLine& line = p.lines[p.next++];
        const std::string& command = line.words[0];
        std::string failure;
        if (command == "cycle") {
            int64_t n = 1;
            if (line.words.size() > 1) (void)parse_integer(line.words[1], 0, int64_t(1) << 40, n);
            p.wait = static_cast<uint64_t>(n);
        } else if (command == "var") {
            int64_t token = 0;
            double value = 0;
            (void)parse_integer(line.words[1], INT32_MIN, INT32_MAX, token);
            (void)parse_value(line.words[2], value);
            live_set_var(live, static_cast<int32_t>(token), value);
        } else if (command == "click") {
            int64_t x = 0, y = 0, hold = 0;
            (void)parse_integer(line.words[2], INT32_MIN, INT32_MAX, x);
            (void)parse_integer(line.words[3], INT32_MIN, INT32_MAX, y);
            if (line.words.size() == 6) (void)parse_integer(line.words[5], 0, int64_t(1) << 40, hold);
            failure = live_click(live, line.words[1], static_cast<int32_t>(x), static_cast<int32_t>(y),
                                 static_cast<uint64_t>(hold));
        }
        if (!failure.empty())
            p.failures.push_back(line.file + ":" + std::to_string(line.line) + ": " + failure);
    }
    if (p.active && p.wait > 0) --p.wait;
}

// Draws a frame after each cycle while a page has asked for frames lately;
// with no page watching, the panel runs without drawing.
void draw_frame_if_wanted(LivePanel& live)
{
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        if (Clock::now() > live.frame_wanted_until) return;
    }
    // Drawn where it changed; a frame that changed nothing keeps the picture
    // (and its PNG) of the frame before under this cycle's number.
    const FrameChanges changes = render_panel_changes(*live.renderer, *live.host, live.view, live.drawn);
    std::shared_ptr<const Canvas> canvas;
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        if (!changes.changed) canvas = live.frame.canvas;
    }
    const bool same = canvas != nullptr;
    if (!same) canvas = std::make_shared<const Canvas>(live.drawn);
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        live.frame.number = live.host->cycle;
        if (!same) {
            live.frame.canvas = std::move(canvas);
            live.frame.png.reset();
            ++live.frame.version;
        }
    }
    live.frame_ready.notify_all();
}

// Starts the demo flight again from freshly placed gauges (the loop of
// --demo).
std::string start_demo_here(LivePanel& live)
{
    std::ifstream in(live.options.demo_file, std::ios::binary);
    if (!in) return live.options.demo_file + ": cannot read the demo flight";
    std::ostringstream text;
    text << in.rdbuf();
    if (std::string refused = replace_panel(live); !refused.empty()) return refused;
    return load_demo(live, text.str());
}

// A press on a repeating area that is still down after the repeat delay
// starts repeating now: the button is held from here on.
void begin_repeat_if_due(LivePanel& live)
{
    LivePress& p = live.press;
    if (!p.down || !p.waits_to_repeat || live.host->cycle < p.repeat_cycle) return;
    p.waits_to_repeat = false;
    p.repeat_cycle = live.host->cycle;   // the held part counts from here
    (void)click_gauge(*live.host, p.gauge, p.x, p.y, kMaxHoldCycles);
    // Recorded as the click it replays as: the press, the wait, then a
    // click held over the repeat.
    record_release(live.recorder, 0);
    record_press(live.recorder, *live.host, p.gauge, p.x, p.y);
}

void panel_loop(LivePanel& live)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / live.options.cycles_per_second));
    // Work for pages between two cycles: at most this many requests, so
    // that a flood of requests delays the cycle by little.
    constexpr int kWorkPerCycle = 32;
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(live.mutex);
    for (;;) {
        for (int done = 0; !live.work.empty() && done < kWorkPerCycle; ++done) {
            auto work = std::move(live.work.front());
            live.work.pop_front();
            lock.unlock();
            work();
            lock.lock();
            if (Clock::now() >= next) break;   // the cycle is due: it goes first
        }
        if (live.stopping) return;
        if (Clock::now() >= next && live.paused && live.steps == 0) {
            next += period;   // paused: the pages' work goes on, the cycles wait
            if (next < Clock::now() - period) next = Clock::now() + period;
            continue;
        }
        if (Clock::now() >= next) {
            if (live.steps > 0) --live.steps;
            lock.unlock();
            if (!live.player.active && live.demo_loops && live.player.name == live.options.demo_file)
                (void)start_demo_here(live);
            play_before_cycle(live);
            begin_repeat_if_due(live);
            feed_before_live_cycle(live);
            run_cycles(*live.host, 1);
            feed_after_live_cycle(live);
            publish_state(live, true);
            draw_frame_if_wanted(live);
            lock.lock();
            next += period;
            // After a stall (a slow frame, a debugger) go on at the pace
            // from now rather than running the missed cycles in a burst.
            if (next < Clock::now() - period) next = Clock::now() + period;
            continue;
        }
        if (!live.work.empty()) continue;
        live.wake.wait_until(lock, next, [&] { return live.stopping || !live.work.empty(); });
    }
}

}  // namespace

// ------------------------------------------------------------ the thread

std::string start_panel(LivePanel& live)
{
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    live.thread = std::thread([&live, &started]() {
        live.host = std::make_unique<Host>();
        if (!live.options.modules_dir.empty()) live.host->modules_dir = live.options.modules_dir;
        live.panel_path = live.options.panel_file;
        live.renderer = std::make_unique<Renderer>();
        // The feed is opened before the panel is placed, so that the map's
        // set values are there from the gauges' set-up on.
        if (std::string bad = open_serve_feed(live); !bad.empty()) {
            live.renderer.reset();
            live.host.reset();
            started.set_value(bad);
            return;
        }
        std::string refused = place_live_panel(*live.host, live.options.panel_file, live.view, live.warnings);
        if (!refused.empty()) {
            live.renderer.reset();
            live.host.reset();
            started.set_value(refused);
            return;
        }
        live.vars = collect_live_vars(*live.host);
        publish_state(live, true);
        started.set_value("");
        panel_loop(live);
        live.renderer.reset();
        live.feed.reset();
        live.host.reset();   // gauges are taken down here, on the panel thread
    });
    std::string refused = result.get();
    if (!refused.empty()) live.thread.join();
    return refused;
}

std::string replace_panel(LivePanel& live)
{
    if (live.press.down) (void)live_release(live);
    live.player.active = false;
    live.renderer.reset();
    live.host.reset();   // the old gauges go down and their modules unload first
    live.host = std::make_unique<Host>();
    if (!live.options.modules_dir.empty()) live.host->modules_dir = live.options.modules_dir;
    live.renderer = std::make_unique<Renderer>();
    live.warnings.clear();
    std::string refused = place_live_panel(*live.host, live.options.panel_file, live.view, live.warnings);
    live.vars = collect_live_vars(*live.host);
    live.events_published = 0;
    live.last_snapshot.reset();
    {
        std::lock_guard<std::mutex> lock(live.published_mutex);
        live.published.events.clear();
        live.published.first_event = 0;
        live.published.changes.clear();
        ++live.published.epoch;
    }
    publish_state(live, true);
    return refused;
}

void stop_streams(LivePanel& live)
{
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        live.frames_closed = true;
    }
    live.frame_ready.notify_all();
    {
        std::lock_guard<std::mutex> lock(live.published_mutex);
        live.streams_closed = true;
    }
    live.published_ready.notify_all();
}

void stop_panel(LivePanel& live)
{
    {
        std::lock_guard<std::mutex> lock(live.mutex);
        live.stopping = true;
    }
    live.wake.notify_all();
    if (live.thread.joinable()) live.thread.join();
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        live.frames_closed = true;
    }
    live.frame_ready.notify_all();
}

// ------------------------------------------------------- page actions

void live_set_var(LivePanel& live, int32_t token, double value)
{
    set_var(*live.host, token, value);
    record_var(live.recorder, *live.host, token, value);
}

std::string live_press(LivePanel& live, const std::string& gauge, int32_t x, int32_t y)
{
    if (live.press.down) (void)live_release(live);
    const HostGauge* g = find_gauge(*live.host, gauge);
    const MouseRect* area = g != nullptr ? mouse_area_at(*g, PixPoint{x, y}) : nullptr;
    const bool repeats = area != nullptr && (area->mouse_flags & MOUSE_FLAG_REPEAT) == MOUSE_FLAG_REPEAT;
    // A repeating area triggers once now; the repeat waits for the delay.
    std::string refused = click_gauge(*live.host, gauge, x, y, repeats ? 0 : kMaxHoldCycles);
    if (!refused.empty()) return refused;
    const auto delay = static_cast<uint64_t>(std::lround(live.options.repeat_delay * live.options.cycles_per_second));
    live.press = LivePress{true, gauge, x, y, live.host->cycle, repeats,
                           repeats ? live.host->cycle + std::max<uint64_t>(1, delay) : live.host->cycle};
    record_press(live.recorder, *live.host, gauge, x, y);
    return "";
}

uint64_t live_held_cycles(const LivePress& press, const Host& host)
{
    if (!press.down || press.waits_to_repeat) return 0;
    const uint64_t from = press.repeat_cycle > 0 && press.repeat_cycle >= press.cycle ? press.repeat_cycle : press.cycle;
    return std::min<uint64_t>(host.cycle - from, kMaxHoldCycles);
}

std::optional<uint64_t> live_release(LivePanel& live)
{
    if (!live.press.down) return std::nullopt;
    Host& host = *live.host;
    // The cycles the button was held, counted from the start of the
    // repeat on a repeating area (0 when let up before it).
    const uint64_t held = live_held_cycles(live.press, host);
    const HostGauge* gauge = find_gauge(host, live.press.gauge);
    if (gauge != nullptr && host.held.gauge == gauge) host.held = HeldMouse{};
    live.press = LivePress{};
    record_release(live.recorder, held);
    return held;
}

std::string live_click(LivePanel& live, const std::string& gauge, int32_t x, int32_t y, uint64_t hold)
{
    if (live.press.down) (void)live_release(live);
    std::string refused = click_gauge(*live.host, gauge, x, y, hold);
    if (refused.empty()) record_click(live.recorder, *live.host, gauge, x, y, hold);
    return refused;
}

// ---------------------------------------------------------------- JSON

namespace {

Json box_json(const PixBox& b) { return Json::array({b.x, b.y, b.width, b.height}); }

// A 0xRRGGBB colour as "#rrggbb".
std::string hex_colour(uint32_t rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb & 0xFFFFFF));
    return text;
}

// The child areas of a gauge's registered mouse list, in list order, with
// their boxes on the background and on the panel.
Json areas_json(const HostGauge& gauge)
{
    Json areas = Json::array();
    if (!gauge.mouse_registered || gauge.mouse_list == nullptr) return areas;
    for (int i = 0; i < kMaxMouseRects; ++i) {
        const MouseRect& r = gauge.mouse_list[i];
        if (r.kind == MOUSE_END_LIST) break;
        if (r.kind != MOUSE_CHILD) continue;
        const PixBox on_panel = background_to_panel(gauge, r.box);
        Json a;
        a["box"]       = box_json(r.box);
        a["panel_box"] = box_json(on_panel);
        a["cursor"]    = r.cursor;
        a["repeat"]    = (r.mouse_flags & MOUSE_FLAG_REPEAT) == MOUSE_FLAG_REPEAT;
        a["event"]     = r.event;
        a["help_id"]   = r.help_id;
        areas.push_back(std::move(a));
    }
    return areas;
}

}  // namespace

Json live_panel_json(const LivePanel& live)
{
    const Host& host = *live.host;
    Json j;
    j["panel"] = live.panel_path;
    j["size"]  = Json::array({live.view.width, live.view.height});
    j["rate"]  = live.options.cycles_per_second;
    j["background"] = hex_colour(live.view.background);
    Json labels = Json::array();
    for (const PanelView::Label& l : live.view.labels) {
        labels.push_back(Json{{"text", l.text}, {"position", Json::array({l.x, l.y})}, {"size", l.size},
                              {"colour", hex_colour(l.colour)}});
    }
    j["labels"] = std::move(labels);
    std::error_code ec;
    j["demo"]  = std::filesystem::exists(live.options.demo_file, ec);
    j["flight"] = std::filesystem::exists(live.options.flight_file, ec) ? Json(live.options.flight_file) : Json(nullptr);
    Json gauges = Json::array();
    bool systems = false;
    for (const auto& placed : host.gauges) {
        Json o;
        o["id"]         = placed->id;
        o["module"]     = placed->module != nullptr ? placed->module->name : "";
        o["name"]       = placed->header != nullptr && placed->header->gauge_name != nullptr ? placed->header->gauge_name : "";
        const PixBox b  = gauge_panel_box(*placed);
        o["position"]   = Json::array({b.x, b.y});
        o["panel_size"] = Json::array({b.width, b.height});
        o["size"]       = Json::array({placed->size.width, placed->size.height});
        o["areas"]      = areas_json(*placed);
        o["drawing"]    = gauge_drawing_json(*placed);
        if (placed->module != nullptr && placed->module->name == "hubserv") systems = true;
        gauges.push_back(std::move(o));
    }
    j["gauges"] = std::move(gauges);
    Json vars = Json::array();
    for (const LiveVar& v : live.vars) {
        Json o;
        o["token"]  = v.token;
        o["role"]   = v.role;
        o["min"]    = v.min;
        o["max"]    = v.max;
        o["step"]   = v.step;
        o["gauges"] = v.gauges;
        vars.push_back(std::move(o));
    }
    j["vars"]     = std::move(vars);
    j["systems"]  = systems;
    j["warnings"] = live.warnings;
    return j;
}

}  // namespace panel
