// The live panel's request handling, in process: the real server with the
// real gauge modules on a free loopback port, driven over HTTP.
#include "host/serve/serve.h"
#include "host/serve/serve_live.h"
#include "tests/serve/raw_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using panel::Json;
using namespace std::chrono_literals;
using serve_test::RawClient;
using serve_test::status_of;

// Drives a running live panel over HTTP and compares its answers with the state it reports. The
// LiveServerTest cases share one server: send and post turn one request into a Reply, state and
// panel_info read the panel back, and wait_for and wait_cycles bridge the time until a cycle has
// shown the effect. Variables, the event count, pause and recording carry over from test to test,
// so tests measure from a baseline and put values back. RawClient serves where a connection must
// stay open or the request's bytes matter. The tests after the fixture start servers of their own
// or only parse options and scripts.
struct Reply {
    int         status = 0;
    std::string type;
    std::string body;
    Json        json;
};

// The tests of this fixture talk to one server, started before the first and stopped after the
// last, so they see what earlier ones left behind. A test that pauses the panel must set it
// running again, and one that records must stop the recording; otherwise wait_cycles in a later
// test runs into its limit, or a later start is answered 409.
class LiveServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        panel::ServeOptions options;
        options.panel_file        = SERVE_TEST_PANEL;
        // Port 0 asks for a free port; the number actually taken is read back into port_ below,
        // and the clients connect to that.
        options.port              = 0;
        options.cycles_per_second = 60;   // quicker than the simulator's pace; nothing depends on it
        // Short deadlines, so that the slow-client cases end soon.
        options.limits.head_time = 1500ms;
        options.limits.io_time   = 1500ms;
        // A long repeat delay, so that a press and release sent one after
        // the other are a tap even on a loaded machine.
        options.repeat_delay = 2.0;
        // The test of late readers counts on this number: its 150 events leave 100 kept and 50
        // dropped. It also bounds the tests that hold a button and compare complete event lists:
        // held + 2 events fit while held is at most 98.
        options.event_history = 100;
        std::string error;
        // release() moves ownership from the handle to the plain static pointer, so the server
        // outlives this function. TearDownTestSuite therefore has to pass it to LiveServerDeleter
        // itself.
        server_ = panel::start_live_server(options, error).release();
        ASSERT_NE(server_, nullptr) << error;
        port_ = panel::live_server_port(*server_);
    }
    static void TearDownTestSuite()
    {
        panel::LiveServerDeleter{}(server_);
        server_ = nullptr;
    }

    // Makes one request on a connection of its own. A status of 0 means that no answer came, so
    // comparing the status is enough to notice a dead server. Body and type matter for POST and
    // PUT; a method other than GET, POST and PUT goes out as DELETE.
    static Reply send(const std::string& method, const std::string& path, const std::string& body = "",
                      const std::string& type = "application/json")
    {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(10, 0);
        httplib::Result r = method == "GET"    ? client.Get(path.c_str())
                            : method == "POST" ? client.Post(path.c_str(), body, type.c_str())
                            : method == "PUT"  ? client.Put(path.c_str(), body, type.c_str())
                                               : client.Delete(path.c_str());
        Reply reply;
        if (!r) return reply;
        reply.status = r->status;
        reply.type = r->get_header_value("Content-Type");
        reply.body = r->body;
        // A body that calls itself JSON but does not parse becomes a discarded value instead of an
        // exception, and is_object() on it is false. For another content type json stays null.
        if (reply.type.rfind("application/json", 0) == 0) reply.json = Json::parse(r->body, nullptr, false);
        return reply;
    }
    static Reply post(const std::string& path, const Json& body) { return send("POST", path, body.dump()); }
    static Json state(size_t events_from = 0)
    {
        return send("GET", "/api/state?events=" + std::to_string(events_from)).json;
    }
    static Json panel_info() { return send("GET", "/api/panel").json; }

    // Polls until `done` holds or the time is up.
    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        // Asked once more after the deadline, so a condition that came true during the last sleep,
        // or while a loaded machine held this thread up, still counts.
        return done();
    }
    static uint64_t cycle() { return state()["cycle"].get<uint64_t>(); }
    // Counts from the cycle seen at the call: with n = 2 and a start at cycle 500 it returns once
    // the state shows 502 or later. On a paused panel it fails after the ten seconds of wait_for.
    // The ASSERT leaves this helper but not the test that called it, which goes on with the
    // failure recorded.
    static void wait_cycles(uint64_t n)
    {
        const uint64_t start = cycle();
        ASSERT_TRUE(wait_for([&] { return cycle() >= start + n; }));
    }
    // The state keys its variables by the token number as text, so token 144 is read from
    // vars["144"].
    static double var(int token) { return state()["vars"][std::to_string(token)].get<double>(); }

    // The centre of a gauge's child area on the panel, by its event or box.
    static std::vector<int> area_centre(const std::string& gauge, const std::vector<int>& box)
    {
        const Json info = panel_info();
        for (const Json& g : info["gauges"])
            if (g["id"] == gauge)
                for (const Json& a : g["areas"])
                    if (a["box"].get<std::vector<int>>() == box) {
                        // The result is in panel pixels, the form a mouse request takes under
                        // "panel". The HDG area, for example, has the panel box 24, 100, 58, 30,
                        // so its centre is 24 + 29 = 53 and 100 + 15 = 115.
                        const auto p = a["panel_box"].get<std::vector<int>>();
                        return {p[0] + p[2] / 2, p[1] + p[3] / 2};
                    }
        // The failure is recorded here; the point 0, 0 is returned just so that the caller has two
        // numbers to go on with.
        ADD_FAILURE() << "no area " << box[0] << "," << box[1] << " on " << gauge;
        return {0, 0};
    }

    // `from` is an index in the server's running count, so a test takes event_count() before it
    // acts and passes that in. Events already dropped from the history are missing here without a
    // sign; the state's "events_dropped" tells how many.
    static std::vector<Json> events_since(size_t from)
    {
        std::vector<Json> out;
        const Json s = state(from);
        for (const Json& e : s["events"]) out.push_back(e);
        return out;
    }
    static size_t event_count() { return state()["event_count"].get<size_t>(); }

    static panel::LiveServer* server_;
    static int                port_;
};

panel::LiveServer* LiveServerTest::server_ = nullptr;
int                LiveServerTest::port_   = 0;

// Boxes are x, y, width and height in the gauge's own pixels, before any scaling on the panel.
// area_centre looks an area up by comparing all four numbers, so a box that is off by one is not
// found.
const std::vector<int> kHdgBox     = {7, 45, 29, 15};    // autopilot HDG button
const std::vector<int> kVsUpperBox = {119, 43, 18, 22};  // vertical speed raise spot, repeating
constexpr uint64_t     kRepeatDelayCycles = 120;         // 2 s at 60 cycles a second

// ------------------------------------------------------------ bad input

struct BadRequest {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    const char* type;
    int         status;
    const char* message;   // part of the error text
};

// Sends a table of faulty requests to the running panel and asks three things of each answer: the
// status, a JSON body, and an error text that names the problem. Afterwards the state must show
// that none of them had an effect. The rows that set several variables pair a valid token with a
// bad one, so a server that applied the good half first would be caught by the comparison of the
// variables.
TEST_F(LiveServerTest, BadRequestsGetAClearErrorAndLeaveThePanelAlone)
{
    // 300 KiB of blanks: the size must be refused as such, with 413, before anyone complains that
    // the text is not JSON.
    const std::string huge(300 * 1024, ' ');
    const std::string json = "application/json";
    // Several values sit just past an edge. Token 4294967440 is 2^32 + 144, which would become the
    // valid token 144 if it were cut to 32 bits. x = 85 on a gauge 85 wide, and x = 420 on a panel
    // 420 wide, are one past the last column, 84 and 419. The events query 1000000000000001 is one
    // above its limit, and the long face name has 33 letters.
    const std::vector<BadRequest> cases = {
        {"unknown token", "POST", "/api/var", R"({"token": 12345, "value": 1})", "application/json", 404, "unknown token 12345"},
        {"value above range", "POST", "/api/var", R"({"token": 144, "value": 99999})", "application/json", 400, "outside 0 to 4000"},
        {"value below range", "POST", "/api/var", R"({"token": 106, "value": -1})", "application/json", 400, "outside 0 to 1"},
        {"value not numeric", "POST", "/api/var", R"({"token": 144, "value": "hot"})", "application/json", 400, "\"value\" must be a number"},
        {"value null", "POST", "/api/var", R"({"token": 144, "value": null})", "application/json", 400, "must be a number"},
        {"value beyond a double", "POST", "/api/var", R"({"token": 144, "value": 1e999})", "application/json", 400, "not JSON"},
        {"token with a fraction", "POST", "/api/var", R"({"token": 144.5, "value": 1})", "application/json", 400, "\"token\" must be an integer"},
        {"token beyond 32 bits", "POST", "/api/var", R"({"token": 4294967440, "value": 1})", "application/json", 400, "out of range"},
        {"value missing", "POST", "/api/var", R"({"token": 144})", "application/json", 400, "missing field \"value\""},
        {"unknown field", "POST", "/api/var", R"({"token": 144, "value": 1, "force": true})", "application/json", 400, "unknown field \"force\""},
        {"not JSON", "POST", "/api/var", "{token: 144", "application/json", 400, "not JSON"},
        {"JSON but not an object", "POST", "/api/var", "[144, 1]", "application/json", 400, "must be a JSON object"},
        {"not sent as JSON", "POST", "/api/var", R"({"token": 144, "value": 1})", "text/plain", 415, "application/json"},
        {"body too large", "POST", "/api/var", huge, "application/json", 413, "too large"},
        {"wrong method", "GET", "/api/var", "", "application/json", 405, "allowed: POST"},
        {"wrong method on the state", "DELETE", "/api/state", "", "application/json", 405, "allowed: GET"},
        {"unknown path", "GET", "/api/nothing", "", "application/json", 404, ""},
        {"bad events query", "GET", "/api/state?events=abc", "", "application/json", 400, "\"events\""},
        {"negative events query", "GET", "/api/state?events=-1", "", "application/json", 400, "\"events\""},
        {"events query beyond the limit", "GET", "/api/state?events=1000000000000001", "", "application/json", 400, "from 0 to 1000000000000000"},
        {"field name with a control character", "POST", "/api/var", R"({"token": 144, "value": 1, "a\u0000b": 1})", "application/json", 400, "unknown field \"a?b\""},
        {"bad trace query", "GET", "/api/trace?lines=0", "", "application/json", 400, "\"lines\""},
        {"bad frame query", "GET", "/api/frame.png?after=soon", "", "application/json", 400, "\"after\""},
        {"unknown gauge", "POST", "/api/mouse", R"({"action": "press", "gauge": "corvan_nope", "x": 1, "y": 1})", "application/json", 404, "no gauge placed as \"corvan_nope\""},
        {"point off the gauge", "POST", "/api/mouse", R"({"action": "press", "gauge": "corvan_autopilot", "x": 85, "y": 10})", "application/json", 400, "outside gauge \"corvan_autopilot\" (85 x 134)"},
        {"point off the panel", "POST", "/api/mouse", R"({"action": "press", "panel": [420, 10]})", "application/json", 400, "outside the panel (420 x 300)"},
        {"negative panel point", "POST", "/api/mouse", R"({"action": "press", "panel": [-1, 10]})", "application/json", 400, "out of range"},
        {"panel point not a pair", "POST", "/api/mouse", R"({"action": "press", "panel": [10]})", "application/json", 400, "\"panel\" must be [X, Y]"},
        {"both kinds of point", "POST", "/api/mouse", R"({"action": "press", "panel": [10, 10], "gauge": "corvan_vs", "x": 1, "y": 1})", "application/json", 400, "either"},
        {"unknown action", "POST", "/api/mouse", R"({"action": "drag"})", "application/json", 400, "\"press\", \"click\" or \"release\""},
        {"many vars, one unknown", "POST", "/api/vars", R"({"vars": {"144": 100, "12345": 1}})", "application/json", 404, "unknown token 12345: no placed gauge reads it; nothing set"},
        {"many vars, one out of range", "POST", "/api/vars", R"({"vars": {"144": 100, "106": 3}})", "application/json", 400, "outside 0 to 1; nothing set"},
        {"many vars, one not a number", "POST", "/api/vars", R"({"vars": {"144": 100, "65": "up"}})", "application/json", 400, "token 65: \"value\" must be a number"},
        {"many vars, a key not a token", "POST", "/api/vars", R"({"vars": {"temp": 100}})", "application/json", 400, "\"temp\" is not a token number"},
        {"many vars, none", "POST", "/api/vars", R"({"vars": {}})", "application/json", 400, "at least one"},
        {"many vars, a list", "POST", "/api/vars", R"({"vars": [[144, 1]]})", "application/json", 400, "must be an object"},
        {"unknown cycle action", "POST", "/api/cycle", R"({"action": "faster"})", "application/json", 400, "\"pause\", \"run\" or \"step\""},
        {"step count zero", "POST", "/api/cycle", R"({"action": "step", "count": 0})", "application/json", 400, "out of range"},
        {"count on a pause", "POST", "/api/cycle", R"({"action": "pause", "count": 2})", "application/json", 400, "only a step"},
        {"release with a point", "POST", "/api/mouse", R"({"action": "release", "panel": [10, 10]})", "application/json", 400, "takes no point"},
        {"stop without recording", "POST", "/api/record", R"({"action": "stop"})", "application/json", 409, "not recording"},
        {"unknown record action", "POST", "/api/record", R"({"action": "pause"})", "application/json", 400, "\"start\" or \"stop\""},
        {"unknown scenario", "POST", "/api/play", R"({"scenario": "airshow"})", "application/json", 404, "no scenario named \"airshow\""},
        {"script with an unknown command", "POST", "/api/play", R"({"script": "var 144 10\nfly 3\n"})", "application/json", 400, "script:2: unknown command \"fly\""},
        {"script with a malformed line", "POST", "/api/play", R"({"script": "var 144\n"})", "application/json", 400, "script:1:"},
        {"script that loads modules", "POST", "/api/play", R"({"script": "load corvan_temp2\n"})", "application/json", 400, "not played on the live panel"},
        {"script for another panel", "POST", "/api/play", R"({"script": "panel other.panel\n"})", "application/json", 400, "a script for another panel"},
        {"play with two sources", "POST", "/api/play", R"({"scenario": "demo", "script": ""})", "application/json", 400, "one of"},
        {"demo for another panel", "POST", "/api/play", R"({"scenario": "demo"})", "application/json", 400, "a script for another panel"},
        {"script setting NaN", "POST", "/api/play", R"({"script": "var 144 nan\n"})", "application/json", 400, "script:1: value nan for token 144 must be finite"},
        {"script setting a token nobody reads", "POST", "/api/play", R"({"script": "cycle 1\nvar 12345 1\n"})", "application/json", 400, "script:2: unknown token 12345"},
        {"script setting a value out of range", "POST", "/api/play", R"({"script": "var 106 2\n"})", "application/json", 400, "script:1: value 2 for token 106 (HDG mode) is outside 0 to 1"},
        {"picture without a gauge", "GET", "/api/picture.png?id=1", "", "application/json", 400, "\"gauge\""},
        {"picture of no placed gauge", "GET", "/api/picture.png?gauge=corvan_nope&id=1", "", "application/json", 404, "no placed gauge \"corvan_nope\""},
        {"picture the gauge has not", "GET", "/api/picture.png?gauge=corvan_vs&id=77", "", "application/json", 404, "has no picture 77"},
        {"picture number not a number", "GET", "/api/picture.png?gauge=corvan_vs&id=x", "", "application/json", 400, "\"id\""},
        {"picture posted", "POST", "/api/picture.png", "{}", "application/json", 405, "allowed: GET"},
        {"host drawing of no placed gauge", "GET", "/api/gauge.png?id=corvan_nope", "", "application/json", 404, "no placed gauge"},
        {"face name too long", "GET", "/api/font?face=ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG", "", "application/json", 400, "longer than a face name"},
        {"face weight out of range", "GET", "/api/font?face=Quartz&weight=0", "", "application/json", 400, "\"weight\""},
        {"font without a face", "GET", "/api/font", "", "application/json", 400, "\"face\""},
    };

    // Taken after the table is built and before the first request, so the later comparison covers
    // the requests alone. It holds because nothing else sends requests to this server meanwhile.
    const Json before = state();
    for (const BadRequest& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = send(c.method, c.path, c.body, c.type);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(r.type.rfind("application/json", 0), 0u) << r.type;
        // Fatal, because the next line reads "error" and has nothing to read without it.
        ASSERT_TRUE(r.json.is_object() && r.json.contains("error")) << r.body;
        EXPECT_NE(r.json["error"].get<std::string>().find(c.message), std::string::npos) << r.json["error"];
    }

    // The panel ran on throughout: no variable moved, no event was sent, no
    // button is held, nothing records or plays.
    wait_cycles(2);
    const Json after = state();
    // The cycle count must have grown: equal variables would prove little if the bad requests had
    // stopped the panel.
    EXPECT_GT(after["cycle"].get<uint64_t>(), before["cycle"].get<uint64_t>());
    EXPECT_EQ(after["vars"], before["vars"]);
    EXPECT_EQ(after["event_count"], before["event_count"]);
    EXPECT_TRUE(after["held"].is_null());
    EXPECT_FALSE(after["recording"].get<bool>());
    EXPECT_TRUE(after["playing"].is_null());
}

// ----------------------------------------------------------- good input

TEST_F(LiveServerTest, PanelListsGaugesAreasAndTheVariablesTheyRead)
{
    const Json p = panel_info();
    EXPECT_EQ(p["size"], Json::array({420, 300}));
    std::vector<std::string> ids;
    for (const Json& g : p["gauges"]) ids.push_back(g["id"]);
    // The order counts as well as the names: gauges are picked by position here, and the stream
    // test takes gauges[2] for corvan_temp1.
    EXPECT_EQ(ids, (std::vector<std::string>{"corvan_autopilot", "corvan_vs", "corvan_temp1", "hubserv"}));

    // The autopilot is shown at twice its size: its HDG area covers twice
    // the panel pixels, from twice the offset.
    const Json& ap = p["gauges"][0];
    EXPECT_EQ(ap["size"], Json::array({85, 134}));
    EXPECT_EQ(ap["panel_size"], Json::array({170, 268}));
    ASSERT_EQ(ap["areas"].size(), 8u);
    const Json& hdg = ap["areas"][1];
    EXPECT_EQ(hdg["box"], Json(kHdgBox));
    // The gauge stands at 10, 10 and is doubled, so the box 7, 45, 29, 15 becomes x = 10 + 2 * 7 =
    // 24, y = 10 + 2 * 45 = 100, width 58 and height 30.
    EXPECT_EQ(hdg["panel_box"], Json::array({10 + 14, 10 + 90, 58, 30}));
    EXPECT_EQ(hdg["cursor"], 5);
    EXPECT_FALSE(hdg["repeat"].get<bool>());
    const Json& vs_up = p["gauges"][1]["areas"][1];
    EXPECT_EQ(vs_up["box"], Json(kVsUpperBox));
    EXPECT_EQ(vs_up["cursor"], 1);
    EXPECT_TRUE(vs_up["repeat"].get<bool>());

    // Tokens of the elements (144 both needles, 65 and 120 of the vertical
    // speed, the eight annunciators) and the server's own variables, each
    // with a role and a range.
    std::map<int, Json> vars;
    // Keyed by token, so the checks below do not depend on the order in which the server lists the
    // variables.
    for (const Json& v : p["vars"]) vars[v["token"].get<int>()] = v;
    for (int t : {144, 65, 120, 103, 106, 105, 108, 112, 113, 114, 115, 364, 566, 755, 304})
        EXPECT_TRUE(vars.count(t)) << "token " << t;
    EXPECT_FALSE(vars.count(179)) << "engine 2 is not on this panel";
    EXPECT_EQ(vars[144]["role"], "engine 1 temperature");
    EXPECT_EQ(vars[144]["gauges"], Json::array({"corvan_temp1"}));
    EXPECT_EQ(vars[106]["max"], 1.0);
    EXPECT_TRUE(p["systems"].get<bool>());
}

TEST_F(LiveServerTest, SetVariableReachesTheHost)
{
    const Reply r = post("/api/var", {{"token", 144}, {"value", 3100.5}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["value"], 3100.5);
    // Read back at once, without waiting for cycles: the new value must be in the state by the
    // time the post is answered.
    EXPECT_EQ(var(144), 3100.5);
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
    EXPECT_EQ(var(144), 0.0);
}

TEST_F(LiveServerTest, PressOnTheScaledHdgButtonSendsItsEventAndLightsTheMode)
{
    const size_t from = event_count();
    // Heading mode may be on or off after earlier tests, so the test remembers it and expects the
    // opposite at the end rather than a fixed value.
    const double mode = var(106);
    const auto at = area_centre("corvan_autopilot", kHdgBox);
    const Reply r = post("/api/mouse", {{"action", "press"}, {"panel", at}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json["gauge"], "corvan_autopilot");
    EXPECT_EQ(r.json["area"]["box"], Json(kHdgBox));
    ASSERT_EQ(post("/api/mouse", {{"action", "release"}}).status, 200);

    const std::vector<Json> events = events_since(from);
    // One event for press and release together: on this area, which does not repeat, letting go
    // sends nothing.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["id"], 65798);
    EXPECT_EQ(events[0]["value"], 0);
    EXPECT_EQ(events[0]["gauge"], "corvan_autopilot");
    EXPECT_EQ(events[0]["name"], "HDG");
    EXPECT_EQ(var(106), mode == 0 ? 1.0 : 0.0);

    // A press where no gauge is shown reaches nothing.
    const Reply nothing = post("/api/mouse", {{"action", "press"}, {"panel", {190, 290}}});
    // A miss is no error. The point 190, 290 lies inside the panel of 420 x 300, so the answer is
    // 200 with a null gauge, whereas a point outside the panel, such as 420, 10, gets 400.
    EXPECT_EQ(nothing.status, 200);
    EXPECT_TRUE(nothing.json["gauge"].is_null());
    EXPECT_EQ(event_count(), from + 1);
}

// Follows a repeating area through a tap and a long hold by the events it sends and the cycle each
// carries. Since variable 120 rises by 100 with each event, the count is checked twice, once in
// the event list and once in the value.
TEST_F(LiveServerTest, RepeatingSpotTriggersOnceThenRepeatsAfterTheDelayUntilRelease)
{
    const auto at = area_centre("corvan_vs", kVsUpperBox);

    // A tap: one step.
    size_t from = event_count();
    double start = var(120);
    ASSERT_EQ(post("/api/mouse", {{"action", "press"}, {"panel", at}}).status, 200);
    const Reply tap = post("/api/mouse", {{"action", "release"}});
    ASSERT_EQ(tap.status, 200);
    EXPECT_EQ(tap.json["held_cycles"], 0);
    // Three more cycles would show a repeat that went on after the release.
    wait_cycles(3);
    EXPECT_EQ(events_since(from).size(), 1u);
    EXPECT_EQ(var(120), start + 100.0);

    // A hold: one step at the press, nothing during the delay, then one
    // a cycle until the button comes up.
    from = event_count();
    start = var(120);
    ASSERT_EQ(post("/api/mouse", {{"action", "press"}, {"panel", at}}).status, 200);
    // Waits by the server's own count of held cycles and not by time, so a slow machine merely
    // takes longer. The check for an object comes first because "held" is null while no button is
    // down. 126 cycles here are the delay of 120 and six cycles of repeating.
    ASSERT_TRUE(wait_for([] {
        const Json held = state()["held"];
        return held.is_object() && held["cycles"].get<uint64_t>() >= kRepeatDelayCycles + 6;
    }));
    const Reply up = post("/api/mouse", {{"action", "release"}});
    ASSERT_EQ(up.status, 200);
    ASSERT_TRUE(up.json["released"].get<bool>());
    // The answer to the release counts the cycles after the delay, not the whole press, so a wait
    // for 126 cycles leaves at least 6 here. The tap above, released within the delay, gave 0.
    const uint64_t held = up.json["held_cycles"].get<uint64_t>();
    EXPECT_GE(held, 6u);

    std::vector<Json> events = events_since(from);
    // One event at the press, one when the delay ends and one for each cycle held after that. With
    // held = 6 there are 8 events, and variable 120 has gone up by 800. This is fatal because
    // events[0] and events[1] are read next.
    ASSERT_EQ(events.size(), held + 2);
    for (const Json& e : events) EXPECT_EQ(e["id"], 65894);
    EXPECT_EQ(events[1]["cycle"].get<uint64_t>() - events[0]["cycle"].get<uint64_t>(), kRepeatDelayCycles);
    for (size_t i = 2; i < events.size(); ++i)
        EXPECT_EQ(events[i]["cycle"].get<uint64_t>(), events[i - 1]["cycle"].get<uint64_t>() + 1) << i;
    EXPECT_EQ(var(120), start + 100.0 * static_cast<double>(held + 2));

    // Up means up: no more events.
    wait_cycles(3);
    EXPECT_EQ(events_since(from).size(), held + 2);
    // A release with no button down is answered normally, but "released" is false.
    EXPECT_FALSE(post("/api/mouse", {{"action", "release"}}).json["released"].get<bool>());
}

// Fetches two frames one after the other. The frame number comes in a header, and a client passes
// the number it has as "after" to get a later one.
TEST_F(LiveServerTest, FramesArePngPicturesOfTheLatestCycle)
{
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    auto first = client.Get("/api/frame.png?after=0");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    EXPECT_EQ(first->get_header_value("Content-Type"), "image/png");
    // The eight bytes that begin a PNG file.
    EXPECT_EQ(first->body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const uint64_t n = std::stoull(first->get_header_value("X-Panel-Frame"));
    EXPECT_GT(n, 0u);
    // Width and height from the PNG header: the panel's size.
    auto be32 = [&](size_t at) {
        // PNG numbers are big-endian: the width 420 is stored as 00 00 01 A4, and 1 * 256 + 164
        // gives 420. After the signature of 8 bytes come the length and the name of the first
        // chunk, 4 bytes each, which puts the width at 16 and the height at 20.
        const auto* b = reinterpret_cast<const unsigned char*>(first->body.data() + at);
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    EXPECT_EQ(be32(16), 420u);
    EXPECT_EQ(be32(20), 300u);

    auto next = client.Get(("/api/frame.png?after=" + std::to_string(n)).c_str());
    ASSERT_TRUE(next);
    ASSERT_EQ(next->status, 200);
    // Strictly greater: the frame the client already has must not come again while the panel runs.
    EXPECT_GT(std::stoull(next->get_header_value("X-Panel-Frame")), n);
}

// What the page draws the gauges from: each gauge's pictures and drawing
// settings once, what each element shows in the state and the stream.
TEST_F(LiveServerTest, PageGetsPicturesSettingsFacesAndWhatElementsShow)
{
    auto be32 = [](const std::string& b, size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.data() + at);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const Json info = panel_info();
    Json temp;
    for (const Json& g : info["gauges"])
        if (g["id"] == "corvan_temp1") temp = g;
    ASSERT_TRUE(temp.is_object());
    const Json& elements = temp["drawing"]["elements"];
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements[0]["kind"], "StaticImage");
    // Element 0 is the background. The search for the turned needle below relies on this, because
    // it uses index 0 for "none found".
    EXPECT_EQ(elements[0]["depth"], 0);
    // Positions in the element list, kept because the state and the stream name an element by that
    // position.
    std::vector<size_t> needles;
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i]["kind"] == "Needle") needles.push_back(i);
    ASSERT_FALSE(needles.empty());

    // Every picture listed comes as a PNG of its size; the background's is
    // the gauge's size.
    ASSERT_FALSE(temp["drawing"]["pictures"].empty());
    for (const Json& pic : temp["drawing"]["pictures"]) {
        const Reply r = send("GET", "/api/picture.png?gauge=corvan_temp1&id=" + std::to_string(pic["id"].get<int>()));
        ASSERT_EQ(r.status, 200) << pic;
        EXPECT_EQ(r.type, "image/png");
        // Bytes 16 and 20 of a PNG hold its width and height, so the size announced in the panel's
        // description is checked against the picture itself.
        EXPECT_EQ(be32(r.body, 16), pic["size"][0].get<uint32_t>());
        EXPECT_EQ(be32(r.body, 20), pic["size"][1].get<uint32_t>());
        if (pic["id"] == elements[0]["image"]) {
            EXPECT_EQ(pic["size"], temp["size"]);
        }
    }
    const Reply drawn_by_host = send("GET", "/api/gauge.png?id=corvan_temp1");
    ASSERT_EQ(drawn_by_host.status, 200);
    EXPECT_EQ(be32(drawn_by_host.body, 16), temp["size"][0].get<uint32_t>());

    // The seven-segment face the host draws "Quartz" with, as a font file.
    const Reply face = send("GET", "/api/font?face=Quartz&weight=400");
    ASSERT_EQ(face.status, 200) << face.body;
    ASSERT_GE(face.body.size(), 4u);
    // A font file starts with its format: 00 01 00 00 for TrueType outlines, "OTTO" for OpenType
    // with CFF outlines. Either will do for the page.
    EXPECT_TRUE(be32(face.body, 0) == 0x00010000u || face.body.substr(0, 4) == "OTTO") << face.type;

    // A new temperature turns the needle: the state shows its direction,
    // and the stream's change names that element of that gauge.
    RawClient raw(port_);
    ASSERT_TRUE(raw.send_text("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string got;
    // Reads the open stream in slices of 50 ms and tests the collected text after each. The server
    // does not end a stream by itself, so one long read would use up its whole limit even after
    // the wanted text had come.
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!done() && std::chrono::steady_clock::now() < end) got += raw.read_until_closed(50ms);
        return done();
    };
    ASSERT_TRUE(until([&] { return got.find("event: full") != std::string::npos; }));
    // The search for the change starts here, past what has been received so far.
    const size_t start = got.size();
    const Json before = state()["drawn"]["corvan_temp1"]["elements"];
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 3000}}).status, 200);
    // 0 means none yet, which works because element 0 is the background and never among the
    // needles. If several needles turn, the last one in the list is taken.
    size_t needle = 0;
    ASSERT_TRUE(wait_for([&] {
        const Json now = state()["drawn"]["corvan_temp1"]["elements"];
        for (size_t i : needles)
            if (std::abs(now[i]["degrees"].get<double>() - before[i]["degrees"].get<double>()) > 30) needle = i;
        return needle > 0;
    }));
    // The first change that turns that needle.
    Json change;
    const auto turned = [&] {
        // Walks the "data: " lines from the first one after `start`. It begins anew on each call,
        // because a line that was incomplete last time may be whole by now.
        for (size_t at = got.find("data: ", start); at != std::string::npos; at = got.find("data: ", at + 6)) {
            const size_t end = got.find('\n', at);
            // The newline has not arrived, so the JSON is cut off; the caller reads on and tries
            // again.
            if (end == std::string::npos) return false;
            const Json c = Json::parse(got.substr(at + 6, end - at - 6), nullptr, false);
            // A change lists elements as an object keyed by position in text form, while the state
            // has them in an array. Each contains() guards the access after it, since changes that
            // do not touch this gauge lack these keys.
            if (c.is_object() && c.contains("drawn") && c["drawn"].contains("corvan_temp1") &&
                c["drawn"]["corvan_temp1"]["elements"].contains(std::to_string(needle))) {
                change = c;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(until(turned)) << got.substr(start, 2000);
    EXPECT_TRUE(change["drawn"]["corvan_temp1"]["elements"][std::to_string(needle)].contains("degrees"));
    // Only what changed: the autopilot's elements stood still, and most of
    // the gauge's own too.
    EXPECT_FALSE(change["drawn"].contains("corvan_autopilot")) << change["drawn"];
    // Fewer than all elements: a change that repeated the whole gauge would have as many entries
    // as the drawing has elements.
    EXPECT_LT(change["drawn"]["corvan_temp1"]["elements"].size(), elements.size());
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

// Sets two variables with one request, then sends a single "click", which is press and release in
// one. On a repeating area it must step once and leave no button held, so the delay never runs
// out.
TEST_F(LiveServerTest, ManyVariablesAtOnceAndAWheelNotchClick)
{
    const Reply r = post("/api/vars", {{"vars", {{"144", 1500}, {"65", 700}}}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(var(144), 1500.0);
    EXPECT_EQ(var(65), 700.0);
    ASSERT_EQ(post("/api/vars", {{"vars", {{"144", 0}, {"65", 0}}}}).status, 200);

    // A click on a repeating spot: one step, the button up at once.
    const size_t from = event_count();
    const double start = var(120);
    const Reply c = post("/api/mouse", {{"action", "click"}, {"panel", area_centre("corvan_vs", kVsUpperBox)}});
    ASSERT_EQ(c.status, 200) << c.body;
    // Looked at right after the answer, before any cycles are waited for: the button must be up
    // already.
    EXPECT_TRUE(state()["held"].is_null());
    wait_cycles(3);
    EXPECT_EQ(events_since(from).size(), 1u);
    EXPECT_EQ(var(120), start + 100.0);
}

// Pauses, steps and resumes the panel, and checks the cycle count at each stage. Requests are
// still answered while paused, which the test needs to read the count at all.
TEST_F(LiveServerTest, PausedPanelRunsOnlyTheCyclesStepped)
{
    ASSERT_EQ(post("/api/cycle", {{"action", "pause"}}).status, 200);
    const uint64_t at = cycle();
    // 150 ms are nine cycles at 60 a second, so a panel that had not stopped would show it.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(cycle(), at);
    EXPECT_TRUE(state()["paused"].get<bool>());
    // Work for the page goes on while paused.
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 10}}).status, 200);
    EXPECT_EQ(var(144), 10.0);
    ASSERT_EQ(post("/api/cycle", {{"action", "step"}, {"count", 3}}).status, 200);
    // Waits for exactly at + 3; the pause after it gives a fourth cycle time to appear if the
    // panel ran past the count.
    ASSERT_TRUE(wait_for([&] { return cycle() == at + 3; }));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(cycle(), at + 3);
    ASSERT_EQ(post("/api/cycle", {{"action", "run"}}).status, 200);
    // Proves that the panel runs again before the next test, which shares this server, depends on
    // it.
    wait_cycles(3);
    EXPECT_FALSE(state()["paused"].get<bool>());
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

TEST_F(LiveServerTest, UnchangedFrameAnswersNotChanged)
{
    // Nothing moves on the panel while paused: the picture stays the one
    // the page has.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    ASSERT_EQ(post("/api/cycle", {{"action", "pause"}}).status, 200);
    // About six cycles' time for the last picture to be finished, so that the tag taken next stays
    // the current one.
    std::this_thread::sleep_for(100ms);
    auto first = client.Get("/api/frame.png?after=0");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    // Two marks of the same picture: the tag goes into If-None-Match, the version into the query.
    // The first is answered at once, the second waits for another picture.
    const std::string etag = first->get_header_value("ETag");
    const std::string version = first->get_header_value("X-Panel-Version");
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(first->get_header_value("X-Panel-Instance"), state()["instance"]);

    auto same = client.Get("/api/frame.png?after=0", {{"If-None-Match", etag}});
    ASSERT_TRUE(same);
    // The request still says after=0, which alone would bring the picture, as it did above; the
    // matching tag is what turns the answer into 304 without a body.
    EXPECT_EQ(same->status, 304);
    EXPECT_TRUE(same->body.empty());
    auto waiting = client.Get(("/api/frame.png?version=" + version).c_str());
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->status, 204) << "no other picture within a second";

    // A change shows in a picture of another version.
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 3900}}).status, 200);
    // A paused panel gives its gauges cycles only through a step, so 30 of them, half a second's
    // worth, let the new temperature reach the picture.
    ASSERT_EQ(post("/api/cycle", {{"action", "step"}, {"count", 30}}).status, 200);
    auto changed = client.Get(("/api/frame.png?version=" + version).c_str());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    // A page of an earlier server instance gets the picture from the start.
    auto other = client.Get(("/api/frame.png?instance=old&after=" + std::to_string(UINT32_MAX)).c_str());
    ASSERT_TRUE(other);
    // Here 4294967295 is far past any frame of this server: that many cycles at 60 a second would
    // take more than two years. An answer of 200 shows that the number is not held against a page
    // that names another instance.
    EXPECT_EQ(other->status, 200);
    ASSERT_EQ(post("/api/cycle", {{"action", "run"}}).status, 200);
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

// Fetches the page and its scripts and looks in each for something it cannot work without, such as
// the canvas or the address of the stream. Merely getting 200 would not show that the right file
// came.
TEST_F(LiveServerTest, PageFilesAreBuiltIn)
{
    const Reply index = send("GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.type.rfind("text/html", 0), 0u);
    EXPECT_NE(index.body.find("<canvas id=\"panel\""), std::string::npos);
    const Reply js = send("GET", "/app.js");
    EXPECT_EQ(js.status, 200);
    EXPECT_NE(js.body.find("/api/stream"), std::string::npos);
    const Reply draw = send("GET", "/draw.js");
    EXPECT_EQ(draw.status, 200);
    EXPECT_NE(draw.body.find("/api/picture.png"), std::string::npos);
    EXPECT_EQ(send("GET", "/style.css").status, 200);
    EXPECT_EQ(send("GET", "/secrets.txt").status, 404);
    // A path that climbs out of the root is answered like an unknown name.
    EXPECT_EQ(send("GET", "/../CMakeLists.txt").status, 404);
}

TEST_F(LiveServerTest, TraceAndSystemsBlockOfThePlacedServer)
{
    Json trace;
    ASSERT_TRUE(wait_for([&] {
        // Polled, because the trace may not exist yet when this is the first test to ask for it.
        // The 200 lines are the last ones, so the line about the installation must still be among
        // them.
        trace = send("GET", "/api/trace?lines=200").json;
        return trace["exists"].get<bool>();
    }));
    std::string all;
    for (const Json& l : trace["lines"]) all += l.get<std::string>() + "\n";
    EXPECT_NE(all.find("HUBSERV: Install"), std::string::npos) << all;

    const Json last = send("GET", "/api/trace?lines=1").json;
    ASSERT_EQ(last["lines"].size(), 1u);
    // lines=1 must give the newest line, the same one that ended the longer answer.
    EXPECT_EQ(last["lines"][0], trace["lines"].back());

    const Json systems = state()["systems"];
    ASSERT_TRUE(systems.is_object()) << systems;
    EXPECT_TRUE(systems.contains("server_installed")) << systems;
}

// ------------------------------------------------------ record and replay

TEST_F(LiveServerTest, PlayedScriptWaitsLiveCyclesAndIsRecorded)
{
    ASSERT_EQ(post("/api/record", {{"action", "start"}}).status, 200);
    // A second start must be refused with 409 and leave the first recording going, as the script
    // taken from it below shows.
    EXPECT_EQ(post("/api/record", {{"action", "start"}}).status, 409);
    const Reply play = post("/api/play", {{"script", "# ramp\nvar 144 1234\ncycle 5\nvar 144 2345\n"}});
    ASSERT_EQ(play.status, 200) << play.body;
    // The script has four lines, but the comment does not count, which leaves var, cycle and var.
    EXPECT_EQ(play.json["lines"], 3);
    // "playing" becomes null once the script has run out. The play request returns before that, so
    // reading variable 144 without this wait could still find 1234.
    ASSERT_TRUE(wait_for([] { return state()["playing"].is_null(); }));
    EXPECT_EQ(var(144), 2345.0);
    const Reply stop = post("/api/record", {{"action", "stop"}});
    ASSERT_EQ(stop.status, 200);
    const std::string script = stop.json["script"];
    // The player waited the five cycles live, and the recorder saw it so.
    EXPECT_NE(script.find("var 144 1234\ncycle 5\nvar 144 2345\n"), std::string::npos) << script;
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

// Runs a script with the panelhost program; its dump as JSON.
Json run_panelhost(const std::string& script_text, const std::string& name)
{
    const std::string script = name + ".scn", dump = name + ".json";
    // The dump command is added at the end, so it writes the state after the whole script has run.
    // The stream is a temporary and closed before the program starts to read the file.
    std::ofstream(script) << script_text << "dump " << dump << "\n";
    // Its own shared-memory names, so that its systems server stays apart
    // from the live one.
    const std::string command = "PANEL_SHM_PREFIX=serve-" + name + "-$$- " + std::string(PANELHOST_PATH) + " run " +
                                script + " > " + name + ".out 2>&1";
    // The program's output goes to a file, which is read just to explain a status other than 0.
    const int status = std::system(command.c_str());
    std::ifstream out(name + ".out");
    std::stringstream text;
    text << out.rdbuf();
    EXPECT_EQ(status, 0) << text.str();
    std::ifstream in(dump);
    // A missing or broken dump gives a discarded value and no exception; the caller sees it by
    // is_object() being false.
    return Json::parse(in, nullptr, false);
}

// Records a session on the live panel, checks the script it gives line by line, then runs that
// script with the program and compares events and variables. Cycles are the common measure: the
// live ones are counted from the start of the recording, the replayed ones from 0.
TEST_F(LiveServerTest, RecordedSessionReplaysWithPanelhostRun)
{
    // Earlier tests have raised this variable. Its final value is compared with the replay's, and
    // both add 100 a step, so they can agree only if the live run starts where a fresh one does.
    ASSERT_EQ(post("/api/var", {{"token", 120}, {"value", 0}}).status, 200);
    // A replay starts the gauges afresh: the systems server, on its first
    // cycle, turns heading mode off if it finds it on with the autopilot
    // off.  Heading mode starts off here, as it did when the live panel
    // started.
    ASSERT_EQ(post("/api/var", {{"token", 106}, {"value", 0}}).status, 200);
    const size_t from = event_count();
    const Reply start = post("/api/record", {{"action", "start"}});
    ASSERT_EQ(start.status, 200);
    // Subtracted from live cycle numbers below. A start at cycle 900 and an event at 903 make
    // cycle 3 of the script.
    const uint64_t c0 = start.json["cycle"].get<uint64_t>();

    // A slider drag: only the last value between two cycles is written.
    for (double v : {1000.0, 1500.0, 2000.0}) ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", v}}).status, 200);
    wait_cycles(3);
    ASSERT_EQ(post("/api/mouse", {{"action", "press"}, {"panel", area_centre("corvan_autopilot", kHdgBox)}}).status, 200);
    ASSERT_EQ(post("/api/mouse", {{"action", "release"}}).status, 200);
    wait_cycles(2);
    // A press held past the repeat delay: recorded as the click, the wait
    // and the click held over the repeat.
    ASSERT_EQ(post("/api/mouse", {{"action", "press"}, {"gauge", "corvan_vs"}, {"x", 125}, {"y", 50}}).status, 200);
    // 124 cycles held are the delay of 120 and four of repeating, so the recorded click has a hold
    // of at least 4.
    ASSERT_TRUE(wait_for([] {
        const Json held = state()["held"];
        return held.is_object() && held["cycles"].get<uint64_t>() >= kRepeatDelayCycles + 4;
    }));
    const Reply up = post("/api/mouse", {{"action", "release"}});
    const uint64_t held = up.json["held_cycles"].get<uint64_t>();
    ASSERT_EQ(post("/api/var", {{"token", 65}, {"value", 1200}}).status, 200);
    wait_cycles(2);
    const Reply stop = post("/api/record", {{"action", "stop"}});
    ASSERT_EQ(stop.status, 200);
    const std::string script = stop.json["script"];
    // Read after the recording has stopped and before anything else is set, so it is the state the
    // script has to end in.
    const Json live = state();

    EXPECT_NE(script.find("panel " + std::string(SERVE_TEST_PANEL) + "\n"), std::string::npos) << script;
    EXPECT_NE(script.find("var 144 2000\ncycle "), std::string::npos) << script;
    // Between two cycles only the last value of the drag is written (the
    // three posts may straddle a cycle on a loaded machine, never more).
    {
        std::istringstream lines(script);
        int since_cycle = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("cycle", 0) == 0) {
                since_cycle = 0;
            } else if (line.rfind("var 144 ", 0) == 0) {
                // The count starts again at each cycle line. If 1000 and 1500 fall before one
                // cycle and 2000 after it, the script has "var 144 1500", a cycle line and "var
                // 144 2000": two writes, but one between any two cycles.
                EXPECT_EQ(++since_cycle, 1) << script;
            }
        }
    }
    // The point 125, 50 lies in the repeating area, which reaches from 119, 43 to 136, 64. A press
    // released after four cycles of repeating is written as a click, "cycle 120" and a click with
    // "hold 4".
    EXPECT_NE(script.find("click corvan_vs 125 50\ncycle " + std::to_string(kRepeatDelayCycles) +
                          "\nclick corvan_vs 125 50 hold " + std::to_string(held) + "\n"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("var 65 1200\n"), std::string::npos) << script;

    // Replayed headless, the gauges send the same events in the same cycles
    // counted from the start of the recording, and end in the same state.
    const Json replay = run_panelhost(script, "replay");
    ASSERT_TRUE(replay.is_object());
    // The live events are rebuilt with the four fields cycle, gauge, id and value, because they
    // carry more than that, such as index and name, and the lists are compared as whole JSON
    // values. Events of hubserv are left out on both sides.
    std::vector<Json> live_events, replay_events;
    for (const Json& e : events_since(from))
        if (e["gauge"] != "hubserv")
            live_events.push_back({{"cycle", e["cycle"].get<uint64_t>() - c0}, {"gauge", e["gauge"]},
                                   {"id", e["id"]}, {"value", e["value"]}});
    for (const Json& e : replay["events"])
        if (e["gauge"] != "hubserv") replay_events.push_back(e);
    // One event from the HDG button and held + 2 from the vertical speed: the press, the end of
    // the delay and one for each cycle held after it. With held = 4 that makes 7.
    EXPECT_EQ(live_events.size(), held + 3);
    EXPECT_EQ(Json(replay_events), Json(live_events));
    for (const char* token : {"144", "106", "120", "65"})
        EXPECT_EQ(replay["vars"][token], live["vars"][token]) << "token " << token;
    // The script covers the cycles up to the stop.
    EXPECT_EQ(replay["cycle"].get<uint64_t>(), stop.json["cycle"].get<uint64_t>() - c0);

    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

TEST_F(LiveServerTest, LateReadersGetTheKeptEventsAndHowManyWereDropped)
{
    // 150 clicks in one go: more events than the 100 kept.
    const size_t from = event_count();
    std::string script;
    // 20, 50 lies in the HDG area, whose box is 7, 45, 29, 15. With no cycle line between the
    // clicks, nothing in the script makes the player wait.
    for (int i = 0; i < 150; ++i) script += "click corvan_autopilot 20 50\n";
    ASSERT_EQ(post("/api/play", {{"script", script}}).status, 200);
    ASSERT_TRUE(wait_for([&] { return event_count() >= from + 150; }));
    // Asks for everything from `from` on, although the oldest of it is gone. Of the events from +
    // 0 to from + 149 the last 100 are kept, so 50 are reported as dropped and the first one
    // delivered has the index from + 50.
    const Json s = state(from);
    EXPECT_EQ(s["events_dropped"], 50);
    ASSERT_EQ(s["events"].size(), 100u);
    EXPECT_EQ(s["events"][0]["index"], from + 50);
    EXPECT_EQ(s["event_count"], from + 150);
    // A reader that is only ten events behind asks for events that are still kept and so loses
    // none.
    EXPECT_EQ(state(from + 140)["events_dropped"], 0);
    EXPECT_EQ(state(from + 140)["events"].size(), 10u);
    // An even number of HDG presses leaves the mode as it was.
    ASSERT_EQ(post("/api/var", {{"token", 106}, {"value", 0}}).status, 200);
}

// Reads the event stream as raw text, so that its framing can be checked too: a "full" event with
// the whole state first, then changes. Offsets into `got` keep the parts apart, and each search
// starts behind the part already dealt with.
TEST_F(LiveServerTest, StreamSendsTheWholeStateThenOnlyWhatChanged)
{
    RawClient raw(port_);
    ASSERT_TRUE(raw.send_text("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string got;
    // Reads until `mark` has arrived after `after` bytes, or 5 s.
    auto read_for = [&](const std::string& mark, size_t after) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (got.find(mark, after) == std::string::npos && std::chrono::steady_clock::now() < end)
            got += raw.read_until_closed(50ms);
        // npos when the time ran out, which the callers check before they use the position.
        return got.find(mark, after);
    };
    ASSERT_NE(read_for("event: full\n", 0), std::string::npos) << got;
    EXPECT_EQ(status_of(got), 200) << got;
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;
    const size_t full_at = got.find("event: full\n");
    ASSERT_NE(full_at, std::string::npos) << got;
    const size_t data_at = got.find("data: ", full_at);
    // A blank line ends an event. The state is long and may come in several pieces, so this waits
    // for the end before the text is parsed.
    const size_t data_end = read_for("\n\n", data_at);
    ASSERT_NE(data_end, std::string::npos);
    // "data: " is six characters long; the JSON begins behind it and ends where the blank line
    // starts.
    const Json full = Json::parse(got.substr(data_at + 6, data_end - data_at - 6), nullptr, false);
    ASSERT_TRUE(full.is_object()) << got.substr(data_at, 300);
    EXPECT_EQ(full["instance"], state()["instance"]);
    EXPECT_TRUE(full["vars"].contains("144"));
    // What every element shows, so that a page draws at once.
    ASSERT_TRUE(full["drawn"].contains("corvan_temp1")) << full["drawn"];
    EXPECT_EQ(full["drawn"]["corvan_temp1"]["elements"].size(),
              panel_info()["gauges"][2]["drawing"]["elements"].size());

    // One variable set: the next changes carry it, and no other variable.
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 777}}).status, 200);
    // Searched from the end of the full state. The text has no space after the colon, as the
    // server writes its JSON.
    const size_t seen = read_for("\"144\":777", data_end);
    ASSERT_NE(seen, std::string::npos) << got.substr(data_end, 2000);
    // Goes back from the value to the start of its line, since the match lies somewhere inside the
    // JSON.
    const size_t line = got.rfind("data: ", seen);
    const Json change = Json::parse(got.substr(line + 6, got.find('\n', line) - line - 6), nullptr, false);
    ASSERT_TRUE(change.is_object());
    // Compared as a whole, so another variable in the same change would fail here even though the
    // panel keeps running.
    EXPECT_EQ(change["vars"], Json({{"144", 777}}));
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

// ------------------------------------------------------- under attack

TEST_F(LiveServerTest, RequestsNamingAForeignHostOrOriginAreRefused)
{
    const std::string port = std::to_string(port_);
    struct Case {
        const char* what;
        std::string host;     // "" = no Host header
        std::string origin;   // "" = no Origin header
        int         status;
    };
    // Host names are compared whole but without regard to capitals or a trailing dot: "LOCALHOST."
    // passes, while "localhost.attacker.example" does not, although it starts the same. An Origin
    // has to be this server too; the "null" that a browser sends for a sandboxed page is refused.
    const std::vector<Case> cases = {
        {"the listen address", "127.0.0.1:" + port, "", 200},
        {"localhost", "localhost:" + port, "", 200},
        {"localhost with a trailing dot and in capitals", "LOCALHOST.:" + port, "", 200},
        {"a page of this server", "127.0.0.1:" + port, "http://127.0.0.1:" + port, 200},
        {"a page of localhost", "localhost:" + port, "http://localhost:" + port, 200},
        {"a rebound name", "attacker.example:" + port, "", 403},
        {"a rebound name without port", "attacker.example", "", 403},
        {"a foreign page", "127.0.0.1:" + port, "http://attacker.example", 403},
        {"a sandboxed page", "127.0.0.1:" + port, "null", 403},
        {"a name that only starts like localhost", "localhost.attacker.example", "", 403},
        {"no Host at all", "", "", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written by hand, because an HTTP library would fill in a Host header of its own and the
        // last case needs a request without one.
        RawClient raw(port_);
        std::string request = "GET /api/state HTTP/1.1\r\n";
        if (!c.host.empty()) request += "Host: " + c.host + "\r\n";
        if (!c.origin.empty()) request += "Origin: " + c.origin + "\r\n";
        // With this header the server closes after its answer, so read_until_closed returns at
        // once and not after five seconds.
        request += "Connection: close\r\n\r\n";
        ASSERT_TRUE(raw.send_text(request));
        const std::string answer = raw.read_until_closed(5s);
        EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 300);
        if (c.status == 403) {
            EXPECT_NE(answer.find("{\"error\""), std::string::npos) << answer;
        }
    }

    // A foreign page cannot set a variable either.
    const double before = var(144);
    RawClient raw(port_);
    const std::string body = R"({"token": 144, "value": 1234})";
    ASSERT_TRUE(raw.send_text("POST /api/var HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nOrigin: http://attacker.example\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body));
    EXPECT_EQ(status_of(raw.read_until_closed(5s)), 403);
    // The refusal must come before the body is acted on; the request would be valid but for its
    // Origin.
    EXPECT_EQ(var(144), before);
}

TEST_F(LiveServerTest, OversizedHeadsAndChunkedBodiesAreRefused)
{
    const std::string head = "POST /api/var HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    // Cuts the body into chunks of at most 4096 bytes, each led by its size in hexadecimal, and
    // ends with a chunk of size 0. The small body of 27 bytes becomes one chunk "1b"; the large
    // one becomes 75 chunks of "1000" and a last one of "25", 37 bytes.
    auto chunked = [](const std::string& body) {
        std::string out;
        for (size_t at = 0; at < body.size(); at += 4096) {
            const std::string part = body.substr(at, 4096);
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            out += size + part + "\r\n";
        }
        return out + "0\r\n\r\n";
    };
    std::string many_lines;
    // Many short lines, about 8 KiB in all: here it is the number of lines that is too high. The
    // long lines below are the opposite, eight lines with 48096 bytes.
    for (int i = 0; i < 500; ++i) many_lines += "X-Filler-" + std::to_string(i) + ": x\r\n";
    std::string long_lines;
    for (int i = 0; i < 8; ++i) long_lines += "X-Long-" + std::to_string(i) + ": " + std::string(6000, 'x') + "\r\n";
    const std::string small = R"({"token": 144, "value": 55})";
    // Valid JSON for a known token, so nothing but its size speaks against it. No Content-Length
    // announces that size; the server has to count while the chunks come in.
    const std::string big = "{\"token\": 144, \"value\": 1, \"pad\": \"" + std::string(300 * 1024, 'x') + "\"}";

    struct Case {
        const char* what;
        std::string request;
        int         status;
    };
    const std::vector<Case> cases = {
        {"a small chunked body", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(small), 200},
        {"a chunked body past the limit", head + "Transfer-Encoding: chunked\r\n\r\n" + chunked(big), 413},
        {"500 header lines", head + many_lines + "Content-Length: 2\r\n\r\n{}", 431},
        {"header lines of 48 KiB", head + long_lines + "Content-Length: 2\r\n\r\n{}", 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient raw(port_);
        raw.send_text(c.request);   // the server may close before it has read all of it
        const std::string answer = raw.read_until_closed(5s);
        EXPECT_EQ(status_of(answer), c.status) << answer.substr(0, 300);
    }
    // 55 comes from the small chunked body, the one case that is accepted. Had the large body been
    // carried out, the value would be 1.
    EXPECT_EQ(var(144), 55.0);
    ASSERT_EQ(post("/api/var", {{"token", 144}, {"value", 0}}).status, 200);
}

TEST_F(LiveServerTest, SlowClientsNeitherShutOthersOutNorStay)
{
    // Forty connections from one address that send the start of a request
    // and then nothing: thirty-two are let in, the rest refused at once.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
        ASSERT_GE(slow.back()->fd, 0) << "cannot connect from 127.0.0.2";
        // The head ends in the middle of a header line, so the server can neither answer it nor
        // call it wrong.
        ASSERT_TRUE(slow.back()->send_text("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
    }
    // The refusals come at once; the waits here stay well within the
    // deadline of the heads that were let in.
    std::this_thread::sleep_for(300ms);
    int refused = 0;
    for (auto& c : slow) {
        bool closed = false;
        // Waiting connections cost 20 ms each, so 32 of them take 640 ms. With the 300 ms above
        // that is 940 ms, below the 1500 ms a head may take, so a connection found closed here was
        // refused and not timed out.
        const std::string answer = c->read_until_closed(20ms, &closed);
        if (closed) {
            EXPECT_EQ(status_of(answer), 503) << answer;
            EXPECT_NE(answer.find("too many connections from 127.0.0.2"), std::string::npos) << answer;
            ++refused;
            // Sets fd to -1, by which the last loop knows the refused connections and passes over
            // them.
            c->close_now();
        }
    }
    // 40 connections less the 32 let in.
    EXPECT_EQ(refused, 8);

    // Everyone else is still served, while they hang.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(send("GET", "/api/state").status, 200);

    // They are cut off once their head has taken longer than allowed.
    for (auto& c : slow) {
        if (c->fd < 0) continue;
        bool closed = false;
        // Ten seconds are plenty for a head time of 1.5 s. The server must answer 408 before it
        // closes; a bare close would give a status of 0.
        const std::string answer = c->read_until_closed(10s, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(status_of(answer), 408) << answer;
    }
}

// ------------------------------------------------------------- start-up

TEST(ServeOptions, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        const char*              error;   // "" when accepted
    };
    // "80x" starts with a good number and is refused all the same, and 65536 is one above the
    // highest port. "localhost" is refused as a listen address because a numeric one is wanted,
    // though requests may use it as Host.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"my.panel", "--port", "9000", "--modules", "mods", "--demo"}, ""},
        {{"--listen", "::1"}, ""},
        {{"--port"}, "--port needs a number"},
        {{"--port", "80x"}, "not a port number"},
        {{"--port", "65536"}, "not a port number"},
        {{"--listen", "localhost"}, "not a numeric IP address"},
        {{"--modules"}, "--modules needs a folder"},
        {{"--fast"}, "unknown option \"--fast\""},
        {{"a.panel", "b.panel"}, "one panel file only"},
    };
    for (const Case& c : cases) {
        panel::ServeOptions o;
        const std::string error = panel::parse_serve_options(c.args, o);
        if (c.error[0] == '\0') EXPECT_EQ(error, "") << c.args.size();
        else EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    panel::ServeOptions o;
    // Checked apart from the table, which looks at the error text alone and not at what the
    // options hold afterwards.
    ASSERT_EQ(panel::parse_serve_options({"my.panel", "--port", "9000", "--demo"}, o), "");
    EXPECT_EQ(o.panel_file, "my.panel");
    EXPECT_EQ(o.port, 9000);
    EXPECT_TRUE(o.demo);
    EXPECT_EQ(o.listen, "127.0.0.1") << "only the loopback interface unless asked";
}

TEST(ServeStart, RefusesAPanelThatCannotBeRead)
{
    panel::ServeOptions options;
    options.panel_file = "no-such.panel";
    options.port = 0;
    std::string error;
    EXPECT_EQ(panel::start_live_server(options, error), nullptr);
    // The start gives an empty handle and no exception, and the error names the file, so that a
    // mistyped path can be recognised.
    EXPECT_NE(error.find("no-such.panel"), std::string::npos) << error;
}

// A gauge whose background picture takes another size after install: the
// host leaves the background out, and the state says so, in the stream's
// change as in GET /api/state, and takes it back when the size is right again.
TEST(ServeDrawingWarnings, BackgroundOfAnotherSizeIsReportedWhileItLasts)
{
    panel::ServeOptions options;
    options.panel_file  = SERVE_RESIZE_PANEL;
    // A server of its own, with another panel and other modules than the shared one, since the
    // gauge that swaps its background comes from the fixture folder.
    options.modules_dir = SERVE_FIXTURE_MODULES;
    options.port        = 0;
    options.cycles_per_second = 60;
    std::string error;
    panel::LiveServerHandle server = panel::start_live_server(options, error);
    ASSERT_NE(server, nullptr) << error;
    const int port = panel::live_server_port(*server);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    auto state = [&] {
        httplib::Result r = client.Get("/api/state");
        return r ? Json::parse(r->body, nullptr, false) : Json();
    };
    auto set_swap = [&](double value) {
        httplib::Result r = client.Post("/api/var", Json{{"token", 9001}, {"value", value}}.dump(), "application/json");
        return r ? r->status : 0;
    };
    // Waits (5 s at most) for a state that `wanted` accepts.
    auto wait_for = [&](auto wanted) {
        Json s;
        // Returns the last state seen even when the time runs out, so the checks after it fail
        // with the actual state in their message.
        for (const auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
            s = state();
            if (wanted(s)) break;
            std::this_thread::sleep_for(20ms);
        }
        return s;
    };
    // The background is element 0 of the gauge's drawing.
    auto background_of = [](const Json& s) { return s["drawn"]["fx_resize"]["elements"][0]; };

    // Waits for the field itself, before anything is swapped. The later conditions read it without
    // asking whether it is there, and so depend on this one.
    Json s = wait_for([](const Json& j) { return j.contains("drawing_warnings"); });
    EXPECT_EQ(s["drawing_warnings"], Json::array()) << s["drawing_warnings"];
    EXPECT_EQ(background_of(s)["image"], 0x100) << background_of(s);

    RawClient raw(port);
    ASSERT_TRUE(raw.send_text("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::string got;
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         got.find("event: full") == std::string::npos && std::chrono::steady_clock::now() < end;)
        got += raw.read_until_closed(50ms);
    // Marks the end of what came up to the full state, so the warning is looked for in later text
    // alone.
    const size_t after_full = got.size();

    ASSERT_EQ(set_swap(1), 200);
    s = wait_for([](const Json& j) { return j["drawing_warnings"].size() == 1; });
    ASSERT_EQ(s["drawing_warnings"].size(), 1u) << s;
    const std::string warning = s["drawing_warnings"][0].get<std::string>();
    EXPECT_EQ(warning, "fx_resize: background picture 0x101 is 10 x 10, installed 100 x 100; the background is not drawn");
    // The element still names the new picture 0x101, although the warning says that it is not
    // drawn: the state reports what the gauge asks for.
    EXPECT_EQ(background_of(s)["image"], 0x101) << background_of(s);
    for (const auto end = std::chrono::steady_clock::now() + 5s;
         got.find("\"drawing_warnings\":[\"fx_resize:", after_full) == std::string::npos &&
         std::chrono::steady_clock::now() < end;)
        got += raw.read_until_closed(50ms);
    EXPECT_NE(got.find("\"drawing_warnings\":[\"fx_resize:", after_full), std::string::npos) << got.substr(after_full, 2000);

    // Back to the first picture, whose size is the installed 100 x 100; the warning has to go away
    // without a restart.
    ASSERT_EQ(set_swap(0), 200);
    s = wait_for([](const Json& j) { return j["drawing_warnings"].empty(); });
    EXPECT_EQ(s["drawing_warnings"], Json::array()) << s;
    EXPECT_EQ(background_of(s)["image"], 0x100);
}

// The demo flight plays on the live default panel and replays headless.
TEST(DemoFlight, PlaysLiveOnTheDefaultPanelAndRunsHeadless)
{
    const std::string project = PROJECT_DIR;
    std::ifstream in(project + "/scenarios/demo_flight.scn");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    panel::Player player;
    // load_player returns an error text, empty when the script is accepted for this panel.
    EXPECT_EQ(panel::load_player(player, "demo", text.str(), project + "/panels/default.panel", project), "");
    EXPECT_TRUE(player.active);
    uint64_t cycles = 0;
    // Adds up the cycle commands, since they are what makes a played script wait; the other
    // commands take no cycles in this sum.
    for (const panel::ScriptLine& l : player.lines)
        if (l.words[0] == "cycle") cycles += std::stoull(l.words[1]);
    // 18 * 30 = 540 cycles, which are 30 seconds at 18 cycles a second.
    EXPECT_GT(cycles, 18u * 30) << "at least half a minute live";

    // The same file through panelhost run, from a folder that has the
    // project's panels where the scenario names them.
    std::filesystem::create_directories("demo");
    // The error is taken but not looked at, because the link may be there from an earlier run.
    // Without a usable link the program would not find the panel, and its status below would show
    // it.
    std::error_code ec;
    std::filesystem::create_directory_symlink(project + "/panels", "demo/panels", ec);
    const std::string command = "cd demo && PANEL_SHM_PREFIX=serve-demo-$$- " + std::string(PANELHOST_PATH) +
                                " run " + project + "/scenarios/demo_flight.scn > demo.out 2>&1";
    // system() gives the status of the whole command line, so a failed cd counts as a failure too.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
