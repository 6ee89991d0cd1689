// The host's state as JSON.
#include "host/script/json_dump.h"

#include "host/core/elements.h"

#include <cmath>
#include <cstring>

namespace panel {

// Builds the JSON state from nested objects: dump_state prints what state_json returns, which
// takes each placed gauge from gauge_json, which takes each element from element_json. At all
// three levels the core fields go in first, then the registered extensions with a hook for that
// level add to the same object. Non-finite doubles become strings here because JSON has no numbers
// for them and the library would print null.
Json json_number(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

Json element_json(const Host& host, const HostGauge& gauge, const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    Json o;
    o["order"] = rec.order;
    o["kind"] = element_kind_name(e.kind);
    o["image"] = e.image;
    o["image_flags"] = e.image_flags;
    o["hidden"] = rec.hidden;
    // The moving values come from the host's record, not from the module's element; a kind without
    // a case keeps just the common fields.
    switch (e.kind) {
    case ELEMENT_NEEDLE:
        o["value"] = json_number(rec.value);
        o["degrees"] = json_number(rec.degrees);
        o["target"] = json_number(rec.target);
        break;
    case ELEMENT_ICON:
        o["value"] = json_number(rec.value);
        o["picture"] = rec.picture;
        o["shown"] = rec.shown;
        break;
    case ELEMENT_STRING:
        // The length stops at the first NUL or at the buffer's end, so a full buffer without a
        // terminator is not overrun.
        o["text"] = std::string(rec.text.data(), strnlen(rec.text.data(), rec.text.size()));
        break;
    case ELEMENT_SLIDER:
    case ELEMENT_MOVING_IMAGE:
        o["x"] = json_number(rec.x);
        o["y"] = json_number(rec.y);
        break;
    case ELEMENT_SPRITE:
        o["x"] = json_number(rec.x);
        o["y"] = json_number(rec.y);
        o["rotation"] = json_number(rec.rotation);
        break;
    default:
        break;
    }
    for (const DumpExtension& x : dump_extensions())
        if (x.element != nullptr) x.element(host, gauge, rec, o);
    return o;
}

Json gauge_json(const Host& host, const HostGauge& gauge)
{
    Json o;
    o["id"] = gauge.id;
    // A missing module or header gives "" or 0 instead of dropping the key, so readers find the
    // same core fields on each gauge.
    o["module"] = gauge.module != nullptr ? gauge.module->name : "";
    o["name"] = gauge.header != nullptr && gauge.header->gauge_name != nullptr ? gauge.header->gauge_name : "";
    o["version"] = gauge.header != nullptr ? gauge.header->header_version : 0u;
    o["installed"] = gauge.installed;
    o["plotted"] = gauge.plotted;
    o["size"] = Json::array({gauge.size.width, gauge.size.height});
    Json elements = Json::array();
    for (const auto& rec : gauge.elements) elements.push_back(element_json(host, gauge, *rec));
    o["elements"] = std::move(elements);
    for (const DumpExtension& x : dump_extensions())
        if (x.gauge != nullptr) x.gauge(host, gauge, o);
    return o;
}

Json state_json(const Host& host)
{
    Json state;
    state["cycle"] = host.cycle;
    Json vars = Json::object();
    // JSON keys must be strings, so token 12 is written as "12".
    for (const auto& [token, value] : host.vars) vars[std::to_string(token)] = json_number(value);
    state["vars"] = std::move(vars);
    Json events = Json::array();
    for (const KeyEvent& e : host.events)
        events.push_back(Json{{"cycle", e.cycle}, {"gauge", e.gauge}, {"id", e.id}, {"value", e.value}});
    state["events"] = std::move(events);
    Json gauges = Json::array();
    for (const auto& placed : host.gauges) gauges.push_back(gauge_json(host, *placed));
    state["gauges"] = std::move(gauges);
    for (const DumpExtension& x : dump_extensions())
        if (x.state != nullptr) x.state(host, state);
    return state;
}

std::string dump_state(const Host& host)
{
    // The library's default handler throws on invalid UTF-8; replacing the bad bytes lets the dump
    // finish. The false leaves valid non-ASCII text unescaped.
    return state_json(host).dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace panel
