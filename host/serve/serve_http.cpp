// The live panel's HTTP interface: the page's files and a small JSON API.
//
//   GET  /                      the page (and /app.js, /style.css)
//   GET  /api/panel             gauges, their places and mouse areas, the variables
//   GET  /api/state?events=N    cycle, variable values, key events from N on,
//                               systems block, held button, recorder and player
//   GET  /api/frame.png?after=N the panel as drawn, once a frame newer than N
//                               exists (204 after a second without one)
//   GET  /api/trace?lines=N     the trace file's last N lines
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

#include "host/core/host.h"
#include "host/core/mouse.h"
#include "host/draw/panel_file.h"
#include "host/serve/serve_assets.h"
#include "host/serve/serve_draw.h"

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

constexpr size_t kMaxBody          = 256 * 1024;   // a long recorded script fits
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
    return on_panel(live, [from](LivePanel& l) { return Answer{200, live_state_json(l, from)}; });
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

Answer press_answer(LivePanel& l, const HostGauge& gauge, PixPoint p)
{
    Json area = area_json(gauge, p);
    const std::string id = gauge.id;
    if (std::string refused = live_press(l, id, p.x, p.y); !refused.empty()) return refuse(400, refused);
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
    if (action != "press") throw Refusal{400, "\"action\" must be \"press\" or \"release\", got " + shown(body["action"])};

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
        return on_panel(live, [x, y](LivePanel& l) {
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
            return press_answer(l, *gauge, background);
        });
    }

    const std::string id = string_field(body, "gauge");
    const auto x = static_cast<int32_t>(integer_field(body, "x", INT32_MIN, INT32_MAX));
    const auto y = static_cast<int32_t>(integer_field(body, "y", INT32_MIN, INT32_MAX));
    return on_panel(live, [id, x, y](LivePanel& l) {
        const HostGauge* gauge = find_gauge(*l.host, id);
        if (gauge == nullptr) return refuse(404, "no gauge placed as " + shown_name(id));
        if (x < 0 || y < 0 || x >= gauge->size.width || y >= gauge->size.height)
            return refuse(400, "point (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside gauge \"" +
                                   id + "\" (" + std::to_string(gauge->size.width) + " x " +
                                   std::to_string(gauge->size.height) + ")");
        return press_answer(l, *gauge, PixPoint{x, y});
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
            if (l.press.down) record_release(l.recorder, l.host->cycle - l.press.cycle);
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
            return Answer{200, Json{{"stopped", was}}};
        });
    }
    std::string name, text, base = ".";
    if (body.contains("scenario")) {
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
    return on_panel(live, [name, text, base](LivePanel& l) {
        if (l.player.active) return refuse(409, "\"" + l.player.name + "\" is playing; stop it first");
        if (std::string bad = load_player(l.player, name, text, l.panel_path, base); !bad.empty())
            return refuse(400, bad);
        return Answer{200, Json{{"playing", name}, {"lines", l.player.lines.size()}}};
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
    std::ifstream in(path, std::ios::binary);
    if (!in) return Answer{200, j};
    j["exists"] = true;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0) return Answer{200, j};   // empty, or a file that cannot be measured
    const std::streamoff start = std::max<std::streamoff>(0, size - static_cast<std::streamoff>(kMaxTraceBytes));
    in.seekg(start);
    std::string tail(static_cast<size_t>(size - start), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<size_t>(in.gcount()));
    std::vector<std::string> lines;
    std::istringstream split(tail);
    for (std::string line; std::getline(split, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (start > 0 && !lines.empty()) lines.erase(lines.begin());   // cut through the middle
    const size_t keep = std::min(lines.size(), static_cast<size_t>(count));
    j["lines"] = std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(keep), lines.end());
    return Answer{200, j};
}

void get_frame(LivePanel& live, const Request& req, Response& res)
{
    const auto after = static_cast<uint64_t>(query_integer(req, "after", 0, 0, kMaxPosition));
    LiveFrame frame;
    {
        std::unique_lock<std::mutex> lock(live.frame_mutex);
        auto newer = [&] { return live.frame.canvas && live.frame.number > after; };
        live.frame_wanted_until = std::chrono::steady_clock::now() + kFrameInterest;
        if (!newer()) live.frame_ready.wait_for(lock, kFrameWait, [&] { return live.frames_closed || newer(); });
        frame = live.frame;
    }
    if (!frame.canvas || frame.number <= after) {
        res.status = 204;
        return;
    }
    if (!frame.png) {
        // Encoded here, off the panel thread, once per frame.
        frame.png = std::make_shared<const std::string>(encode_png(*frame.canvas));
        std::lock_guard<std::mutex> lock(live.frame_mutex);
        if (live.frame.number == frame.number && !live.frame.png) live.frame.png = frame.png;
    }
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Panel-Frame", std::to_string(frame.number));
    res.set_content(*frame.png, "image/png");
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
    {"POST", "/api/feed",   post_feed},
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
    if (path == "/api/frame.png") allow = "GET";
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
    server.set_payload_max_length(kMaxBody);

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
    add_path(server, "/api/frame.png", [&live](const std::string& method, const Request& req, Response& res) {
        if (method != "GET") {
            res.set_header("Allow", "GET");
            return send_error(res, 405, method + " is not allowed on /api/frame.png (allowed: GET)");
        }
        try {
            get_frame(live, req, res);
        } catch (const Refusal& r) {
            send_error(res, r.status, r.message);
        }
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
