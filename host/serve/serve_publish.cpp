// What the pages read of the live panel: after each cycle and each piece
// of work for a page, the panel thread takes a snapshot of the state in
// plain values, compares it with the one before and writes what changed as
// one message for every stream.  The whole state's JSON is built only when
// a page asks for it (a stream's first message, GET /api/state), once per
// publication however many ask.
#include "host/serve/serve_live.h"
#include "host/serve/serve_draw.h"

#include <algorithm>
#include <cstring>

namespace panel {

namespace {

using Clock = std::chrono::steady_clock;

// The systems block is read a few times a second, not every cycle: each
// read opens the shared block afresh and checks who holds it, which costs
// more than a whole cycle of the gauges, and the page shows the fields to
// a person.
constexpr auto kSystemsInterval = std::chrono::milliseconds(150);

Json event_json(const KeyEvent& e, size_t index)
{
    Json o;
    o["index"] = index;
    o["cycle"] = e.cycle;
    o["gauge"] = e.gauge;
    o["id"]    = e.id;
    o["value"] = e.value;
    if (const char* name = key_event_name(e.id)) o["name"] = name;
    return o;
}

std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool same_value(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The parts of the state besides the variables and the elements, in the
// order the state gives them.
void take_parts(const LivePanel& live, LiveSnapshot& s)
{
    const Host& host = *live.host;
    if (live.press.down)
        s.held = Json{{"gauge", live.press.gauge}, {"x", live.press.x}, {"y", live.press.y},
                      {"cycles", host.cycle - live.press.cycle}};
    else
        s.held = nullptr;
    s.recording = live.recorder.on;
    if (live.player.active)
        s.playing = Json{{"name", live.player.name},
                         {"line", live.player.next == 0 ? 0 : live.player.lines[live.player.next - 1].line},
                         {"lines", live.player.lines.empty() ? 0 : live.player.lines.back().line}};
    else
        s.playing = nullptr;
    s.play_failures = live.player.failures;
    s.paused = live.paused;
    s.feed = live_feed_json(live);
}

// The placement ids, shared with the snapshot before while the placed
// gauges stay the same.
std::shared_ptr<const std::vector<std::string>> gauge_ids(const Host& host, const LiveSnapshot* before)
{
    if (before != nullptr && before->gauge_ids && before->gauge_ids->size() == host.gauges.size()) {
        bool same = true;
        for (size_t i = 0; same && i < host.gauges.size(); ++i) same = (*before->gauge_ids)[i] == host.gauges[i]->id;
        if (same) return before->gauge_ids;
    }
    auto ids = std::make_shared<std::vector<std::string>>();
    for (const auto& g : host.gauges) ids->push_back(g->id);
    return ids;
}

std::shared_ptr<const std::vector<int32_t>> var_tokens(const LivePanel& live, const LiveSnapshot* before)
{
    if (before != nullptr && before->tokens && before->tokens->size() == live.vars.size()) {
        bool same = true;
        for (size_t i = 0; same && i < live.vars.size(); ++i) same = (*before->tokens)[i] == live.vars[i].token;
        if (same) return before->tokens;
    }
    auto tokens = std::make_shared<std::vector<int32_t>>();
    for (const LiveVar& v : live.vars) tokens->push_back(v.token);
    return tokens;
}

Json warnings_json(const std::vector<LiveGaugeShown>& drawn)
{
    Json list = Json::array();
    for (const LiveGaugeShown& g : drawn)
        if (!g.problem.empty()) list.push_back(g.problem);
    return list;
}

bool same_warnings(const std::vector<LiveGaugeShown>& a, const std::vector<LiveGaugeShown>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].problem != b[i].problem) return false;
    return true;
}

}  // namespace

Json snapshot_json(const LiveSnapshot& s)
{
    Json j;
    j["cycle"] = s.cycle;
    Json vars = Json::object();
    if (s.tokens)
        for (size_t i = 0; i < s.tokens->size() && i < s.values.size(); ++i)
            vars[std::to_string((*s.tokens)[i])] = json_number(s.values[i]);
    j["vars"]          = std::move(vars);
    j["systems"]       = s.systems ? *s.systems : Json(nullptr);
    j["held"]          = s.held;
    j["recording"]     = s.recording;
    j["playing"]       = s.playing;
    j["play_failures"] = s.play_failures;
    j["paused"]        = s.paused;
    j["feed"]          = s.feed;
    Json drawn = Json::object();
    if (s.drawn && s.gauge_ids)
        for (size_t i = 0; i < s.drawn->size() && i < s.gauge_ids->size(); ++i)
            drawn[(*s.gauge_ids)[i]] = gauge_shown_json((*s.drawn)[i]);
    j["drawn"] = std::move(drawn);
    j["drawing_warnings"] = s.drawn ? warnings_json(*s.drawn) : Json::array();
    return j;
}

void publish_state(LivePanel& live, bool cycle_ran)
{
    const Host& host = *live.host;
    const LiveSnapshot* before = live.last_snapshot.get();
    auto now = std::make_shared<LiveSnapshot>();
    LiveSnapshot& s = *now;
    s.cycle = host.cycle;
    s.tokens = var_tokens(live, before);
    s.values.reserve(live.vars.size());
    for (const LiveVar& v : live.vars) s.values.push_back(get_var(host, v.token));
    take_parts(live, s);
    s.gauge_ids = gauge_ids(host, before);
    const bool ids_same = before != nullptr && s.gauge_ids == before->gauge_ids;

    // The systems block and what the elements show change only in a
    // cycle (and with a panel placed afresh): work between cycles keeps them.
    s.systems = before != nullptr && ids_same ? before->systems : nullptr;
    const auto clock = Clock::now();
    if (!s.systems || (cycle_ran && clock - live.systems_read >= kSystemsInterval)) {
        live.systems_read = clock;
        Json fields = live_systems_json(host);
        // The same fields as before keep the snapshot before's, so that
        // they compare equal below without a look inside.
        if (!s.systems || *s.systems != fields) s.systems = std::make_shared<const Json>(std::move(fields));
    }
    if (cycle_ran || before == nullptr || !ids_same || !before->drawn) {
        auto drawn = std::make_shared<std::vector<LiveGaugeShown>>(host.gauges.size());
        for (size_t i = 0; i < host.gauges.size(); ++i) read_gauge_shown(*host.gauges[i], (*drawn)[i]);
        s.drawn = std::move(drawn);
    } else {
        s.drawn = before->drawn;
    }

    // What changed since the last publication: the variables that moved,
    // the events that came, and any other part of the state that differs.
    Json change;
    change["cycle"] = s.cycle;
    Json vars = Json::object();
    const bool tokens_same = before != nullptr && before->tokens == s.tokens;
    for (size_t i = 0; i < s.values.size(); ++i)
        if (!tokens_same || !same_value(before->values[i], s.values[i]))
            vars[std::to_string((*s.tokens)[i])] = json_number(s.values[i]);
    change["vars"] = std::move(vars);
    bool parts = false;
    auto part = [&](const char* name, bool differs, auto&& value) {
        if (before == nullptr || differs) {
            change[name] = value;
            parts = true;
        }
    };
    part("systems", before == nullptr || s.systems != before->systems, s.systems ? *s.systems : Json(nullptr));
    part("held", before == nullptr || s.held != before->held, s.held);
    part("recording", before == nullptr || s.recording != before->recording, s.recording);
    part("playing", before == nullptr || s.playing != before->playing, s.playing);
    part("play_failures", before == nullptr || s.play_failures != before->play_failures, s.play_failures);
    part("paused", before == nullptr || s.paused != before->paused, s.paused);
    part("feed", before == nullptr || s.feed != before->feed, s.feed);
    if (before == nullptr || s.drawn != before->drawn) {
        Json drawn = Json::object();
        for (size_t i = 0; i < s.drawn->size(); ++i) {
            const LiveGaugeShown* old = ids_same && before->drawn ? &(*before->drawn)[i] : nullptr;
            Json g;
            add_drawn_change(old, (*s.drawn)[i], g);
            if (!g.is_null()) drawn[(*s.gauge_ids)[i]] = std::move(g);
        }
        if (!drawn.empty()) {
            change["drawn"] = std::move(drawn);
            parts = true;
        }
        if (before == nullptr || !before->drawn || !same_warnings(*before->drawn, *s.drawn)) {
            change["drawing_warnings"] = warnings_json(*s.drawn);
            parts = true;
        }
    }
    Json events = Json::array();
    const size_t total = host.events.size();
    for (size_t i = live.events_published; i < total; ++i) events.push_back(event_json(host.events[i], i));
    live.events_published = total;
    change["event_count"] = total;
    const bool nothing_new = events.empty() && change["vars"].empty() && !parts && before != nullptr &&
                             before->cycle == s.cycle;
    if (nothing_new) return;   // work that changed nothing: no message
    const bool idle = events.empty() && change["vars"].empty() && !parts;

    std::shared_ptr<const LiveSnapshot> shared = std::move(now);
    {
        std::lock_guard<std::mutex> lock(live.published_mutex);
        LivePublished& p = live.published;
        ++p.seq;
        for (const Json& e : events) p.events.push_back(e);
        while (p.events.size() > std::max<size_t>(1, live.options.event_history)) {
            p.events.pop_front();
            ++p.first_event;
        }
        change["seq"] = p.seq;
        change["events"] = std::move(events);
        p.changes.push_back({p.seq, std::make_shared<const std::string>(dump(change)), idle});
        while (p.changes.size() > kChangesKept) p.changes.pop_front();
        p.snapshot = shared;
        p.state.reset();
    }
    // The streams are woken once a cycle, and take what work between
    // cycles changed along with it, so that a feed setting variables
    // between cycles does not double the messages to every page.  While
    // the cycles are paused, work wakes them itself.
    if (cycle_ran || live.paused) live.published_ready.notify_all();
    live.last_snapshot = std::move(shared);
}

namespace {

// The whole state of the newest publication, built by the first page that
// asks after it.  `copy` runs under the same lock, so that what it copies
// (the events) belongs to that publication.
template <class Copy>
std::shared_ptr<const Json> whole_state(LivePanel& live, uint64_t& seq, uint64_t& epoch, Copy&& copy)
{
    std::shared_ptr<const LiveSnapshot> snapshot;
    {
        std::lock_guard<std::mutex> lock(live.published_mutex);
        seq = live.published.seq;
        epoch = live.published.epoch;
        copy(live.published);
        if (live.published.state) return live.published.state;
        snapshot = live.published.snapshot;
    }
    auto state = std::make_shared<const Json>(snapshot ? snapshot_json(*snapshot) : Json::object());
    std::lock_guard<std::mutex> lock(live.published_mutex);
    if (live.published.seq == seq && !live.published.state) live.published.state = state;
    return state;
}

}  // namespace

Json published_state_json(LivePanel& live, size_t events_from)
{
    constexpr size_t kMaxEventsPerAnswer = 500;
    uint64_t seq = 0, epoch = 0;
    Json events = Json::array();
    size_t from = 0, to = 0;
    const std::shared_ptr<const Json> state = whole_state(live, seq, epoch, [&](const LivePublished& p) {
        const size_t end = p.first_event + p.events.size();
        from = std::max(std::min(events_from, end), p.first_event);
        to = std::min(end, from + kMaxEventsPerAnswer);
        for (size_t i = from; i < to; ++i) events.push_back(p.events[i - p.first_event]);
    });
    Json j = *state;
    j["events"]      = std::move(events);
    j["event_count"] = to;
    // Events asked for that are no longer kept.
    j["events_dropped"] = from - std::min(events_from, from);
    j["instance"] = live.instance;
    return j;
}

std::string stream_full_message(LivePanel& live, uint64_t& seq)
{
    constexpr size_t kEventsInFull = 200;
    uint64_t epoch = 0;
    Json events = Json::array();
    size_t end = 0;
    const std::shared_ptr<const Json> state = whole_state(live, seq, epoch, [&](const LivePublished& p) {
        end = p.first_event + p.events.size();
        const size_t from = std::max(p.first_event, end > kEventsInFull ? end - kEventsInFull : 0);
        for (size_t i = from; i < end; ++i) events.push_back(p.events[i - p.first_event]);
    });
    Json j = *state;
    j["events"]      = std::move(events);
    j["event_count"] = end;
    j["instance"]    = live.instance;
    j["seq"]         = seq;
    j["epoch"]       = epoch;
    return dump(j);
}

}  // namespace panel
