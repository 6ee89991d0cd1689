// The live panel's HTTP interface: the page's files and a small JSON API.
//
//   GET  /                      the page (and /app.js, /style.css)
//   GET  /api/panel             gauges, their places and mouse areas, the variables
//   GET  /api/state?events=N    cycle, variable values, key events from N on,
//                               systems block, held button, recorder and player
//   GET  /api/frame.png?after=N the panel as drawn, once a frame newer than N
//                               exists (204 after a second without one)
//   GET  /api/trace?lines=N     the trace file's last N lines
//   GET  /api/picture.png?gauge=ID&id=N  a picture of a gauge, as the module carries it
//   GET  /api/gauge.png?id=ID   a gauge at its own size, as the host draws it
//   GET  /api/font?face=F&weight=W       the font file the host draws a face with
//   POST /api/var               {"token": T, "value": V}
//   POST /api/mouse             {"action": "press", "panel": [X, Y]}
//                               {"action": "press", "gauge": ID, "x": X, "y": Y}
//                               {"action": "release"}
//   GET  /api/record            the script recorded so far
//   POST /api/record            {"action": "start" | "stop"}
//   POST /api/play              {"scenario": "demo"} | {"script": TEXT} | {"action": "stop"}
//   POST /api/feed              {"action": "play" [, "from": T]} | {"action": "stop"}: the recorded flight
//
// Every error is a 4xx or 5xx answer with {"error": message}.  Requests are
// checked here, on the HTTP thread, before anything reaches the panel.
#include "host/serve/serve_http.h"

#include "host/core/files.h"
#include "host/core/host.h"
#include "host/core/mouse.h"
#include "host/draw/panel_file.h"
#include "host/serve/serve_assets.h"
#include "host/serve/serve_draw.h"
#include "host/serve/serve_net.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace panel {

namespace {

using httplib::Request;
using httplib::Response;

// The highest event index or frame number a query may name: more than any
// run reaches (a thousand cycles a second for thirty thousand years), and
// within what the number reader takes.
constexpr int64_t kMaxPosition     = 1000000000000000;
constexpr size_t kMaxTraceBytes    = 64 * 1024;    // read from the end of the trace file
constexpr int64_t kMaxTraceLines   = 1000;
constexpr auto    kFrameWait       = std::chrono::seconds(1);   // longest hold of a frame request
constexpr auto    kFrameInterest   = std::chrono::seconds(2);   // frames drawn after a page's last request

// An answer that stops a request: status and message.
struct Refusal {
    int         status;
    std::string message;
};

// The answer of work done on the panel thread.
struct Answer {
    int  status = 200;
    Json body;
};

Answer refuse(int status, std::string message) { return Answer{status, Json{{"error", std::move(message)}}}; }

void send_json(Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void send_error(Response& res, int status, const std::string& message)
{
    send_json(res, status, Json{{"error", message}});
}

const char* status_text(int status)
{
    switch (status) {
    case 400: return "malformed request";
    case 401: return "access key needed";
    case 403: return "forbidden";
    case 404: return "no such resource";
    case 405: return "method not allowed";
    case 413: return "request body too large";
    case 414: return "request URI too long";
    case 415: return "unsupported media type";
    case 503: return "the panel is busy";
    default:  return "request failed";
    }
}

// ------------------------------------------------------- request checks

Json body_object(const Request& req, std::initializer_list<const char*> allowed)
{
    const std::string type = req.get_header_value("Content-Type");
    if (type.rfind("application/json", 0) != 0)
        throw Refusal{415, "send the request body as application/json"};
    Json body;
    try {
        body = Json::parse(req.body);
    } catch (const Json::exception& e) {
        throw Refusal{400, std::string("request body is not JSON: ") + e.what()};
    }
    if (!body.is_object()) throw Refusal{400, "request body must be a JSON object"};
    for (const auto& item : body.items()) {
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return item.key() == a; }) ==
            allowed.end())
            throw Refusal{400, "unknown field " + shown_name(item.key())};
    }
    return body;
}

std::string shown(const Json& value)
{
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 40) + "...";
    return text;
}

int64_t integer_field(const Json& body, const char* name, int64_t low, int64_t high)
{
    if (!body.contains(name)) throw Refusal{400, std::string("missing field \"") + name + "\""};
    const Json& v = body[name];
    if (!v.is_number_integer())
        throw Refusal{400, std::string("\"") + name + "\" must be an integer, got " + shown(v)};
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
        throw Refusal{400, std::string("\"") + name + "\" " + shown(v) + " is out of range"};
    const int64_t n = v.get<int64_t>();
    if (n < low || n > high)
        throw Refusal{400, std::string("\"") + name + "\" " + std::to_string(n) + " is out of range (" +
                               std::to_string(low) + " to " + std::to_string(high) + ")"};
    return n;
}

double number_field(const Json& body, const char* name)
{
    if (!body.contains(name)) throw Refusal{400, std::string("missing field \"") + name + "\""};
    const Json& v = body[name];
    if (!v.is_number()) throw Refusal{400, std::string("\"") + name + "\" must be a number, got " + shown(v)};
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw Refusal{400, std::string("\"") + name + "\" must be finite"};
    return d;
}

std::string string_field(const Json& body, const char* name)
{
    if (!body.contains(name)) throw Refusal{400, std::string("missing field \"") + name + "\""};
    const Json& v = body[name];
    if (!v.is_string()) throw Refusal{400, std::string("\"") + name + "\" must be a string, got " + shown(v)};
    return v.get<std::string>();
}

int64_t query_integer(const Request& req, const char* name, int64_t fallback, int64_t low, int64_t high)
{
    if (!req.has_param(name)) return fallback;
    const std::string word = req.get_param_value(name);
    int64_t n = 0;
    if (!parse_integer(word, low, high, n))
        throw Refusal{400, std::string("query \"") + name + "\" must be an integer from " + std::to_string(low) +
                               " to " + std::to_string(high) + ", got " + shown_name(word)};
    return n;
}

// Runs work on the panel thread; a panel that does not answer in time is
// reported, never waited for without end.
Answer on_panel(LivePanel& live, std::function<Answer(LivePanel&)> work)
{
    std::optional<Answer> a = call_on_panel<Answer>(live, std::move(work));
    if (!a) return refuse(503, "the panel did not answer in time");
    return *a;
}

// ------------------------------------------------------------- handlers

Answer get_panel(LivePanel& live, const Request&)
{
    return on_panel(live, [](LivePanel& l) { return Answer{200, live_panel_json(l)}; });
}

Answer get_state(LivePanel& live, const Request& req)
{
    const auto from = static_cast<size_t>(query_integer(req, "events", 0, 0, kMaxPosition));
    return Answer{200, published_state_json(live, from)};
}

Answer post_var(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"token", "value"});
    const auto token = static_cast<int32_t>(integer_field(body, "token", INT32_MIN, INT32_MAX));
    const double value = number_field(body, "value");
    return on_panel(live, [token, value](LivePanel& l) {
        const auto v = std::find_if(l.vars.begin(), l.vars.end(), [&](const LiveVar& x) { return x.token == token; });
        if (v == l.vars.end())
            return refuse(404, "unknown token " + std::to_string(token) + ": no placed gauge reads it");
        if (value < v->min || value > v->max)
            return refuse(400, "value " + script_value(value) + " for token " + std::to_string(token) + " (" +
                                   v->role + ") is outside " + script_value(v->min) + " to " +
                                   script_value(v->max));
        live_set_var(l, token, value);
        return Answer{200, Json{{"token", token}, {"value", value}, {"cycle", l.host->cycle}}};
    });
}

Json area_json(const HostGauge& gauge, PixPoint p)
{
    const MouseRect* a = mouse_area_at(gauge, p);
    if (a == nullptr) return nullptr;
    return Json{{"cursor", a->cursor},
                {"repeat", (a->mouse_flags & MOUSE_FLAG_REPEAT) == MOUSE_FLAG_REPEAT},
                {"box", Json::array({a->box.x, a->box.y, a->box.width, a->box.height})}};
}

Answer press_answer(LivePanel& l, const HostGauge& gauge, PixPoint p, bool click)
{
    Json area = area_json(gauge, p);
    const std::string id = gauge.id;
    const std::string refused = click ? live_click(l, id, p.x, p.y, 0) : live_press(l, id, p.x, p.y);
    if (!refused.empty()) return refuse(400, refused);
    return Answer{200, Json{{"gauge", id}, {"x", p.x}, {"y", p.y}, {"area", area}, {"cycle", l.host->cycle}}};
}

Answer post_mouse(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"action", "panel", "gauge", "x", "y"});
    const std::string action = string_field(body, "action");
    if (action == "release") {
        if (body.size() != 1) throw Refusal{400, "a release takes no point"};
        return on_panel(live, [](LivePanel& l) {
            const std::optional<uint64_t> held = live_release(l);
            Json j{{"released", held.has_value()}};
            if (held) j["held_cycles"] = *held;
            return Answer{200, j};
        });
    }
    if (action != "press" && action != "click")
        throw Refusal{400, "\"action\" must be \"press\", \"click\" or \"release\", got " + shown(body["action"])};
    // A click triggers the area once and lets the button up at once (a
    // wheel notch); a press holds it until the release.
    const bool click = action == "click";

    const bool by_panel = body.contains("panel");
    const bool by_gauge = body.contains("gauge") || body.contains("x") || body.contains("y");
    if (by_panel == by_gauge)
        throw Refusal{400, "a press gives either \"panel\": [X, Y] or \"gauge\", \"x\" and \"y\""};

    if (by_panel) {
        const Json& p = body["panel"];
        if (!p.is_array() || p.size() != 2 || !p[0].is_number_integer() || !p[1].is_number_integer())
            throw Refusal{400, "\"panel\" must be [X, Y] in whole panel pixels, got " + shown(p)};
        const Json xy{{"x", p[0]}, {"y", p[1]}};
        const auto x = static_cast<int32_t>(integer_field(xy, "x", 0, INT32_MAX));
        const auto y = static_cast<int32_t>(integer_field(xy, "y", 0, INT32_MAX));
        return on_panel(live, [x, y, click](LivePanel& l) {
            if (x >= l.view.width || y >= l.view.height)
                return refuse(400, "point (" + std::to_string(x) + ", " + std::to_string(y) +
                                       ") is outside the panel (" + std::to_string(l.view.width) + " x " +
                                       std::to_string(l.view.height) + ")");
            PixPoint background{0, 0};
            const HostGauge* gauge = gauge_at_panel_point(*l.host, PixPoint{x, y}, background);
            if (gauge == nullptr) {
                (void)live_release(l);
                return Answer{200, Json{{"gauge", nullptr}}};
            }
            return press_answer(l, *gauge, background, click);
        });
    }

    const std::string id = string_field(body, "gauge");
    const auto x = static_cast<int32_t>(integer_field(body, "x", INT32_MIN, INT32_MAX));
    const auto y = static_cast<int32_t>(integer_field(body, "y", INT32_MIN, INT32_MAX));
    return on_panel(live, [id, x, y, click](LivePanel& l) {
        const HostGauge* gauge = find_gauge(*l.host, id);
        if (gauge == nullptr) return refuse(404, "no gauge placed as " + shown_name(id));
        if (x < 0 || y < 0 || x >= gauge->size.width || y >= gauge->size.height)
            return refuse(400, "point (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside gauge \"" +
                                   id + "\" (" + std::to_string(gauge->size.width) + " x " +
                                   std::to_string(gauge->size.height) + ")");
        return press_answer(l, *gauge, PixPoint{x, y}, click);
    });
}

Answer get_record(LivePanel& live, const Request&)
{
    return on_panel(live, [](LivePanel& l) {
        return Answer{200, Json{{"recording", l.recorder.on}, {"script", record_text(l.recorder, *l.host)}}};
    });
}

Answer post_record(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"action"});
    const std::string action = string_field(body, "action");
    if (action == "start")
        return on_panel(live, [](LivePanel& l) {
            if (l.recorder.on) return refuse(409, "already recording");
            record_start(l.recorder, *l.host, l.panel_path);
            if (l.press.down) record_press(l.recorder, *l.host, l.press.gauge, l.press.x, l.press.y);
            return Answer{200, Json{{"recording", true}, {"cycle", l.host->cycle}}};
        });
    if (action == "stop")
        return on_panel(live, [](LivePanel& l) {
            if (!l.recorder.on) return refuse(409, "not recording");
            if (l.press.down) record_release(l.recorder, live_held_cycles(l.press, *l.host));
            return Answer{200, Json{{"recording", false},
                                    {"script", record_stop(l.recorder, *l.host)},
                                    {"cycle", l.host->cycle}}};
        });
    throw Refusal{400, "\"action\" must be \"start\" or \"stop\", got " + shown(body["action"])};
}

std::string read_file(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    if (ok) text << in.rdbuf();
    return text.str();
}

Answer post_play(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"scenario", "script", "action"});
    if (body.size() != 1) throw Refusal{400, "give one of \"scenario\", \"script\" or \"action\""};
    if (body.contains("action")) {
        const std::string action = string_field(body, "action");
        if (action != "stop") throw Refusal{400, "\"action\" must be \"stop\", got " + shown(body["action"])};
        return on_panel(live, [](LivePanel& l) {
            const bool was = l.player.active;
            l.player.active = false;
            l.demo_loops = false;
            return Answer{200, Json{{"stopped", was}}};
        });
    }
    std::string name, text, base = ".";
    const bool demo = body.contains("scenario");
    if (demo) {
        name = string_field(body, "scenario");
        if (name != "demo") throw Refusal{404, "no scenario named " + shown_name(name) + " (known: demo)"};
        bool ok = false;
        text = read_file(live.options.demo_file, ok);
        if (!ok) throw Refusal{404, live.options.demo_file + ": cannot read the demo flight"};
        name = live.options.demo_file;
        base = live.options.project_dir;
    } else {
        name = "script";
        text = string_field(body, "script");
    }
    return on_panel(live, [name, text, base, demo](LivePanel& l) {
        if (l.player.active) return refuse(409, "\"" + l.player.name + "\" is playing; stop it first");
        Player checked;
        if (std::string bad = load_player(checked, name, text, l.panel_path, base, &l.vars); !bad.empty())
            return refuse(400, bad);
        if (demo) {
            // The demo flight starts from freshly placed gauges.
            if (std::string refused = replace_panel(l); !refused.empty()) return refuse(500, refused);
            l.demo_loops = l.options.demo;
            if (std::string bad = load_demo(l, text); !bad.empty()) return refuse(400, bad);
        } else {
            l.player = std::move(checked);
        }
        return Answer{200, Json{{"playing", name}, {"lines", l.player.lines.size()}}};
    });
}

// POST /api/vars {"vars": {"TOKEN": VALUE, ...}}: every value checked as
// /api/var checks one, then all set between the same two cycles, or none.
Answer post_vars(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"vars"});
    if (!body.contains("vars") || !body["vars"].is_object() || body["vars"].empty())
        throw Refusal{400, "\"vars\" must be an object of token: value, with at least one"};
    std::vector<std::pair<int32_t, double>> values;
    for (const auto& item : body["vars"].items()) {
        int64_t token = 0;
        if (!parse_integer(item.key(), INT32_MIN, INT32_MAX, token))
            throw Refusal{400, "\"vars\": \"" + item.key().substr(0, 40) + "\" is not a token number"};
        const Json one{{"value", item.value()}};
        double value = 0;
        try {
            value = number_field(one, "value");
        } catch (const Refusal& r) {
            throw Refusal{r.status, "token " + item.key() + ": " + r.message};
        }
        values.emplace_back(static_cast<int32_t>(token), value);
    }
    return on_panel(live, [values](LivePanel& l) {
        for (const auto& [token, value] : values) {
            const auto v = std::find_if(l.vars.begin(), l.vars.end(), [&](const LiveVar& x) { return x.token == token; });
            if (v == l.vars.end())
                return refuse(404, "unknown token " + std::to_string(token) + ": no placed gauge reads it; nothing set");
            if (value < v->min || value > v->max)
                return refuse(400, "value " + script_value(value) + " for token " + std::to_string(token) + " (" +
                                       v->role + ") is outside " + script_value(v->min) + " to " +
                                       script_value(v->max) + "; nothing set");
        }
        Json set = Json::object();
        for (const auto& [token, value] : values) {
            live_set_var(l, token, value);
            set[std::to_string(token)] = value;
        }
        return Answer{200, Json{{"vars", set}, {"cycle", l.host->cycle}}};
    });
}

// POST /api/cycle {"action": "pause" | "run" | "step", "count": N}
Answer post_cycle(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"action", "count"});
    const std::string action = string_field(body, "action");
    if (action != "pause" && action != "run" && action != "step")
        throw Refusal{400, "\"action\" must be \"pause\", \"run\" or \"step\", got " + shown(body["action"])};
    if (body.contains("count") && action != "step") throw Refusal{400, "only a step takes a \"count\""};
    const uint64_t count = body.contains("count") ? static_cast<uint64_t>(integer_field(body, "count", 1, 100000)) : 1;
    return on_panel(live, [action, count](LivePanel& l) {
        if (action == "pause") {
            l.paused = true;
            l.steps = 0;
        } else if (action == "run") {
            l.paused = false;
            l.steps = 0;
        } else {
            l.paused = true;
            l.steps += count;
        }
        return Answer{200, Json{{"paused", l.paused}, {"steps", l.steps}, {"cycle", l.host->cycle}}};
    });
}

// The recorded flight, played from its first sample (or from a time of its
// time column) or stopped where it is.  The file is read and checked here,
// off the panel thread.
Answer post_feed(LivePanel& live, const Request& req)
{
    const Json body = body_object(req, {"action", "from"});
    const std::string action = string_field(body, "action");
    if (action == "stop" && !body.contains("from"))
        return on_panel(live, [](LivePanel& l) { return Answer{200, Json{{"stopped", stop_page_flight(l)}}}; });
    if (action != "play" && action != "stop")
        throw Refusal{400, "\"action\" must be \"play\" or \"stop\", got " + shown(body["action"])};
    if (action != "play") throw Refusal{400, "\"from\" goes with \"play\" only"};
    const double from = body.contains("from") ? number_field(body, "from") : std::nan("");
    std::shared_ptr<FeedSource> flight;
    if (std::string bad = open_page_flight(live.options, flight); !bad.empty()) throw Refusal{404, bad};
    if (std::string bad = start_feed(*flight, from, std::nan("")); !bad.empty()) throw Refusal{400, bad};
    return on_panel(live, [flight](LivePanel& l) {
        if (std::string bad = play_page_flight(l, flight); !bad.empty()) return refuse(409, bad);
        return Answer{200, Json{{"playing", l.feed->name}, {"end", json_number(l.feed->player.end_time)}}};
    });
}

Answer get_trace(LivePanel& live, const Request& req)
{
    const int64_t count = query_integer(req, "lines", 40, 1, kMaxTraceLines);
    const std::string& path = live.options.trace_file;
    Json j{{"file", path}, {"exists", false}, {"lines", Json::array()}};
    // Only a plain file is read: a FIFO or a device under the name is the
    // file that cannot be opened, never waited on.
    std::string tail;
    bool cut = false;
    if (!read_file_tail(path, kMaxTraceBytes, tail, cut).empty()) return Answer{200, j};
    j["exists"] = true;
    std::vector<std::string> lines;
    std::istringstream split(tail);
    for (std::string line; std::getline(split, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (cut && !lines.empty()) lines.erase(lines.begin());   // cut through the middle
    const size_t keep = std::min(lines.size(), static_cast<size_t>(count));
    j["lines"] = std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(keep), lines.end());
    return Answer{200, j};
}

// GET /api/frame.png?after=N[&version=V][&instance=I]: the panel once a
// frame newer than cycle N exists; with `version`, once its picture is
// other than version V.  An `instance` other than this server's (a page of
// the server before a restart) asks from the start.  The ETag names the
// picture: a request with If-None-Match of the same picture gets 304.
void get_frame(LivePanel& live, const Request& req, Response& res)
{
    auto after = static_cast<uint64_t>(query_integer(req, "after", 0, 0, kMaxPosition));
    const bool by_version = req.has_param("version");
    auto version = static_cast<uint64_t>(query_integer(req, "version", 0, 0, kMaxPosition));
    if (req.has_param("instance") && req.get_param_value("instance") != live.instance) {
        after = 0;
        version = UINT64_MAX;
    }
    LiveFrame frame;
    {
        std::unique_lock<std::mutex> lock(live.frame_mutex);
        auto newer = [&] {
            return live.frame.canvas && (by_version ? live.frame.version != version : live.frame.number > after);
        };
        live.frame_wanted_until = std::chrono::steady_clock::now() + kFrameInterest;
        if (!newer()) live.frame_ready.wait_for(lock, kFrameWait, [&] { return live.frames_closed || newer(); });
        if (!newer()) {
            res.status = 204;
            return;
        }
        frame = live.frame;
    }
    const std::string etag = "\"" + live.instance + "-" + std::to_string(frame.version) + "\"";
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Panel-Frame", std::to_string(frame.number));
    res.set_header("X-Panel-Version", std::to_string(frame.version));
    res.set_header("X-Panel-Instance", live.instance);
    res.set_header("ETag", etag);
    if (req.get_header_value("If-None-Match") == etag) {
        res.status = 304;
        return;
    }
    if (!frame.png) {
        // Encoded here, off the panel thread, once per picture: the
        // requests that want it at the same time wait for the first.
        std::lock_guard<std::mutex> encoding(live.encode_mutex);
        {
            std::lock_guard<std::mutex> lock(live.frame_mutex);
            if (live.frame.version == frame.version && live.frame.png) frame.png = live.frame.png;
        }
        if (!frame.png) {
            frame.png = std::make_shared<const std::string>(encode_png(*frame.canvas));
            std::lock_guard<std::mutex> lock(live.frame_mutex);
            if (live.frame.version == frame.version && !live.frame.png) live.frame.png = frame.png;
        }
    }
    res.status = 200;
    res.set_content(*frame.png, "image/png");
}

uint64_t live_epoch(LivePanel& live)
{
    std::lock_guard<std::mutex> lock(live.published_mutex);
    return live.published.epoch;
}

// The state pushed to a page as Server-Sent Events: first the whole state
// ("full"), then after each publication what it changed ("change").  A
// publication that only moved the cycle count is sent at most once a
// second, so that a panel at rest costs a page little; a stream that fell
// too far behind gets the whole state again.
void get_stream(LivePanel& live, const Request&, Response& res)
{
    struct Cursor {
        bool                                  started = false;
        uint64_t                              seen = 0;    // last publication looked at
        uint64_t                              epoch = 0;
        std::shared_ptr<const std::string>    idle;        // a cycle-only change not sent yet
        std::chrono::steady_clock::time_point last_sent{};
    };
    auto cursor = std::make_shared<Cursor>();
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [&live, cursor](size_t, httplib::DataSink& sink) {
        const auto now = std::chrono::steady_clock::now();
        std::string out;
        bool full = !cursor->started;
        if (!full) {
            std::unique_lock<std::mutex> lock(live.published_mutex);
            live.published_ready.wait_for(lock, std::chrono::milliseconds(500),
                                          [&] { return live.streams_closed || live.published.seq > cursor->seen; });
            if (live.streams_closed) {
                lock.unlock();
                sink.done();
                return true;
            }
            const auto& changes = live.published.changes;
            if (live.published.epoch != cursor->epoch ||
                (!changes.empty() && changes.front().seq > cursor->seen + 1)) {
                full = true;
            } else {
                for (const auto& c : changes) {
                    if (c.seq <= cursor->seen) continue;
                    cursor->seen = c.seq;
                    if (c.idle) {
                        cursor->idle = c.text;
                        continue;
                    }
                    out += "event: change\ndata: " + *c.text + "\n\n";
                    cursor->idle.reset();   // the cycle count came with it
                }
            }
        }
        if (full) {
            uint64_t seq = 0;
            out = std::string(cursor->started ? "" : "retry: 1000\n") + "event: full\ndata: " +
                  stream_full_message(live, seq) + "\n\n";
            cursor->started = true;
            cursor->seen = seq;
            cursor->epoch = live_epoch(live);
            cursor->idle.reset();
        } else if (out.empty() && cursor->idle && now - cursor->last_sent >= std::chrono::seconds(1)) {
            out = "event: change\ndata: " + *cursor->idle + "\n\n";
            cursor->idle.reset();
        }
        if (out.empty()) {
            if (now - cursor->last_sent < std::chrono::seconds(5)) return true;
            out = ":\n\n";   // a comment, so that a page gone away is noticed
        }
        cursor->last_sent = now;
        return sink.write(out.data(), out.size());
    });
}

// --------------------------------------------------- pictures and faces

// The placement id of a query, checked for its form (the panel thread
// looks it up).
std::string query_gauge(const Request& req, const char* name)
{
    if (!req.has_param(name)) throw Refusal{400, std::string("query \"") + name + "\" (a placement id) is missing"};
    std::string id = req.get_param_value(name);
    if (id.empty() || id.size() > 64) throw Refusal{400, std::string("query \"") + name + "\" must be a placement id"};
    return id;
}

void send_png(Response& res, const Canvas& canvas, const char* cache)
{
    res.status = 200;
    res.set_header("Cache-Control", cache);
    res.set_content(encode_png(canvas), "image/png");
}

// A gauge's picture, copied on the panel thread and encoded here.
void get_picture(LivePanel& live, const Request& req, Response& res)
{
    const std::string gauge = query_gauge(req, "gauge");
    if (!req.has_param("id")) throw Refusal{400, "query \"id\" (a picture number) is missing"};
    const auto id = static_cast<int32_t>(query_integer(req, "id", 0, INT32_MIN, INT32_MAX));
    auto out = std::make_shared<Canvas>();
    std::optional<std::string> refused = call_on_panel<std::string>(live, [gauge, id, out](LivePanel& l) {
        const HostGauge* g = find_gauge(*l.host, gauge);
        if (g == nullptr) return "no placed gauge \"" + gauge + "\"";
        if (!copy_picture(*g, id, *out)) return "gauge \"" + gauge + "\" has no picture " + std::to_string(id);
        return std::string();
    });
    if (!refused) throw Refusal{503, "the panel did not answer in time"};
    if (!refused->empty()) throw Refusal{404, *refused};
    // A module's pictures do not change while its server runs.
    send_png(res, *out, "private, max-age=3600");
    res.set_header("X-Panel-Instance", live.instance);
}

// A gauge at its own size as the host draws it now, with the cycle it shows.
void get_gauge_picture(LivePanel& live, const Request& req, Response& res)
{
    const std::string gauge = query_gauge(req, "id");
    auto out = std::make_shared<Canvas>();
    auto cycle = std::make_shared<uint64_t>(0);
    std::optional<std::string> refused = call_on_panel<std::string>(live, [gauge, out, cycle](LivePanel& l) {
        const HostGauge* g = find_gauge(*l.host, gauge);
        if (g == nullptr) return "no placed gauge \"" + gauge + "\"";
        render_gauge(*l.renderer, *g, *out);
        *cycle = l.host->cycle;
        return std::string();
    });
    if (!refused) throw Refusal{503, "the panel did not answer in time"};
    if (!refused->empty()) throw Refusal{404, *refused};
    if (out->width <= 0 || out->height <= 0) throw Refusal{404, "gauge \"" + gauge + "\" has nothing to draw"};
    send_png(res, *out, "no-store");
    res.set_header("X-Panel-Frame", std::to_string(*cycle));
    res.set_header("X-Panel-Instance", live.instance);
}

// The font file a face name is drawn with, so that the page draws text
// with the very faces the host does.
void get_font(LivePanel& live, const Request& req, Response& res)
{
    if (!req.has_param("face")) throw Refusal{400, "query \"face\" (a face name) is missing"};
    const std::string face = req.get_param_value("face");
    if (face.size() > STRING_FONT_MAX) throw Refusal{400, "query \"face\" is longer than a face name may be"};
    const auto weight = static_cast<int>(query_integer(req, "weight", 400, 1, 1000));
    std::optional<std::string> file =
        call_on_panel<std::string>(live, [face, weight](LivePanel&) { return font_file_for(face, weight); });
    if (!file) throw Refusal{503, "the panel did not answer in time"};
    if (file->empty()) throw Refusal{404, "no font file is installed for \"" + face + "\""};
    bool ok = false;
    std::string bytes = read_file(*file, ok);
    if (!ok) throw Refusal{404, *file + ": cannot read the font file"};
    const std::string ext = file->size() > 4 ? file->substr(file->size() - 4) : "";
    const char* type = ext == ".otf" ? "font/otf" : ext == "woff" ? "font/woff" : ext == "off2" ? "font/woff2" : "font/ttf";
    res.status = 200;
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_content(std::move(bytes), type);
}

// ---------------------------------------------------------------- routes

using JsonHandler = Answer (*)(LivePanel&, const Request&);

struct Route {
    const char* method;
    const char* path;
    JsonHandler handler;
};

constexpr Route kRoutes[] = {
    {"GET",  "/api/panel",  get_panel},
    {"GET",  "/api/state",  get_state},
    {"GET",  "/api/trace",  get_trace},
    {"POST", "/api/var",    post_var},
    {"POST", "/api/mouse",  post_mouse},
    {"GET",  "/api/record", get_record},
    {"POST", "/api/record", post_record},
    {"POST", "/api/play",   post_play},
    {"POST", "/api/vars",   post_vars},
    {"POST", "/api/cycle",  post_cycle},
    {"POST", "/api/feed",   post_feed},
};

// GET requests answered with other than JSON (a picture, a font file).
using RawHandler = void (*)(LivePanel&, const Request&, Response&);
const std::pair<const char*, RawHandler> kRawRoutes[] = {
    {"/api/frame.png",   get_frame},
    {"/api/picture.png", get_picture},
    {"/api/gauge.png",   get_gauge_picture},
    {"/api/font",        get_font},
};

void answer(LivePanel& live, JsonHandler handler, const Request& req, Response& res)
{
    try {
        const Answer a = handler(live, req);
        send_json(res, a.status, a.body);
    } catch (const Refusal& r) {
        send_error(res, r.status, r.message);
    } catch (const std::exception& e) {
        send_error(res, 500, std::string("internal error: ") + e.what());
    }
}

std::string allowed_methods(const std::string& path)
{
    std::string allow;
    for (const Route& r : kRoutes)
        if (path == r.path) allow += std::string(allow.empty() ? "" : ", ") + r.method;
    for (const auto& [raw, handler] : kRawRoutes)
        if (path == raw) allow = "GET";
    if (path == "/api/stream") allow = "GET";
    return allow;
}

// Registers `path` for every method: the ones it has run their handler,
// the others answer 405 with the methods it has.
void add_path(httplib::Server& server, const std::string& path,
              const std::function<void(const std::string& method, const Request&, Response&)>& dispatch)
{
    auto by = [dispatch](const char* method) {
        return [dispatch, method](const Request& req, Response& res) { dispatch(method, req, res); };
    };
    server.Get(path, by("GET"));
    server.Post(path, by("POST"));
    server.Put(path, by("PUT"));
    server.Patch(path, by("PATCH"));
    server.Delete(path, by("DELETE"));
    server.Options(path, by("OPTIONS"));
}

}  // namespace

void install_routes(httplib::Server& server, LivePanel& live)
{
    server.set_payload_max_length(live.options.limits.max_body);

    // Every request names a host this server is reached under (a page of a
    // foreign name that rebinds to this address is refused), and every API
    // request carries the access key when there is one.
    server.set_pre_routing_handler([&live](const Request& req, Response& res) {
        int status = 0;
        const bool api = req.path.rfind("/api/", 0) == 0;
        const std::string refused = admit_request(live.admission, req, api, status);
        if (refused.empty()) return httplib::Server::HandlerResponse::Unhandled;
        send_error(res, status, refused);
        return httplib::Server::HandlerResponse::Handled;
    });

    std::vector<std::string> paths;
    for (const Route& r : kRoutes)
        if (std::find(paths.begin(), paths.end(), r.path) == paths.end()) paths.push_back(r.path);
    for (const std::string& path : paths) {
        add_path(server, path, [&live, path](const std::string& method, const Request& req, Response& res) {
            for (const Route& r : kRoutes)
                if (path == r.path && method == r.method) return answer(live, r.handler, req, res);
            res.set_header("Allow", allowed_methods(path));
            send_error(res, 405, method + " is not allowed on " + path + " (allowed: " + allowed_methods(path) + ")");
        });
    }
    for (const auto& [raw, handler] : kRawRoutes) {
        const std::string path = raw;
        add_path(server, path, [&live, path, handler](const std::string& method, const Request& req, Response& res) {
            if (method != "GET") {
                res.set_header("Allow", "GET");
                return send_error(res, 405, method + " is not allowed on " + path + " (allowed: GET)");
            }
            try {
                handler(live, req, res);
            } catch (const Refusal& r) {
                send_error(res, r.status, r.message);
            }
        });
    }

    add_path(server, "/api/stream", [&live](const std::string& method, const Request& req, Response& res) {
        if (method != "GET") {
            res.set_header("Allow", "GET");
            return send_error(res, 405, method + " is not allowed on /api/stream (allowed: GET)");
        }
        get_stream(live, req, res);
    });

    // The page's files.
    server.Get("/", [](const Request&, Response& res) {
        const WebAsset* a = find_web_asset("/index.html");
        if (a == nullptr) return send_error(res, 404, "the page is not built in");
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
    });
    server.Get(R"(/[A-Za-z0-9_.-]+)", [](const Request& req, Response& res) {
        const WebAsset* a = find_web_asset(req.path);
        if (a == nullptr) return send_error(res, 404, "no such file: " + req.path.substr(0, 80));
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->type);
    });

    // Anything the routes above did not answer, and the library's own
    // refusals (a body over the limit, a request it cannot read), get a
    // JSON message too.
    server.set_error_handler([](const Request&, Response& res) {
        if (res.body.empty()) send_error(res, res.status, status_text(res.status));
    });
    server.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        send_error(res, 500, "internal error");
    });
}

}  // namespace panel
