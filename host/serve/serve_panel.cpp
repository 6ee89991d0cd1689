// The live panel's thread: it owns the host, runs the update cycles at the
// panel's pace, does the work that the HTTP threads post between two
// cycles, plays scenarios and draws frames while a page asks for them.
#include "host/serve/serve_live.h"
#include "host/serve/serve_draw.h"
#include "host/core/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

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
    auto canvas = std::make_shared<Canvas>();
    render_panel(*live.renderer, *live.host, live.view, *canvas);
    {
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        live.frame.number = live.host->cycle;
        live.frame.canvas = std::move(canvas);
        live.frame.png.reset();
    }
    live.frame_ready.notify_all();
}

void panel_loop(LivePanel& live)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / live.options.cycles_per_second));
    auto next = Clock::now();
    std::unique_lock<std::mutex> lock(live.mutex);
    for (;;) {
        while (!live.work.empty()) {
            auto work = std::move(live.work.front());
            live.work.pop_front();
            lock.unlock();
            work();
            lock.lock();
        }
        if (live.stopping) return;
        if (Clock::now() >= next) {
            lock.unlock();
            play_before_cycle(live);
            feed_before_live_cycle(live);
            run_cycles(*live.host, 1);
            feed_after_live_cycle(live);
            draw_frame_if_wanted(live);
            lock.lock();
            next += period;
            // After a stall (a slow frame, a debugger) go on at the pace
            // from now rather than running the missed cycles in a burst.
            if (next < Clock::now() - period) next = Clock::now() + period;
            continue;
        }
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
    std::string refused = click_gauge(*live.host, gauge, x, y, kMaxHoldCycles);
    if (!refused.empty()) return refused;
    live.press = LivePress{true, gauge, x, y, live.host->cycle};
    record_press(live.recorder, *live.host, gauge, x, y);
    return "";
}

std::optional<uint64_t> live_release(LivePanel& live)
{
    if (!live.press.down) return std::nullopt;
    Host& host = *live.host;
    const uint64_t held = std::min<uint64_t>(host.cycle - live.press.cycle, kMaxHoldCycles);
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

Json live_state_json(const LivePanel& live, size_t events_from)
{
    constexpr size_t kMaxEventsPerAnswer = 500;
    const Host& host = *live.host;
    Json j;
    j["cycle"] = host.cycle;
    Json vars = Json::object();
    for (const LiveVar& v : live.vars) vars[std::to_string(v.token)] = json_number(get_var(host, v.token));
    j["vars"] = std::move(vars);
    Json events = Json::array();
    const size_t from = std::min(events_from, host.events.size());
    const size_t to = std::min(host.events.size(), from + kMaxEventsPerAnswer);
    for (size_t i = from; i < to; ++i) {
        const KeyEvent& e = host.events[i];
        Json o;
        o["index"] = i;
        o["cycle"] = e.cycle;
        o["gauge"] = e.gauge;
        o["id"]    = e.id;
        o["value"] = e.value;
        if (const char* name = key_event_name(e.id)) o["name"] = name;
        events.push_back(std::move(o));
    }
    j["events"]      = std::move(events);
    j["event_count"] = to;
    j["systems"]     = live_systems_json(host);
    if (live.press.down)
        j["held"] = Json{{"gauge", live.press.gauge}, {"x", live.press.x}, {"y", live.press.y},
                         {"cycles", host.cycle - live.press.cycle}};
    else
        j["held"] = nullptr;
    j["recording"] = live.recorder.on;
    if (live.player.active)
        j["playing"] = Json{{"name", live.player.name},
                            {"line", live.player.next == 0 ? 0 : live.player.lines[live.player.next - 1].line},
                            {"lines", live.player.lines.empty() ? 0 : live.player.lines.back().line}};
    else
        j["playing"] = nullptr;
    j["play_failures"] = live.player.failures;
    j["feed"] = live_feed_json(live);
    return j;
}

}  // namespace panel
