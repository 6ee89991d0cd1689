// render.cpp - drawing placed gauges with cairo (see render.h).
#include "host/draw/render.h"

#include "host/core/host.h"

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

// An element image larger than this on a side is not made (a needle
// picture of that size would be damaged anyway).
constexpr int32_t kMaxImageSide = 8192;

// A value as a drawing coordinate: NaN shows as 0, infinities and huge
// values are held at the limit.
double finite_or_zero(double v)
{
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -kMaxShift, kMaxShift);
}

std::ostream& log_of(Renderer& renderer) { return renderer.log != nullptr ? *renderer.log : std::cerr; }

const char* gauge_name_of(const HostGauge& gauge)
{
    return gauge.header != nullptr && gauge.header->gauge_name != nullptr ? gauge.header->gauge_name : "";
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
    if (renderer.reported.insert(line).second) log_of(renderer) << line << '\n';
}

std::string picture_label(int32_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "picture 0x%X", static_cast<unsigned>(id));
    return text;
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
    auto found = renderer.pictures.find(p);
    if (found != renderer.pictures.end()) {
        PictureSurface& s = found->second;
        if (s.data == p->argb.data() && s.width == p->width && s.height == p->height) return &s;
        release(s);  // a picture at the same address now holds other pixels
    }
    PictureSurface s;
    s.data = p->argb.data();
    s.width = p->width;
    s.height = p->height;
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
    return &(renderer.pictures[p] = s);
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

void draw_image_at(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, int32_t id, double x, double y)
{
    if (const PictureSurface* s = picture(renderer, gauge, id))
        fill_picture(cr, *s, x, y, blit_filter(cr, x, y));
}

void draw_static(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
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
    draw_image_at(renderer, gauge, cr, e.image, e.position.x, e.position.y);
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

double needle_degrees(const HostElement& rec) { return std::isfinite(rec.degrees) ? rec.degrees : 0.0; }

void draw_needle(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    const PictureSurface* s = picture(renderer, gauge, e.image);
    if (s == nullptr) return;
    cairo_matrix_t saved, m;
    cairo_get_matrix(cr, &saved);
    needle_matrix(e, needle_degrees(rec), &m);
    cairo_transform(cr, &m);
    fill_picture(cr, *s, 0, 0, CAIRO_FILTER_BILINEAR);
    cairo_set_matrix(cr, &saved);
}

void draw_slider(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const ElementHeader& e = *rec.element;
    draw_image_at(renderer, gauge, cr, e.image, e.position.x + finite_or_zero(rec.x),
                  e.position.y + finite_or_zero(rec.y));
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

void draw_sprite(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec)
{
    const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
    if (!usable_texture_scale(renderer, gauge, rec)) return;
    const double scale_x = sp.texture_scale[0];
    const double scale_y = sp.texture_scale[1];
    const PictureSurface* texture = picture(renderer, gauge, sp.header.image);
    const PictureSurface* window = picture(renderer, gauge, sp.header.image + 3);
    if (texture == nullptr || window == nullptr) return;

    const double cx = sp.header.offset.x;
    const double cy = sp.header.offset.y;
    const double rotation = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
    // Texture pixels to background pixels: scaled, shifted to the window's
    // corner plus the x and y values, then turned about the centre.
    cairo_matrix_t forward;
    cairo_matrix_init_translate(&forward, cx, cy);
    cairo_matrix_rotate(&forward, -rotation * kPi / 180.0);
    cairo_matrix_translate(&forward, -cx, -cy);
    cairo_matrix_translate(&forward, sp.header.position.x + finite_or_zero(rec.x),
                           sp.header.position.y + finite_or_zero(rec.y));
    cairo_matrix_scale(&forward, 1.0 / scale_x, 1.0 / scale_y);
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
    const FontCache::Entry& font = font_face(renderer.fonts, face, s.font_weight > 0 ? s.font_weight : 400);
    cairo_set_font_face(cr, font.face);
    cairo_set_font_options(cr, renderer.font_options);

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

// ------------------------------------------------------ element images

using DrawFn = void (*)(Renderer&, const HostGauge&, cairo_t*, const HostElement&);

void draw_string_element(Renderer& renderer, const HostGauge& /*gauge*/, cairo_t* cr, const HostElement& rec)
{
    draw_string(renderer, cr, rec);
}

PixBox window_box(const ElementHeader& e, const PictureSurface& window)
{
    return {e.position.x, e.position.y, window.width, window.height};
}

// The key and box of an element that is drawn through an element image;
// false when the element draws nothing (a missing picture, reported).
bool element_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key, PixBox& box)
{
    std::memset(&key, 0, sizeof key);
    const ElementHeader& e = *rec.element;
    key.kind = e.kind;
    key.ints[0] = e.image;
    key.ints[1] = e.position.x;
    key.ints[2] = e.position.y;
    key.ints[3] = e.offset.x;
    key.ints[4] = e.offset.y;
    switch (e.kind) {
    case ELEMENT_NEEDLE: {
        const PictureSurface* s = picture(renderer, gauge, e.image);
        if (s == nullptr) return false;
        key.pictures[0] = s->data;
        key.ints[5] = s->width;
        key.ints[6] = s->height;
        key.values[0] = needle_degrees(rec);
        cairo_matrix_t m;
        needle_matrix(e, key.values[0], &m);
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        const double corners[4][2] = {{0, 0}, {double(s->width), 0}, {0, double(s->height)},
                                      {double(s->width), double(s->height)}};
        for (const auto& c : corners) {
            double x = c[0], y = c[1];
            cairo_matrix_transform_point(&m, &x, &y);
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        box.x = static_cast<int32_t>(std::floor(x0)) - 1;
        box.y = static_cast<int32_t>(std::floor(y0)) - 1;
        box.width = static_cast<int32_t>(std::ceil(x1)) + 1 - box.x;
        box.height = static_cast<int32_t>(std::ceil(y1)) + 1 - box.y;
        return true;
    }
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = *reinterpret_cast<const MovingImage*>(rec.element);
        const PictureSurface* strip = picture(renderer, gauge, e.image);
        const PictureSurface* window = picture(renderer, gauge, e.image + 3);
        if (strip == nullptr || window == nullptr) return false;
        key.pictures[0] = strip->data;
        key.pictures[1] = window->data;
        key.values[0] = finite_or_zero(rec.x - (std::isfinite(m.x_min) ? m.x_min : 0.0));
        key.values[1] = finite_or_zero(rec.y - (std::isfinite(m.y_min) ? m.y_min : 0.0));
        box = window_box(e, *window);
        return true;
    }
    case ELEMENT_SPRITE: {
        const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
        if (!usable_texture_scale(renderer, gauge, rec)) return false;
        const PictureSurface* texture = picture(renderer, gauge, e.image);
        const PictureSurface* window = picture(renderer, gauge, e.image + 3);
        if (texture == nullptr || window == nullptr) return false;
        key.pictures[0] = texture->data;
        key.pictures[1] = window->data;
        key.values[0] = finite_or_zero(rec.x);
        key.values[1] = finite_or_zero(rec.y);
        key.values[2] = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
        key.values[3] = sp.texture_scale[0];
        key.values[4] = sp.texture_scale[1];
        box = window_box(e, *window);
        return true;
    }
    case ELEMENT_STRING: {
        const auto& t = *reinterpret_cast<const StringElement*>(rec.element);
        key.ints[5] = t.box.width;
        key.ints[6] = t.box.height;
        key.ints[7] = t.font_weight;
        key.values[0] = t.fore_colour;
        key.values[1] = t.back_colour;
        if (t.font != nullptr)
            for (size_t k = 0; k < STRING_FONT_MAX && t.font[k] != '\0'; ++k) key.text[k] = t.font[k];
        for (size_t k = 0; k < rec.text.size() && rec.text[k] != '\0'; ++k)
            key.text[STRING_FONT_MAX + 1 + k] = rec.text[k];
        box = {e.position.x, e.position.y, t.box.width, t.box.height};
        return t.box.width > 0 && t.box.height > 0;
    }
    default:
        return false;
    }
}

void release(ElementImage& image)
{
    if (image.pattern != nullptr) cairo_pattern_destroy(image.pattern);
    if (image.surface != nullptr) cairo_surface_destroy(image.surface);
    image.pattern = nullptr;
    image.surface = nullptr;
}

// Draws an element through its element image: drawn afresh into the
// image when its key or box has changed, then copied onto the output.
void draw_cached(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, DrawFn draw)
{
    if (!renderer.cache_elements) {
        draw(renderer, gauge, cr, rec);
        return;
    }
    ElementKey key;
    PixBox box = {0, 0, 0, 0};
    if (!element_key(renderer, gauge, rec, key, box)) return;
    if (box.width <= 0 || box.height <= 0 || box.width > kMaxImageSide || box.height > kMaxImageSide) return;
    ElementImage& image = renderer.element_images[&rec];
    image.used = renderer.frame;
    const bool same_box = image.box.x == box.x && image.box.y == box.y && image.box.width == box.width &&
                          image.box.height == box.height;
    if (image.surface == nullptr || !same_box || std::memcmp(&image.key, &key, sizeof key) != 0) {
        if (image.surface == nullptr || image.box.width != box.width || image.box.height != box.height) {
            release(image);
            image.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box.width, box.height);
            image.pattern = cairo_pattern_create_for_surface(image.surface);
        }
        cairo_t* c = cairo_create(image.surface);
        cairo_set_operator(c, CAIRO_OPERATOR_CLEAR);
        cairo_paint(c);
        cairo_set_operator(c, CAIRO_OPERATOR_OVER);
        cairo_translate(c, -box.x, -box.y);
        draw(renderer, gauge, c, rec);
        const bool drawn = cairo_status(c) == CAIRO_STATUS_SUCCESS;
        cairo_destroy(c);
        cairo_surface_flush(image.surface);
        image.box = box;
        image.key = key;
        if (!drawn) {
            image.key.kind = ~0u;   // draw it afresh next time
            return;
        }
    }
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -box.x, -box.y);
    cairo_pattern_set_matrix(image.pattern, &m);
    cairo_pattern_set_filter(image.pattern, blit_filter(cr, box.x, box.y));
    cairo_set_source(cr, image.pattern);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
}

// Element images of elements not drawn for a while (removed gauges) are
// let go now and then.
void prune_element_images(Renderer& renderer)
{
    if ((++renderer.frame & 0xFF) != 0) return;
    for (auto it = renderer.element_images.begin(); it != renderer.element_images.end();) {
        if (renderer.frame - it->second.used > 0xFF) {
            release(it->second);
            it = renderer.element_images.erase(it);
        } else {
            ++it;
        }
    }
}

// ------------------------------------------------------ gauge images

// Rows of tiles the own-size pictures of a scaled gauge are compared in,
// and the least width of a tile, in pixels: small enough that a turning
// needle dirties little around it, large enough that the parts filtered
// again are few.  A row of tiles is at most 64 tiles wide.
constexpr int kTile = 32;
constexpr int kTilesPerRow = 64;

void release(GaugeImage& g)
{
    for (int i = 0; i < 2; ++i) {
        if (g.own_cr[i] != nullptr) cairo_destroy(g.own_cr[i]);
        if (g.own[i] != nullptr) cairo_surface_destroy(g.own[i]);
    }
    if (g.scaled_pattern != nullptr) cairo_pattern_destroy(g.scaled_pattern);
    if (g.scaled != nullptr) cairo_surface_destroy(g.scaled);
    g = {};
}

// The filter taps of an axis of `from` own-size pixels shown as `to`.
void make_taps(FilterTaps& taps, int from, int to)
{
    const double s = static_cast<double>(to) / from;
    taps.count = std::min(from, s < 1.0 ? static_cast<int>(std::ceil(1.0 / s)) + 1 : 2);
    taps.first.assign(static_cast<size_t>(to), 0);
    taps.weight.assign(static_cast<size_t>(to) * static_cast<size_t>(taps.count), 0.0f);
    for (int i = 0; i < to; ++i) {
        // Shrunk: the own-size pixels [a, b) covers, weighted by how much;
        // enlarged: the two whose centres lie either side of u.
        const double a = s < 1.0 ? i / s : (i + 0.5) / s - 0.5;
        const double b = (i + 1) / s;
        const int lo = static_cast<int>(std::floor(a));
        const int n = s < 1.0 ? std::min(static_cast<int>(std::ceil(b)) - lo, taps.count) : 2;
        const int first = std::clamp(lo, 0, from - taps.count);
        taps.first[static_cast<size_t>(i)] = first;
        float* weights = taps.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.count);
        for (int k = 0; k < n; ++k) {
            const int j = lo + k;
            if (j < 0 || j >= from || j - first >= taps.count) continue;   // beyond the picture: see-through
            const double w = s < 1.0 ? (std::min(b, j + 1.0) - std::max(a, static_cast<double>(j))) * s
                                     : (k == 0 ? 1.0 - (a - lo) : a - lo);
            weights[j - first] = static_cast<float>(w);
        }
    }
}

bool usable(cairo_surface_t* s) { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }

// The gauge image of a gauge drawn at `width` x `height` on the panel,
// made (or made afresh) when the gauge or its place changed size.  Null
// when it cannot be made; the gauge is then drawn straight onto the panel.
GaugeImage* gauge_image(Renderer& renderer, const HostGauge& gauge, int width, int height)
{
    if (gauge.size.width > kMaxImageSide || gauge.size.height > kMaxImageSide || width > kMaxImageSide ||
        height > kMaxImageSide)
        return nullptr;
    GaugeImage& g = renderer.gauge_images[&gauge];
    g.used = renderer.frame;
    const bool fits = g.scaled != nullptr && g.width == gauge.size.width && g.height == gauge.size.height &&
                      g.panel_width == width && g.panel_height == height && usable(g.own[0]) &&
                      usable(g.own[1]) && usable(g.scaled) && cairo_status(g.own_cr[0]) == CAIRO_STATUS_SUCCESS &&
                      cairo_status(g.own_cr[1]) == CAIRO_STATUS_SUCCESS &&
                      cairo_pattern_status(g.scaled_pattern) == CAIRO_STATUS_SUCCESS;
    if (fits) return &g;
    release(g);
    g.used = renderer.frame;
    g.width = gauge.size.width;
    g.height = gauge.size.height;
    g.panel_width = width;
    g.panel_height = height;
    bool made = true;
    for (int i = 0; i < 2; ++i) {
        g.own[i] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.width, g.height);
        g.own_cr[i] = cairo_create(g.own[i]);
        made = made && usable(g.own[i]) && cairo_status(g.own_cr[i]) == CAIRO_STATUS_SUCCESS;
    }
    g.scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    g.scaled_pattern = cairo_pattern_create_for_surface(g.scaled);
    made = made && usable(g.scaled) && cairo_pattern_status(g.scaled_pattern) == CAIRO_STATUS_SUCCESS;
    if (!made) {
        release(g);
        return nullptr;
    }
    make_taps(g.columns, g.width, width);
    make_taps(g.rows, g.height, height);
    const size_t need = static_cast<size_t>(g.height) * static_cast<size_t>(width) * 4;
    if (renderer.filter_rows.size() < need) renderer.filter_rows.resize(need);
    return &g;
}

// A premultiplied channel sum back to a byte.
inline uint32_t to_byte(float v)
{
    return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Filters the own-size picture `own` into the part of the scaled picture
// that the own-size pixels (x, y, w, h) reach: across each own-size row it
// needs, then down.  Every scaled pixel is worked out the same way whatever
// part is filtered, so filtering a part gives what filtering the whole does.
void refilter(Renderer& renderer, GaugeImage& g, int own, int x, int y, int w, int h)
{
    const double sx = static_cast<double>(g.panel_width) / g.width;
    const double sy = static_cast<double>(g.panel_height) / g.height;
    // A scaled pixel reads the own-size pixels under it when shrunk, and the
    // two nearest (`s` scaled pixels apart) when enlarged; one more for
    // rounding.
    const int mx = 1 + static_cast<int>(std::ceil(std::max(sx, 1.0)));
    const int my = 1 + static_cast<int>(std::ceil(std::max(sy, 1.0)));
    const int x0 = std::max(0, static_cast<int>(std::floor(x * sx)) - mx);
    const int y0 = std::max(0, static_cast<int>(std::floor(y * sy)) - my);
    const int x1 = std::min(g.panel_width, static_cast<int>(std::ceil((x + w) * sx)) + mx);
    const int y1 = std::min(g.panel_height, static_cast<int>(std::ceil((y + h) * sy)) + my);
    if (x0 >= x1 || y0 >= y1) return;

    const auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(g.own[own]));
    const size_t src_stride = static_cast<size_t>(cairo_image_surface_get_stride(g.own[own])) / 4;
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(g.scaled));
    const size_t dst_stride = static_cast<size_t>(cairo_image_surface_get_stride(g.scaled)) / 4;
    const size_t width = static_cast<size_t>(x1 - x0);
    const int cx = g.columns.count, cy = g.rows.count;

    // Across: each own-size row the scaled rows read, filtered to the
    // scaled columns, as four channel sums a pixel.
    const int r0 = g.rows.first[static_cast<size_t>(y0)];
    const int r1 = g.rows.first[static_cast<size_t>(y1 - 1)] + cy;
    float* across = renderer.filter_rows.data();
    for (int r = r0; r < r1; ++r) {
        const uint32_t* row = src + static_cast<size_t>(r) * src_stride;
        float* out = across + static_cast<size_t>(r - r0) * width * 4;
        for (int i = x0; i < x1; ++i, out += 4) {
            const uint32_t* p = row + g.columns.first[static_cast<size_t>(i)];
            const float* wt = g.columns.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(cx);
            float b = 0, gr = 0, rd = 0, a = 0;
            for (int k = 0; k < cx; ++k) {
                const uint32_t v = p[k];
                b += wt[k] * static_cast<float>(v & 0xFF);
                gr += wt[k] * static_cast<float>((v >> 8) & 0xFF);
                rd += wt[k] * static_cast<float>((v >> 16) & 0xFF);
                a += wt[k] * static_cast<float>(v >> 24);
            }
            out[0] = b;
            out[1] = gr;
            out[2] = rd;
            out[3] = a;
        }
    }
    // Down: the scaled pixels from those rows.
    cairo_surface_flush(g.scaled);
    for (int j = y0; j < y1; ++j) {
        const float* wt = g.rows.weight.data() + static_cast<size_t>(j) * static_cast<size_t>(cy);
        const float* in = across + static_cast<size_t>(g.rows.first[static_cast<size_t>(j)] - r0) * width * 4;
        uint32_t* out = dst + static_cast<size_t>(j) * dst_stride + static_cast<size_t>(x0);
        for (size_t i = 0; i < width; ++i) {
            float c[4] = {0, 0, 0, 0};
            for (int k = 0; k < cy; ++k) {
                const float* q = in + (static_cast<size_t>(k) * width + i) * 4;
                for (int ch = 0; ch < 4; ++ch) c[ch] += wt[k] * q[ch];
            }
            // Premultiplied: no channel above the alpha.
            const uint32_t a = to_byte(c[3]);
            out[i] = (a << 24) | (std::min(to_byte(c[2]), a) << 16) | (std::min(to_byte(c[1]), a) << 8) |
                     std::min(to_byte(c[0]), a);
        }
    }
    cairo_surface_mark_dirty_rectangle(g.scaled, x0, y0, x1 - x0, y1 - y0);
}

// Compares the own-size picture just drawn with the one before and filters
// again what the changed tiles reach: rows that differ are found whole,
// the tiles of a row of tiles they touch marked, and each run of marked
// neighbouring tiles filtered.
void refilter_changes(Renderer& renderer, GaugeImage& g, int now)
{
    const unsigned char* pa = cairo_image_surface_get_data(g.own[now]);
    const unsigned char* pb = cairo_image_surface_get_data(g.own[1 - now]);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(g.own[now]));
    const size_t row_bytes = static_cast<size_t>(g.width) * 4;
    const int tile = std::max(kTile, (g.width + kTilesPerRow - 1) / kTilesPerRow);
    const int tiles = (g.width + tile - 1) / tile;
    for (int y = 0; y < g.height; y += kTile) {
        const int rows = std::min(kTile, g.height - y);
        uint64_t marked = 0;
        for (int r = 0; r < rows; ++r) {
            const unsigned char* a = pa + static_cast<size_t>(y + r) * stride;
            const unsigned char* b = pb + static_cast<size_t>(y + r) * stride;
            if (std::memcmp(a, b, row_bytes) == 0) continue;
            for (int t = 0; t < tiles; ++t) {
                if ((marked >> t) & 1u) continue;
                const size_t x = static_cast<size_t>(t) * static_cast<size_t>(tile) * 4;
                if (std::memcmp(a + x, b + x, std::min(static_cast<size_t>(tile) * 4, row_bytes - x)) != 0)
                    marked |= uint64_t{1} << t;
            }
        }
        for (int t = 0; t < tiles;) {
            if (((marked >> t) & 1u) == 0) {
                ++t;
                continue;
            }
            const int first = t;
            while (t < tiles && ((marked >> t) & 1u) != 0) ++t;
            refilter(renderer, g, now, first * tile, y, std::min(t * tile, g.width) - first * tile, rows);
        }
    }
}

// Draws a scaled gauge through its gauge image: drawn at its own size,
// what changed filtered into the scaled picture, which is copied onto `cr`
// (the panel, identity transform) at the gauge's place.
void draw_scaled(Renderer& renderer, const HostGauge& gauge, GaugeImage& g, cairo_t* cr)
{
    const int now = g.filled ? 1 - g.shown : 0;
    cairo_t* own = g.own_cr[now];
    cairo_identity_matrix(own);
    cairo_reset_clip(own);
    cairo_new_path(own);
    cairo_set_operator(own, CAIRO_OPERATOR_CLEAR);
    cairo_paint(own);
    draw_gauge(renderer, gauge, own);
    cairo_surface_flush(g.own[now]);
    if (g.filled) {
        refilter_changes(renderer, g, now);
    } else {
        refilter(renderer, g, now, 0, 0, g.width, g.height);
    }
    g.shown = now;
    // A frame that cairo could not draw whole is filtered whole next time.
    g.filled = cairo_status(own) == CAIRO_STATUS_SUCCESS;

    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -gauge.panel_position.x, -gauge.panel_position.y);
    cairo_pattern_set_matrix(g.scaled_pattern, &m);
    cairo_pattern_set_filter(g.scaled_pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, g.scaled_pattern);
    cairo_rectangle(cr, gauge.panel_position.x, gauge.panel_position.y, g.panel_width, g.panel_height);
    cairo_fill(cr);
}

// Gauge images of gauges not drawn scaled for a while (removed gauges, or
// placed at their own size now) are let go now and then; called before the
// frame count moves on.
void prune_gauge_images(Renderer& renderer)
{
    if (((renderer.frame + 1) & 0xFF) != 0) return;
    for (auto it = renderer.gauge_images.begin(); it != renderer.gauge_images.end();) {
        if (renderer.frame - it->second.used > 0xFF) {
            release(it->second);
            it = renderer.gauge_images.erase(it);
        } else {
            ++it;
        }
    }
}

// A cairo context over the canvas, reused while the canvas keeps its
// pixels and size.
cairo_t* context_for(Renderer& renderer, Canvas& out)
{
    if (renderer.target_cr != nullptr && renderer.target_data == out.argb.data() &&
        renderer.target_width == out.width && renderer.target_height == out.height &&
        cairo_status(renderer.target_cr) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_mark_dirty(renderer.target);
        cairo_reset_clip(renderer.target_cr);
        cairo_identity_matrix(renderer.target_cr);
        cairo_new_path(renderer.target_cr);
        return renderer.target_cr;
    }
    if (renderer.target_cr != nullptr) cairo_destroy(renderer.target_cr);
    if (renderer.target != nullptr) cairo_surface_destroy(renderer.target);
    renderer.target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.argb.data()),
                                                          CAIRO_FORMAT_ARGB32, out.width, out.height,
                                                          out.width * 4);
    renderer.target_cr = cairo_create(renderer.target);
    renderer.target_data = out.argb.data();
    renderer.target_width = out.width;
    renderer.target_height = out.height;
    return renderer.target_cr;
}

// Ends a frame: the pixels are written back to the canvas, and a context
// that cairo has put in an error state is dropped (reported once).
void finish(Renderer& renderer, const char* what)
{
    cairo_surface_flush(renderer.target);
    const cairo_status_t status = cairo_status(renderer.target_cr);
    if (status == CAIRO_STATUS_SUCCESS) return;
    std::string line = std::string("render: ") + what + ": " + cairo_status_to_string(status);
    if (renderer.reported.insert(line).second) log_of(renderer) << line << '\n';
    cairo_destroy(renderer.target_cr);
    renderer.target_cr = nullptr;
    cairo_surface_destroy(renderer.target);
    renderer.target = nullptr;
    renderer.target_data = nullptr;
}

void resize(Canvas& out, int width, int height, uint32_t fill)
{
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    out.argb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), fill);
}

}  // namespace

Renderer::Renderer()
{
    font_options = cairo_font_options_create();
    cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
}

Renderer::~Renderer()
{
    if (target_cr != nullptr) cairo_destroy(target_cr);
    if (target != nullptr) cairo_surface_destroy(target);
    for (auto& [p, s] : pictures) release(s);
    for (auto& [e, image] : element_images) release(image);
    for (auto& [g, image] : gauge_images) release(image);
    cairo_font_options_destroy(font_options);
}

void draw_gauge(Renderer& renderer, const HostGauge& gauge, cairo_t* cr)
{
    if (!gauge.plotted) return;
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const auto& record : gauge.elements) {
        const HostElement& rec = *record;
        if (rec.hidden || rec.element == nullptr) continue;  // the hidden bit takes the subtree with it
        switch (rec.element->kind) {
        case ELEMENT_STATIC_IMAGE: draw_static(renderer, gauge, cr, rec); break;
        case ELEMENT_NEEDLE:       draw_cached(renderer, gauge, cr, rec, draw_needle); break;
        case ELEMENT_STRING:       draw_cached(renderer, gauge, cr, rec, draw_string_element); break;
        case ELEMENT_SLIDER:       draw_slider(renderer, gauge, cr, rec); break;
        case ELEMENT_ICON:         draw_image_at(renderer, gauge, cr, rec.shown, rec.element->position.x,
                                                 rec.element->position.y); break;
        case ELEMENT_MOVING_IMAGE: draw_cached(renderer, gauge, cr, rec, draw_moving_image); break;
        case ELEMENT_SPRITE:       draw_cached(renderer, gauge, cr, rec, draw_sprite); break;
        default:
            report(renderer, gauge, "element " + std::to_string(rec.order) + " has unknown kind " +
                                        std::to_string(rec.element->kind) + "; drawn as nothing");
            break;
        }
    }
}

void render_gauge(Renderer& renderer, const HostGauge& gauge, Canvas& out)
{
    resize(out, gauge.size.width, gauge.size.height, 0);
    if (out.argb.empty()) return;
    cairo_t* cr = context_for(renderer, out);
    draw_gauge(renderer, gauge, cr);
    finish(renderer, "drawing a gauge");
    prune_element_images(renderer);
}

void render_panel(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out)
{
    resize(out, view.width, view.height, 0xFF000000u | (view.background & 0xFFFFFFu));
    if (out.argb.empty()) return;
    cairo_t* cr = context_for(renderer, out);
    for (const auto& g : host.gauges) {
        const HostGauge& gauge = *g;
        if (!gauge.plotted) continue;
        if (gauge.size.width <= 0 || gauge.size.height <= 0) {
            report(renderer, gauge, "has no background picture; not drawn");
            continue;
        }
        const int w = gauge.panel_size.width > 0 ? gauge.panel_size.width : gauge.size.width;
        const int h = gauge.panel_size.height > 0 ? gauge.panel_size.height : gauge.size.height;
        if (w != gauge.size.width || h != gauge.size.height) {
            if (GaugeImage* image = gauge_image(renderer, gauge, w, h)) {
                draw_scaled(renderer, gauge, *image, cr);
                continue;
            }
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, gauge.panel_position.x, gauge.panel_position.y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, gauge.panel_position.x, gauge.panel_position.y);
        cairo_scale(cr, static_cast<double>(w) / gauge.size.width, static_cast<double>(h) / gauge.size.height);
        draw_gauge(renderer, gauge, cr);
        cairo_restore(cr);
    }
    finish(renderer, "drawing the panel");
    prune_gauge_images(renderer);
    prune_element_images(renderer);
}

std::string write_png(const Canvas& canvas, const std::string& path)
{
    if (canvas.width <= 0 || canvas.height <= 0 ||
        canvas.argb.size() != static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height))
        return path + ": nothing to write (the picture is empty)";
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(canvas.argb.data())), CAIRO_FORMAT_ARGB32,
        canvas.width, canvas.height, canvas.width * 4);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return path + ": cannot write: " + cairo_status_to_string(status);
    return "";
}

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string encode_png(const Canvas& canvas)
{
    std::string png;
    if (canvas.width <= 0 || canvas.height <= 0) return png;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(canvas.argb.data())), CAIRO_FORMAT_ARGB32,
        canvas.width, canvas.height, canvas.width * 4);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        (void)cairo_surface_write_to_png_stream(surface, append_bytes, &png);
    cairo_surface_destroy(surface);
    return png;
}

}  // namespace panel
