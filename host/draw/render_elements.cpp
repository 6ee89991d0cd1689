// render_elements.cpp - drawing each kind of element with cairo, and a
// gauge's tree element by element (see render.h for the geometry).
#include "host/draw/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numbers>

namespace panel {

namespace {

constexpr double kPi = std::numbers::pi;

// Offsets beyond this many pixels are held there: far enough to move any
// picture off any gauge, near enough for cairo's fixed-point coordinates.
constexpr double kMaxShift = 1.0e5;

std::ostream& log_of(Renderer& renderer) { return renderer.log != nullptr ? *renderer.log : std::cerr; }

const char* gauge_name_of(const HostGauge& gauge)
{
    return gauge.header != nullptr && gauge.header->gauge_name != nullptr ? gauge.header->gauge_name : "";
}

std::string picture_label(int32_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "picture 0x%X", static_cast<unsigned>(id));
    return text;
}

// Sets a picture as the source, its top-left corner at (x, y) of the
// current user space.
void set_picture_source(cairo_t* cr, const PictureSurface& s, double x, double y, cairo_filter_t filter)
{
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -x, -y);
    cairo_pattern_set_matrix(s.pattern, &m);
    cairo_pattern_set_filter(s.pattern, filter);
    cairo_set_source(cr, s.pattern);
}

// Draws a picture with its top-left corner at (x, y).
void fill_picture(cairo_t* cr, const PictureSurface& s, double x, double y, cairo_filter_t filter)
{
    set_picture_source(cr, s, x, y, filter);
    cairo_rectangle(cr, x, y, s.width, s.height);
    cairo_fill(cr);
}

// Draws a picture with its top-left corner at (x, y): with `own`, laid
// straight onto the gauge's own-size pixels when it lands on whole pixels
// (then it is cairo's exact blit), else through cairo.
void draw_image_at(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, int32_t id, double x, double y,
                   const OwnTarget* own = nullptr)
{
    const PictureSurface* s = picture(renderer, gauge, id);
    if (s == nullptr) return;
    if (own == nullptr) {
        fill_picture(cr, *s, x, y, blit_filter(cr, x, y));
        return;
    }
    if (std::floor(x) == x && std::floor(y) == y && std::fabs(x) < kMaxShift && std::fabs(y) < kMaxShift) {
        composite_in_boxes(*own, s->data, static_cast<size_t>(cairo_image_surface_get_stride(s->surface)) / 4,
                           static_cast<int32_t>(x), static_cast<int32_t>(y), s->width, s->height);
        return;
    }
    cairo_surface_mark_dirty(own->surface);
    fill_picture(cr, *s, x, y, blit_filter(cr, x, y));
    cairo_surface_flush(own->surface);
}

void place_static(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, const OwnTarget* own)
{
    const ElementHeader& e = *rec.element;
    if (rec.depth == 0) {
        // The background sets the gauge's size; a picture that has changed
        // size since install would no longer fit the gauge.
        const Picture* p = gauge.module != nullptr ? find_picture(*gauge.module, e.image) : nullptr;
        if (p != nullptr && (p->width != gauge.size.width || p->height != gauge.size.height)) {
            report(renderer, gauge, picture_label(e.image) + " has the wrong size (" + std::to_string(p->width) +
                                        " x " + std::to_string(p->height) + ", installed " +
                                        std::to_string(gauge.size.width) + " x " +
                                        std::to_string(gauge.size.height) + "); drawn as nothing");
            return;
        }
    }
    draw_image_at(renderer, gauge, cr, e.image, e.position.x, e.position.y, own);
}

void draw_static(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    place_static(renderer, gauge, cr, rec, nullptr);
}

void draw_needle(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    const PictureSurface* s = picture(renderer, gauge, e.image);
    if (s == nullptr) return;
    cairo_matrix_t saved, m;
    needle_matrix(e, needle_degrees(rec), &m);
    if (draw_turned(cr, pixels_of(*s), m, TurnedAs::needle, nullptr, 0, 0)) return;
    cairo_get_matrix(cr, &saved);
    cairo_transform(cr, &m);
    fill_picture(cr, *s, 0, 0, CAIRO_FILTER_BILINEAR);
    cairo_set_matrix(cr, &saved);
}

void place_slider(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, const OwnTarget* own)
{
    const ElementHeader& e = *rec.element;
    draw_image_at(renderer, gauge, cr, e.image, e.position.x + finite_or_zero(rec.x),
                  e.position.y + finite_or_zero(rec.y), own);
}

void draw_slider(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    place_slider(renderer, gauge, cr, rec, nullptr);
}

void draw_moving_image(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const auto& m = *reinterpret_cast<const MovingImage*>(rec.element);
    const PictureSurface* strip = picture(renderer, gauge, m.header.image);
    const PictureSurface* window = picture(renderer, gauge, m.header.image + 3);
    if (strip == nullptr || window == nullptr) return;
    const double wx = m.header.position.x;
    const double wy = m.header.position.y;
    // The value, counted from the low end of its range, is the strip pixel
    // that shows at the window's top-left corner.
    const double sx = finite_or_zero(rec.x - (std::isfinite(m.x_min) ? m.x_min : 0.0));
    const double sy = finite_or_zero(rec.y - (std::isfinite(m.y_min) ? m.y_min : 0.0));
    set_picture_source(cr, *strip, wx - sx, wy - sy, blit_filter(cr, wx - sx, wy - sy));
    cairo_matrix_t at_window;
    cairo_matrix_init_translate(&at_window, -wx, -wy);
    cairo_pattern_set_matrix(window->pattern, &at_window);
    cairo_pattern_set_filter(window->pattern, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, window->pattern);
}

void draw_sprite(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
    if (!usable_texture_scale(renderer, gauge, rec)) return;
    const double scale_x = sp.texture_scale[0];
    const double scale_y = sp.texture_scale[1];
    const PictureSurface* texture = picture(renderer, gauge, sp.header.image);
    const PictureSurface* window = picture(renderer, gauge, sp.header.image + 3);
    if (texture == nullptr || window == nullptr) return;

    cairo_matrix_t forward;
    sprite_matrix(rec, &forward);

    // Onto an image moved by whole pixels: the texture turned by the
    // renderer's own loop (box-filtered where it is shown shrunk) and seen
    // through the window's pixels.
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    const PixelsView window_pixels = pixels_of(*window);
    if (draw_turned(cr, pixels_of(*texture), forward, TurnedAs::texture, &window_pixels,
                    sp.header.position.x + static_cast<int>(user.x0), sp.header.position.y + static_cast<int>(user.y0)))
        return;
    if (cairo_matrix_invert(&forward) != CAIRO_STATUS_SUCCESS) return;
    cairo_pattern_set_matrix(texture->pattern, &forward);
    const bool resized = scale_x != 1.0 || scale_y != 1.0;
    cairo_pattern_set_filter(texture->pattern, resized ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
    cairo_set_source(cr, texture->pattern);

    cairo_matrix_t at_window;
    cairo_matrix_init_translate(&at_window, -sp.header.position.x, -sp.header.position.y);
    cairo_pattern_set_matrix(window->pattern, &at_window);
    cairo_pattern_set_filter(window->pattern, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, window->pattern);
}

// Whether n bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF): cairo refuses anything else.
bool is_utf8(const char* in, size_t n)
{
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(in[i]);
        size_t extra = 0;
        unsigned low = 0x80, high = 0xBF;  // range of the second byte
        if (c < 0x80) extra = 0;
        else if (c >= 0xC2 && c <= 0xDF) extra = 1;
        else if (c >= 0xE0 && c <= 0xEF) { extra = 2; if (c == 0xE0) low = 0xA0; if (c == 0xED) high = 0x9F; }
        else if (c >= 0xF0 && c <= 0xF4) { extra = 3; if (c == 0xF0) low = 0x90; if (c == 0xF4) high = 0x8F; }
        else return false;
        if (extra > 0 && i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The text buffer as UTF-8 for cairo: kept as it is when it already is
// UTF-8, else read byte by byte as Latin-1 (the single-byte text gauges
// write, such as a degree sign 0xB0).  `out` holds at least 2 * n + 1 bytes.
void text_as_utf8(const char* in, size_t n, char* out)
{
    if (is_utf8(in, n)) {
        std::memcpy(out, in, n);
        out[n] = '\0';
        return;
    }
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out[o++] = static_cast<char>(c);
        } else {
            out[o++] = static_cast<char>(0xC0 | (c >> 6));
            out[o++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[o] = '\0';
}

void set_colour_bgr(cairo_t* cr, uint32_t bgr)
{
    cairo_set_source_rgb(cr, (bgr & 0xFF) / 255.0, ((bgr >> 8) & 0xFF) / 255.0, ((bgr >> 16) & 0xFF) / 255.0);
}

void draw_string(Renderer& renderer, cairo_t* cr, const HostElement& rec)
{
    const auto& s = *reinterpret_cast<const StringElement*>(rec.element);
    const double x = s.header.position.x;
    const double y = s.header.position.y;
    const double w = s.box.width;
    const double h = s.box.height;
    if (w <= 0 || h <= 0) return;
    set_colour_bgr(cr, s.back_colour);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);

    size_t n = 0;
    while (n < rec.text.size() && rec.text[n] != '\0') ++n;
    if (n == 0) return;
    char text[2 * sizeof rec.text + 1];
    text_as_utf8(rec.text.data(), n, text);

    // The face name is at most STRING_FONT_MAX characters; a longer or
    // missing one is cut there, never read beyond.
    char face[STRING_FONT_MAX + 1] = {};
    if (s.font != nullptr) {
        size_t k = 0;
        while (k < STRING_FONT_MAX && s.font[k] != '\0') ++k;
        std::memcpy(face, s.font, k);
    }
    cairo_font_face_t* font = nullptr;
    {
        const std::lock_guard<std::mutex> lock(renderer.state->shared);
        font = font_face(renderer.state->fonts, face, s.font_weight > 0 ? s.font_weight : 400).face;
    }
    cairo_set_font_face(cr, font);
    cairo_set_font_options(cr, renderer.state->font_options);

    // The largest size at which the text's line fits the box, with a little
    // room on every side.
    cairo_set_font_size(cr, h);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr, text, &te);
    double size = h;
    const double line = fe.ascent + fe.descent;
    if (line > 0) size = std::min(size, h * h * 0.9 / line);
    if (te.x_advance > 0) size = std::min(size, h * (w - 2.0) / te.x_advance);
    if (!(size > 0.5)) return;
    cairo_set_font_size(cr, size);
    cairo_font_extents(cr, &fe);
    cairo_text_extents(cr, text, &te);
    set_colour_bgr(cr, s.fore_colour);
    cairo_move_to(cr, x + (w - te.x_advance) / 2.0, y + h / 2.0 + (fe.ascent - fe.descent) / 2.0);
    cairo_show_text(cr, text);
    cairo_new_path(cr);
}

void draw_string_element(Renderer& renderer, const HostGauge& /*gauge*/, cairo_t* cr, const HostElement& rec)
{
    draw_string(renderer, cr, rec);
}

}  // namespace

// A value as a drawing coordinate: NaN shows as 0, infinities and huge
// values are held at the limit.
double finite_or_zero(double v)
{
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -kMaxShift, kMaxShift);
}

void report_once(Renderer& renderer, const std::string& line)
{
    const std::lock_guard<std::mutex> lock(renderer.state->shared);
    if (renderer.state->reported.insert(line).second) log_of(renderer) << line << '\n';
}

// Reports a problem of a gauge once: "render: MODULE "GAUGE": what".
void report(Renderer& renderer, const HostGauge& gauge, const std::string& what)
{
    std::string line = "render: ";
    line += gauge.module != nullptr ? gauge.module->name : gauge.id;
    line += " \"";
    line += gauge_name_of(gauge);
    line += "\": ";
    line += what;
    report_once(renderer, line);
}

void release(PictureSurface& s)
{
    if (s.pattern != nullptr) cairo_pattern_destroy(s.pattern);
    if (s.surface != nullptr) cairo_surface_destroy(s.surface);
    s = {};
}

// The drawable form of a gauge's picture, made once over the picture's own
// pixels.  Null (and reported once) when the picture is missing or damaged.
const PictureSurface* picture(Renderer& renderer, const HostGauge& gauge, int32_t id)
{
    const Picture* p = gauge.module != nullptr ? find_picture(*gauge.module, id) : nullptr;
    if (p == nullptr) {
        report(renderer, gauge, picture_label(id) + " is missing; drawn as nothing");
        return nullptr;
    }
    const size_t expected = static_cast<size_t>(std::max(p->width, 0)) * static_cast<size_t>(std::max(p->height, 0));
    if (p->width <= 0 || p->height <= 0 || p->argb.size() != expected ||
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, p->width) != p->width * 4) {
        report(renderer, gauge, picture_label(id) + " has the wrong size (" + std::to_string(p->width) + " x " +
                                    std::to_string(p->height) + ", " + std::to_string(p->argb.size()) +
                                    " pixels); drawn as nothing");
        return nullptr;
    }
    auto found = renderer.state->pictures.find(p);
    if (found != renderer.state->pictures.end()) {
        PictureSurface& s = found->second;
        if (s.data == p->argb.data() && s.width == p->width && s.height == p->height) {
            s.used = renderer.state->frame;
            return &s;
        }
        release(s);  // a picture at the same address now holds other pixels
    }
    PictureSurface s;
    s.data = p->argb.data();
    s.width = p->width;
    s.height = p->height;
    s.used = renderer.state->frame;
    // Picture pixels are opaque or pure see-through, so they are already in
    // cairo's premultiplied form; cairo only reads them.
    s.surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p->argb.data())), CAIRO_FORMAT_ARGB32, p->width,
        p->height, p->width * 4);
    s.pattern = cairo_pattern_create_for_surface(s.surface);
    cairo_pattern_set_extend(s.pattern, CAIRO_EXTEND_NONE);
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS ||
        cairo_pattern_status(s.pattern) != CAIRO_STATUS_SUCCESS) {
        release(s);
        report(renderer, gauge, picture_label(id) + " cannot be drawn; drawn as nothing");
        return nullptr;
    }
    return &(renderer.state->pictures[p] = s);
}

// The filter for a picture placed at (x, y) of the current user space:
// exact pixels where it lands on whole device pixels unscaled, else smooth
// (box-filtered when shrunk, so that a panel's scaled gauges do not alias).
cairo_filter_t blit_filter(cairo_t* cr, double x, double y)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0.0 || m.yx != 0.0) return CAIRO_FILTER_BILINEAR;
    if (m.xx != 1.0 || m.yy != 1.0) return m.xx < 1.0 || m.yy < 1.0 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR;
    const double dx = m.x0 + x, dy = m.y0 + y;
    return dx == std::floor(dx) && dy == std::floor(dy) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
}

// Needle picture pixels to background pixels: the centre of the `offset`
// pixel onto the centre of the `position` pixel, turned by degrees - 90
// (the picture points to 3 o'clock).
void needle_matrix(const ElementHeader& e, double degrees, cairo_matrix_t* m)
{
    cairo_matrix_init_translate(m, e.position.x + 0.5, e.position.y + 0.5);
    cairo_matrix_rotate(m, (degrees - 90.0) * kPi / 180.0);
    cairo_matrix_translate(m, -(e.offset.x + 0.5), -(e.offset.y + 0.5));
}

void sprite_matrix(const HostElement& rec, cairo_matrix_t* m)
{
    const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
    const double cx = sp.header.offset.x;
    const double cy = sp.header.offset.y;
    const double rotation = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
    // Scaled, shifted to the window's corner plus the x and y values, then
    // turned about the centre.
    cairo_matrix_init_translate(m, cx, cy);
    cairo_matrix_rotate(m, -rotation * kPi / 180.0);
    cairo_matrix_translate(m, -cx, -cy);
    cairo_matrix_translate(m, sp.header.position.x + finite_or_zero(rec.x), sp.header.position.y + finite_or_zero(rec.y));
    cairo_matrix_scale(m, 1.0 / sp.texture_scale[0], 1.0 / sp.texture_scale[1]);
}

DrawFn draw_fn_of(uint32_t kind)
{
    switch (kind) {
    case ELEMENT_STATIC_IMAGE: return draw_static;
    case ELEMENT_NEEDLE:       return draw_needle;
    case ELEMENT_STRING:       return draw_string_element;
    case ELEMENT_SLIDER:       return draw_slider;
    case ELEMENT_MOVING_IMAGE: return draw_moving_image;
    case ELEMENT_SPRITE:       return draw_sprite;
    default:                   return nullptr;
    }
}

double needle_degrees(const HostElement& rec) { return std::isfinite(rec.degrees) ? rec.degrees : 0.0; }

std::string element_text_utf8(const HostElement& rec)
{
    size_t n = 0;
    while (n < rec.text.size() && rec.text[n] != '\0') ++n;
    char text[2 * sizeof rec.text + 1];
    text_as_utf8(rec.text.data(), n, text);
    return text;
}

// A texture scale that is not a positive number cannot size a texture:
// reported once, and the sprite is drawn as nothing.
bool usable_texture_scale(Renderer& renderer, const HostGauge& gauge, const HostElement& rec)
{
    const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
    const double scale_x = sp.texture_scale[0];
    const double scale_y = sp.texture_scale[1];
    if (std::isfinite(scale_x) && std::isfinite(scale_y) && scale_x > 0 && scale_y > 0) return true;
    char what[96];
    std::snprintf(what, sizeof what, "sprite %d has texture scale (%g, %g); drawn as nothing", rec.order, scale_x,
                  scale_y);
    report(renderer, gauge, what);
    return false;
}

void draw_gauge(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const OwnTarget* own)
{
    if (!gauge.plotted) return;
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const auto& record : gauge.elements) {
        const HostElement& rec = *record;
        if (rec.hidden || rec.element == nullptr) continue;  // the hidden bit takes the subtree with it
        switch (rec.element->kind) {
        case ELEMENT_STATIC_IMAGE: place_static(renderer, gauge, cr, rec, own); break;
        case ELEMENT_NEEDLE:       draw_cached(renderer, gauge, cr, rec, draw_needle, own); break;
        case ELEMENT_STRING:       draw_cached(renderer, gauge, cr, rec, draw_string_element, own); break;
        case ELEMENT_SLIDER:       place_slider(renderer, gauge, cr, rec, own); break;
        case ELEMENT_ICON:         draw_image_at(renderer, gauge, cr, rec.shown, rec.element->position.x,
                                                 rec.element->position.y, own); break;
        case ELEMENT_MOVING_IMAGE: draw_cached(renderer, gauge, cr, rec, draw_moving_image, own); break;
        case ELEMENT_SPRITE:       draw_cached(renderer, gauge, cr, rec, draw_sprite, own); break;
        default:
            report(renderer, gauge, "element " + std::to_string(rec.order) + " has unknown kind " +
                                        std::to_string(rec.element->kind) + "; drawn as nothing");
            break;
        }
    }
}

}  // namespace panel
