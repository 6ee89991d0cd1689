// What the page needs to draw the gauges itself: each gauge's pictures and
// its elements' drawing settings (sent once), and what each element shows
// (sent each cycle, only what changed).  The values are those the host's
// renderer draws from, already made drawable (NaN as 0, offsets held in
// range, a drum's value counted from the low end of its range), so the
// page draws them as they come.
#include "host/serve/serve_live.h"
#include "host/core/elements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace panel {

namespace {

// A colour as the gauges give it, 0x00BBGGRR, as "#rrggbb".
std::string colour_text(uint32_t bgr)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
    return text;
}

Json point_json(const PixPoint& p) { return Json::array({p.x, p.y}); }

// The face name of a string element, cut at its longest, never read beyond.
std::string face_name(const StringElement& s)
{
    if (s.font == nullptr) return "";
    size_t k = 0;
    while (k < STRING_FONT_MAX && s.font[k] != '\0') ++k;
    return std::string(s.font, k);
}

Json element_drawing_json(const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    Json o;
    o["kind"]     = element_kind_name(e.kind);
    o["depth"]    = rec.depth;
    o["image"]    = e.image;
    o["position"] = point_json(e.position);
    o["offset"]   = point_json(e.offset);
    switch (e.kind) {
    case ELEMENT_ICON:
        o["count"] = reinterpret_cast<const Icon&>(e).image_count;
        break;
    case ELEMENT_SPRITE: {
        const auto& sp = reinterpret_cast<const Sprite&>(e);
        o["texture_scale"] = Json::array({json_number(sp.texture_scale[0]), json_number(sp.texture_scale[1])});
        break;
    }
    case ELEMENT_STRING: {
        const auto& s = reinterpret_cast<const StringElement&>(e);
        o["box"]    = Json::array({s.box.width, s.box.height});
        o["fore"]   = colour_text(s.fore_colour);
        o["back"]   = colour_text(s.back_colour);
        o["font"]   = face_name(s);
        o["weight"] = s.font_weight > 0 ? s.font_weight : 400;
        break;
    }
    default: break;
    }
    return o;
}

// What one element shows now, in the renderer's terms.
Json element_shown_json(const HostElement& rec)
{
    Json o;
    o["hidden"] = rec.hidden;
    switch (rec.element->kind) {
    case ELEMENT_NEEDLE: o["degrees"] = needle_degrees(rec); break;
    case ELEMENT_ICON:   o["shown"] = rec.shown; break;
    case ELEMENT_SLIDER:
        o["x"] = finite_or_zero(rec.x);
        o["y"] = finite_or_zero(rec.y);
        break;
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = *reinterpret_cast<const MovingImage*>(rec.element);
        o["x"] = finite_or_zero(rec.x - (std::isfinite(m.x_min) ? m.x_min : 0.0));
        o["y"] = finite_or_zero(rec.y - (std::isfinite(m.y_min) ? m.y_min : 0.0));
        break;
    }
    case ELEMENT_SPRITE:
        o["x"] = finite_or_zero(rec.x);
        o["y"] = finite_or_zero(rec.y);
        o["rotation"] = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
        break;
    case ELEMENT_STRING: o["text"] = element_text_utf8(rec); break;
    default: break;
    }
    return o;
}

}  // namespace

Json gauge_drawing_json(const HostGauge& gauge)
{
    Json elements = Json::array();
    for (const auto& rec : gauge.elements)
        elements.push_back(rec->element != nullptr ? element_drawing_json(*rec) : Json::object());
    Json pictures = Json::array();
    if (gauge.module != nullptr)
        for (const Picture& p : gauge.module->pictures)
            if (p.width > 0 && p.height > 0 && p.argb.size() == static_cast<size_t>(p.width) * p.height)
                pictures.push_back(Json{{"id", p.id}, {"size", Json::array({p.width, p.height})}});
    return Json{{"elements", std::move(elements)}, {"pictures", std::move(pictures)}};
}

Json gauge_shown_json(const HostGauge& gauge)
{
    Json elements = Json::array();
    for (const auto& rec : gauge.elements)
        elements.push_back(rec->element != nullptr ? element_shown_json(*rec) : Json::object());
    return Json{{"plotted", gauge.plotted}, {"elements", std::move(elements)}};
}

Json drawn_json(const Host& host)
{
    Json drawn = Json::object();
    for (const auto& g : host.gauges) drawn[g->id] = gauge_shown_json(*g);
    return drawn;
}

Json drawn_change(const Json& before, const Json& now)
{
    Json change = Json::object();
    for (const auto& [id, shown] : now.items()) {
        const Json* old = before.is_object() && before.contains(id) ? &before[id] : nullptr;
        Json g = Json::object();
        if (old == nullptr || (*old)["plotted"] != shown["plotted"]) g["plotted"] = shown["plotted"];
        Json elements = Json::object();
        const Json& list = shown["elements"];
        for (size_t i = 0; i < list.size(); ++i) {
            const bool same = old != nullptr && (*old)["elements"].size() == list.size() &&
                              (*old)["elements"][i] == list[i];
            if (!same) elements[std::to_string(i)] = list[i];
        }
        if (!elements.empty()) g["elements"] = std::move(elements);
        if (!g.empty()) change[id] = std::move(g);
    }
    return change;
}

bool copy_picture(const HostGauge& gauge, int32_t id, Canvas& out)
{
    const Picture* p = gauge.module != nullptr ? find_picture(*gauge.module, id) : nullptr;
    if (p == nullptr || p->width <= 0 || p->height <= 0 ||
        p->argb.size() != static_cast<size_t>(p->width) * p->height)
        return false;
    out.width = p->width;
    out.height = p->height;
    out.argb = p->argb;   // see-through black already has alpha 0
    return true;
}

}  // namespace panel
