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
#include <cstring>

namespace panel {

namespace {

// A colour as the gauges give it, 0x00BBGGRR, as "#rrggbb".
std::string colour_text(uint32_t bgr)
{
    // Eight bytes hold '#', six digits and the terminator. The masks keep each part to two digits:
    // 0x00FF8000 gives red 00, green 80 and blue ff, so "#0080ff".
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

// Needs a record with an element; gauge_drawing_json puts an empty object in place of one without.
Json element_drawing_json(const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    Json o;
    o["kind"]     = element_kind_name(e.kind);
    o["depth"]    = rec.depth;
    o["image"]    = e.image;
    o["position"] = point_json(e.position);
    o["offset"]   = point_json(e.offset);
    // The kind tells which larger struct the header begins, so each cast holds just within its own
    // case. Kinds without a case send the shared fields alone.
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
        // Zero or a negative weight becomes 400, the normal weight of a font.
        o["weight"] = s.font_weight > 0 ? s.font_weight : 400;
        break;
    }
    default: break;
    }
    return o;
}

}  // namespace

// Fills a record that may still hold an earlier reading. The fields a kind does not use are reset,
// so leftovers are not taken for a change by same_shown.
void read_element_shown(const HostElement& rec, LiveElementShown& out)
{
    out.present = rec.element != nullptr;
    if (!out.present) return;
    const ElementHeader& e = *rec.element;
    out.kind = e.kind;
    out.hidden = rec.hidden;
    out.picture = 0;
    out.x = out.y = out.rotation = 0.0;
    // A string element's text is replaced in its own case below, so clearing it here would be
    // wasted work.
    if (e.kind != ELEMENT_STRING) out.text.clear();
    switch (e.kind) {
    case ELEMENT_STATIC_IMAGE: out.picture = e.image; break;
    // `x` carries the angle for a needle and a position for the other kinds that set it, just as
    // `picture` carries an image id or an icon's index. Readers have to go by `kind`.
    case ELEMENT_NEEDLE: out.x = needle_degrees(rec); break;
    case ELEMENT_ICON:   out.picture = rec.shown; break;
    case ELEMENT_SLIDER:
        out.x = finite_or_zero(rec.x);
        out.y = finite_or_zero(rec.y);
        break;
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const MovingImage&>(e);
        // Counts from the low end of the range: x 25 with a minimum of 10 gives 15. A minimum that
        // is not finite counts as 0, giving 25.
        out.x = finite_or_zero(rec.x - (std::isfinite(m.x_min) ? m.x_min : 0.0));
        out.y = finite_or_zero(rec.y - (std::isfinite(m.y_min) ? m.y_min : 0.0));
        break;
    }
    case ELEMENT_SPRITE:
        out.x = finite_or_zero(rec.x);
        out.y = finite_or_zero(rec.y);
        // Whole turns are dropped and the sign is kept: 725 becomes 5 and -370 becomes -10. The
        // test comes first because fmod of an infinity is NaN.
        out.rotation = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
        break;
    case ELEMENT_STRING: out.text = element_text_utf8(rec); break;
    default: break;
    }
}

bool same_shown(const LiveElementShown& a, const LiveElementShown& b)
{
    // Bit for bit, so that a value that keeps its place compares equal
    // whatever it is.
    auto same = [](double p, double q) { return std::memcmp(&p, &q, sizeof p) == 0; };
    // A NaN with unchanged bits equals itself here, so it is not sent again each cycle; 0.0 and
    // -0.0 count as different.
    return a.present == b.present && a.kind == b.kind && a.hidden == b.hidden && a.picture == b.picture &&
           same(a.x, b.x) && same(a.y, b.y) && same(a.rotation, b.rotation) && a.text == b.text;
}

// Has to pick the same fields for a kind as read_element_shown fills. An absent element gives an
// empty object, without even `hidden`.
Json element_shown_json(const LiveElementShown& s)
{
    Json o = Json::object();
    if (!s.present) return o;
    o["hidden"] = s.hidden;
    switch (s.kind) {
    case ELEMENT_STATIC_IMAGE: o["image"] = s.picture; break;
    case ELEMENT_NEEDLE: o["degrees"] = s.x; break;
    case ELEMENT_ICON:   o["shown"] = s.picture; break;
    case ELEMENT_SLIDER:
    case ELEMENT_MOVING_IMAGE:
        o["x"] = s.x;
        o["y"] = s.y;
        break;
    case ELEMENT_SPRITE:
        o["x"] = s.x;
        o["y"] = s.y;
        o["rotation"] = s.rotation;
        break;
    case ELEMENT_STRING: o["text"] = s.text; break;
    default: break;
    }
    return o;
}

void read_gauge_shown(const HostGauge& gauge, LiveGaugeShown& out)
{
    out.plotted = gauge.plotted;
    // An element's index is its identity from here to the page, so the order has to be that of the
    // gauge.
    out.elements.resize(gauge.elements.size());
    for (size_t i = 0; i < gauge.elements.size(); ++i) read_element_shown(*gauge.elements[i], out.elements[i]);
    // The background sets the gauge's size at install; the renderer draws
    // a background whose picture has another size now as nothing.
    out.problem.clear();
    // Just a picture at depth 0 in first place is taken as the background; with another first
    // element no size is compared.
    const HostElement* root = gauge.elements.empty() ? nullptr : gauge.elements.front();
    if (root != nullptr && root->element != nullptr && root->depth == 0 &&
        root->element->kind == ELEMENT_STATIC_IMAGE && gauge.module != nullptr) {
        const Picture* p = find_picture(*gauge.module, root->element->image);
        // A gauge installed at 200 x 200 whose picture is now 256 x 256 gets a message. A picture
        // that is not found leaves `problem` empty.
        if (p != nullptr && (p->width != gauge.size.width || p->height != gauge.size.height)) {
            // Room for "0x", eight hex digits and the terminator.
            char id[16];
            std::snprintf(id, sizeof id, "0x%X", static_cast<unsigned>(root->element->image));
            out.problem = gauge.id + ": background picture " + id + " is " + std::to_string(p->width) + " x " +
                          std::to_string(p->height) + ", installed " + std::to_string(gauge.size.width) +
                          " x " + std::to_string(gauge.size.height) + "; the background is not drawn";
        }
    }
}

// The full form, with elements as an array; add_drawn_change sends an object keyed by index, since
// it may leave some out.
Json gauge_shown_json(const LiveGaugeShown& gauge)
{
    Json elements = Json::array();
    for (const LiveElementShown& e : gauge.elements) elements.push_back(element_shown_json(e));
    return Json{{"plotted", gauge.plotted}, {"elements", std::move(elements)}};
}

// With no `before` the whole gauge counts as changed. `out` is left untouched when nothing
// changed. If the second of three elements alone differs, the result is an "elements" object with
// the single key "1".
void add_drawn_change(const LiveGaugeShown* before, const LiveGaugeShown& now, Json& out)
{
    Json g = Json::object();
    if (before == nullptr || before->plotted != now.plotted) g["plotted"] = now.plotted;
    Json elements = Json::object();
    // After a change in the number of elements the indexes may no longer match, so the whole list
    // is sent. The null test has to come first.
    const bool comparable = before != nullptr && before->elements.size() == now.elements.size();
    for (size_t i = 0; i < now.elements.size(); ++i)
        if (!comparable || !same_shown(before->elements[i], now.elements[i]))
            elements[std::to_string(i)] = element_shown_json(now.elements[i]);
    if (!elements.empty()) g["elements"] = std::move(elements);
    if (!g.empty()) out = std::move(g);
}

Json gauge_drawing_json(const HostGauge& gauge)
{
    Json elements = Json::array();
    // Absent elements keep their place as empty objects, so positions here match the indexes used
    // for changes.
    for (const auto& rec : gauge.elements)
        elements.push_back(rec->element != nullptr ? element_drawing_json(*rec) : Json::object());
    Json pictures = Json::array();
    if (gauge.module != nullptr)
        for (const Picture& p : gauge.module->pictures)
            if (p.width > 0 && p.height > 0 && p.argb.size() == static_cast<size_t>(p.width) * p.height)
                pictures.push_back(Json{{"id", p.id}, {"size", Json::array({p.width, p.height})}});
    return Json{{"elements", std::move(elements)}, {"pictures", std::move(pictures)}};
}

// On false, for an unknown id or a picture with unusable sizes, `out` is unchanged.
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
