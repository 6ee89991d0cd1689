// element_cache.cpp - element images: a needle, a drum, a card or a
// readout drawn once into a small surface of its own and copied onto the
// output while what it was drawn from (its key) stays the same.
#include "host/draw/render_state.h"

#include <algorithm>
#include <cmath>

namespace panel {

namespace {

PixBox window_box(const ElementHeader& e, const PictureSurface& window)
{
    return {e.position.x, e.position.y, window.width, window.height};
}

// The box a needle picture covers turned to `degrees`: its four corners
// through the needle's matrix, a pixel of room on every side.
PixBox needle_box(const ElementHeader& e, const PictureSurface& s, double degrees)
{
    cairo_matrix_t m;
    needle_matrix(e, degrees, &m);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    const double corners[4][2] = {{0, 0}, {double(s.width), 0}, {0, double(s.height)},
                                  {double(s.width), double(s.height)}};
    for (const auto& c : corners) {
        double x = c[0], y = c[1];
        cairo_matrix_transform_point(&m, &x, &y);
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    PixBox box;
    box.x = static_cast<int32_t>(std::floor(x0)) - 1;
    box.y = static_cast<int32_t>(std::floor(y0)) - 1;
    box.width = static_cast<int32_t>(std::ceil(x1)) + 1 - box.x;
    box.height = static_cast<int32_t>(std::ceil(y1)) + 1 - box.y;
    return box;
}

// The key and box of each kind drawn through an element image; false when
// the element draws nothing (a missing picture, reported).

bool needle_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key, PixBox& box,
                const ElementShown* before = nullptr)
{
    const ElementHeader& e = *rec.element;
    const PictureSurface* s = picture(renderer, gauge, e.image);
    if (s == nullptr) return false;
    NeedleKey k;
    k.picture = s->data;
    k.image = e.image;
    k.width = s->width;
    k.height = s->height;
    k.x = e.position.x;
    k.y = e.position.y;
    k.offset_x = e.offset.x;
    k.offset_y = e.offset.y;
    k.degrees = needle_degrees(rec);
    // A needle where it was needs no turning of its corners again.
    const auto* was = before != nullptr ? std::get_if<NeedleKey>(&before->key) : nullptr;
    box = was != nullptr && *was == k ? before->box : needle_box(e, *s, k.degrees);
    key = k;
    return true;
}

bool moving_image_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key,
                      PixBox& box)
{
    const auto& m = *reinterpret_cast<const MovingImage*>(rec.element);
    const ElementHeader& e = m.header;
    const PictureSurface* strip = picture(renderer, gauge, e.image);
    const PictureSurface* window = picture(renderer, gauge, e.image + 3);
    if (strip == nullptr || window == nullptr) return false;
    MovingImageKey k;
    k.strip = strip->data;
    k.window = window->data;
    k.image = e.image;
    k.x = e.position.x;
    k.y = e.position.y;
    k.strip_x = finite_or_zero(rec.x - (std::isfinite(m.x_min) ? m.x_min : 0.0));
    k.strip_y = finite_or_zero(rec.y - (std::isfinite(m.y_min) ? m.y_min : 0.0));
    box = window_box(e, *window);
    key = k;
    return true;
}

bool sprite_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key, PixBox& box)
{
    const auto& sp = *reinterpret_cast<const Sprite*>(rec.element);
    const ElementHeader& e = sp.header;
    if (!usable_texture_scale(renderer, gauge, rec)) return false;
    const PictureSurface* texture = picture(renderer, gauge, e.image);
    const PictureSurface* window = picture(renderer, gauge, e.image + 3);
    if (texture == nullptr || window == nullptr) return false;
    SpriteKey k;
    k.texture = texture->data;
    k.window = window->data;
    k.image = e.image;
    k.x = e.position.x;
    k.y = e.position.y;
    k.offset_x = e.offset.x;
    k.offset_y = e.offset.y;
    k.shift_x = finite_or_zero(rec.x);
    k.shift_y = finite_or_zero(rec.y);
    k.rotation = std::isfinite(rec.rotation) ? std::fmod(rec.rotation, 360.0) : 0.0;
    k.scale_x = sp.texture_scale[0];
    k.scale_y = sp.texture_scale[1];
    box = window_box(e, *window);
    key = k;
    return true;
}

bool string_key(const HostElement& rec, ElementKey& key, PixBox& box)
{
    const auto& t = *reinterpret_cast<const StringElement*>(rec.element);
    const ElementHeader& e = t.header;
    StringKey k;
    k.x = e.position.x;
    k.y = e.position.y;
    k.width = t.box.width;
    k.height = t.box.height;
    k.weight = t.font_weight;
    k.fore_colour = t.fore_colour;
    k.back_colour = t.back_colour;
    if (t.font != nullptr)
        for (size_t i = 0; i < STRING_FONT_MAX && t.font[i] != '\0'; ++i) k.face[i] = t.font[i];
    for (size_t i = 0; i < rec.text.size() && rec.text[i] != '\0'; ++i) k.text[i] = rec.text[i];
    box = {e.position.x, e.position.y, t.box.width, t.box.height};
    key = k;
    return t.box.width > 0 && t.box.height > 0;
}

// A picture drawn as it is with its top-left corner at (x, y): the box of
// the pixels it reaches, one more on each side when it lands between pixels.
bool picture_key(Renderer& renderer, const HostGauge& gauge, int32_t id, double x, double y, ElementKey& key,
                 PixBox& box)
{
    const PictureSurface* s = picture(renderer, gauge, id);
    if (s == nullptr) return false;
    PictureKey k;
    k.picture = s->data;
    k.width = s->width;
    k.height = s->height;
    k.x = x;
    k.y = y;
    const bool whole = x == std::floor(x) && y == std::floor(y);
    box.x = static_cast<int32_t>(std::floor(x)) - (whole ? 0 : 1);
    box.y = static_cast<int32_t>(std::floor(y)) - (whole ? 0 : 1);
    box.width = s->width + (whole ? 0 : 3);
    box.height = s->height + (whole ? 0 : 3);
    key = k;
    return true;
}

bool static_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key, PixBox& box)
{
    const ElementHeader& e = *rec.element;
    if (rec.depth == 0) {
        // A background that no longer fits its gauge draws nothing.
        const Picture* p = gauge.module != nullptr ? find_picture(*gauge.module, e.image) : nullptr;
        if (p != nullptr && (p->width != gauge.size.width || p->height != gauge.size.height)) return false;
    }
    return picture_key(renderer, gauge, e.image, e.position.x, e.position.y, key, box);
}

bool element_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementKey& key, PixBox& box)
{
    switch (rec.element->kind) {
    case ELEMENT_NEEDLE:       return needle_key(renderer, gauge, rec, key, box);
    case ELEMENT_MOVING_IMAGE: return moving_image_key(renderer, gauge, rec, key, box);
    case ELEMENT_SPRITE:       return sprite_key(renderer, gauge, rec, key, box);
    case ELEMENT_STRING:       return string_key(rec, key, box);
    default:                   return false;
    }
}

}  // namespace

void shown_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementShown& out,
               const ElementShown* before)
{
    out.key = std::monostate{};
    out.box = {0, 0, 0, 0};
    if (rec.hidden || rec.element == nullptr) return;
    const ElementHeader& e = *rec.element;
    bool drawn = false;
    switch (e.kind) {
    case ELEMENT_STATIC_IMAGE: drawn = static_key(renderer, gauge, rec, out.key, out.box); break;
    case ELEMENT_ICON:
        drawn = picture_key(renderer, gauge, rec.shown, e.position.x, e.position.y, out.key, out.box);
        break;
    case ELEMENT_SLIDER:
        drawn = picture_key(renderer, gauge, e.image, e.position.x + finite_or_zero(rec.x),
                            e.position.y + finite_or_zero(rec.y), out.key, out.box);
        break;
    case ELEMENT_NEEDLE:
        drawn = needle_key(renderer, gauge, rec, out.key, out.box, before);
        if (drawn) {
            const auto image = renderer.state->element_images.find(&rec);
            if (image != renderer.state->element_images.end()) image->second.used = renderer.state->frame;
        }
        break;
    case ELEMENT_MOVING_IMAGE:
    case ELEMENT_SPRITE:
    case ELEMENT_STRING:
        drawn = element_key(renderer, gauge, rec, out.key, out.box);
        if (drawn) {
            const auto image = renderer.state->element_images.find(&rec);
            if (image != renderer.state->element_images.end()) image->second.used = renderer.state->frame;
        }
        break;
    default: break;
    }
    if (!drawn || out.box.width <= 0 || out.box.height <= 0) {
        out.key = std::monostate{};
        out.box = {0, 0, 0, 0};
    }
}

namespace {

// Lets go of an image's surface, keeping its pixels.  The surface is
// finished first: nothing may draw from it once its pixels are reused.
void drop_surface(ElementImage& image)
{
    if (image.pattern != nullptr) cairo_pattern_destroy(image.pattern);
    if (image.surface != nullptr) {
        cairo_surface_finish(image.surface);
        cairo_surface_destroy(image.surface);
    }
    image.pattern = nullptr;
    image.surface = nullptr;
}

// Gives the image a surface of `width` x `height` over its kept pixels,
// taking room for at least `least` pixels when it has too little.  The
// pixels are not cleared.  False (and no surface) when it cannot be made.
bool size_surface(PageRoom* room, ElementImage& image, int32_t width, int32_t height, size_t least)
{
    if (image.surface != nullptr && cairo_image_surface_get_width(image.surface) == width &&
        cairo_image_surface_get_height(image.surface) == height)
        return true;
    drop_surface(image);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0) return false;
    const size_t pixels = static_cast<size_t>(stride / 4) * static_cast<size_t>(height);
    if (pixels > image.room_pixels) {
        const size_t n = std::max(pixels, least);
        image.room = take_block_of<uint32_t>(room, n);
        image.room_pixels = image.room != nullptr ? n : 0;
        if (image.room == nullptr) return false;
    }
    image.surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.room.get()),
                                                        CAIRO_FORMAT_ARGB32, width, height, stride);
    image.pattern = cairo_pattern_create_for_surface(image.surface);
    if (cairo_surface_status(image.surface) == CAIRO_STATUS_SUCCESS &&
        cairo_pattern_status(image.pattern) == CAIRO_STATUS_SUCCESS)
        return true;
    drop_surface(image);
    return false;
}

// The most pixels a needle's image can need at any direction: its
// picture turned about the pivot stays within the circle through the
// corner farthest from it (a few pixels of room round it for the box's
// rounding and the edge's antialiasing).
size_t needle_room(const NeedleKey& k)
{
    const double px = k.offset_x + 0.5, py = k.offset_y + 0.5;
    const double dx = std::max(std::fabs(px), std::fabs(k.width - px));
    const double dy = std::max(std::fabs(py), std::fabs(k.height - py));
    const double side = 2.0 * std::ceil(std::hypot(dx, dy)) + 8.0;
    if (!(side < kMaxImageSide)) return 0;
    const auto n = static_cast<size_t>(side);
    return n * n;
}

}  // namespace

void release(ElementImage& image)
{
    drop_surface(image);
    image.room.reset();
    image.room_pixels = 0;
}

ElementImage* element_image(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, DrawFn draw,
                            const ElementKey& key, const PixBox& box)
{
    if (box.width <= 0 || box.height <= 0 || box.width > kMaxImageSide || box.height > kMaxImageSide) return nullptr;
    ElementImage& image = renderer.state->element_images[&rec];
    image.used = renderer.state->frame;
    const bool same_box = image.box.x == box.x && image.box.y == box.y && image.box.width == box.width &&
                          image.box.height == box.height;
    if (image.surface == nullptr || !same_box || image.key != key) {
        const auto* needle = std::get_if<NeedleKey>(&key);
        if (!size_surface(renderer.state->picture_room, image, box.width, box.height, needle != nullptr ? needle_room(*needle) : 0)) {
            image.key = std::monostate{};
            return nullptr;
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
            image.key = std::monostate{};   // draw it afresh next time
            return nullptr;
        }
    }
    return &image;
}

// Draws an element through its element image: drawn afresh into the
// image when its key or box has changed, then copied onto the output.
void draw_cached(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, DrawFn draw,
                 const OwnTarget* own)
{
    if (!renderer.cache_elements) {
        if (own != nullptr) cairo_surface_mark_dirty(own->surface);
        draw(renderer, gauge, cr, rec);
        if (own != nullptr) cairo_surface_flush(own->surface);
        return;
    }
    ElementKey key;
    PixBox box = {0, 0, 0, 0};
    if (!element_key(renderer, gauge, rec, key, box)) return;
    ElementImage* image = element_image(renderer, gauge, rec, draw, key, box);
    if (image == nullptr) return;
    if (own != nullptr) {
        cairo_surface_flush(image->surface);
        composite_in_boxes(*own, reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image->surface)),
                           static_cast<size_t>(cairo_image_surface_get_stride(image->surface)) / 4, box.x, box.y,
                           box.width, box.height);
        return;
    }
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -box.x, -box.y);
    cairo_pattern_set_matrix(image->pattern, &m);
    cairo_pattern_set_filter(image->pattern, blit_filter(cr, box.x, box.y));
    cairo_set_source(cr, image->pattern);
    cairo_rectangle(cr, box.x, box.y, box.width, box.height);
    cairo_fill(cr);
}

// ---- what a changed element reaches

void add_reach(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementShown& shown, bool fresh,
               std::vector<PixBox>& damage)
{
    if (shown.box.width <= 0 || shown.box.height <= 0) return;
    if (fresh) {
        shown.turned = false;
        if (const auto* k = std::get_if<NeedleKey>(&shown.key)) {
            const PictureSurface* s = picture(renderer, gauge, rec.element->image);
            if (s != nullptr && s->data == k->picture) {
                // The visible part, and room for the bilinear step and the
                // edge's antialiasing round it.
                const PixBox seen = pixels_of(*s).seen;
                cairo_matrix_t m;
                needle_matrix(*rec.element, k->degrees, &m);
                const double corners[4][2] = {{seen.x - 1.5, seen.y - 1.5},
                                              {seen.x + seen.width + 1.5, seen.y - 1.5},
                                              {seen.x + seen.width + 1.5, seen.y + seen.height + 1.5},
                                              {seen.x - 1.5, seen.y + seen.height + 1.5}};
                for (int c = 0; c < 4; ++c) {
                    double x = corners[c][0], y = corners[c][1];
                    cairo_matrix_transform_point(&m, &x, &y);
                    shown.outline[static_cast<size_t>(2 * c)] = static_cast<float>(x);
                    shown.outline[static_cast<size_t>(2 * c + 1)] = static_cast<float>(y);
                }
                shown.turned = seen.width > 0 && seen.height > 0;
                if (!shown.turned) return;   // a needle that shows nothing changes nothing
            }
        }
    }
    if (!shown.turned) {
        damage.push_back(shown.box);
        return;
    }
    // The outline is convex: within each band of rows it spans from the
    // least to the greatest x of its edges clipped to the band.
    const float* o = shown.outline.data();
    float top = o[1], bottom = o[1];
    for (int c = 1; c < 4; ++c) {
        top = std::min(top, o[2 * c + 1]);
        bottom = std::max(bottom, o[2 * c + 1]);
    }
    const PixBox& box = shown.box;
    const int32_t y_first = std::max(box.y, static_cast<int32_t>(std::floor(top)) - 1);
    const int32_t y_end = std::min(box.y + box.height, static_cast<int32_t>(std::ceil(bottom)) + 1);
    // Bands on the cells' rows (counted from the gauge's corner).
    for (int32_t y0 = y_first; y0 < y_end;) {
        const int32_t cell_end = (y0 >= 0 ? y0 / kCell + 1 : -((-y0 - 1) / kCell)) * kCell;
        const int32_t y1 = std::min(y_end, cell_end);
        const float lo = static_cast<float>(y0) - 0.5f, hi = static_cast<float>(y1) + 0.5f;
        float x_min = 1e30f, x_max = -1e30f;
        for (int c = 0; c < 4; ++c) {
            const float ax = o[2 * c], ay = o[2 * c + 1];
            const float bx = o[(2 * c + 2) % 8], by = o[(2 * c + 3) % 8];
            if (std::max(ay, by) < lo || std::min(ay, by) > hi) continue;
            const auto x_at = [&](float y) {
                y = std::clamp(y, std::min(ay, by), std::max(ay, by));
                return ay == by ? ax : ax + (bx - ax) * (y - ay) / (by - ay);
            };
            const float xa = ay == by ? ax : x_at(lo), xb = ay == by ? bx : x_at(hi);
            x_min = std::min({x_min, xa, xb});
            x_max = std::max({x_max, xa, xb});
        }
        if (x_min <= x_max) {
            const int32_t x0 = std::max(box.x, static_cast<int32_t>(std::floor(x_min)) - 1);
            const int32_t x1 = std::min(box.x + box.width, static_cast<int32_t>(std::ceil(x_max)) + 1);
            if (x0 < x1) damage.push_back({x0, y0, x1 - x0, y1 - y0});
        }
        y0 = y1;
    }
}

// ---- turning ahead

namespace {

void turn_band(RendererState& st, const TurnBand& band)
{
    const TurnAhead& t = st.turns[band.turn];
    uint32_t* first = t.pixels + static_cast<size_t>(band.y0) * t.stride;
    std::fill(first, first + static_cast<size_t>(band.y1 - band.y0) * t.stride, 0u);
    if (t.planned) turn_rows(t.plan, t.pixels, t.stride, band.y0, band.y1);
}

// A task of the turning round: one band turned, the first not yet taken
// of the bands of gauges this worker drew the frame before (and so is
// likely to draw again, see take_gauge), else the first not taken.  The
// image is then mostly in the cache of the processor that lays it onto
// its gauge's own-size picture.  There are as many tasks as bands handed
// over, so one is left for each task; when a task handed over later has
// taken it, a second look at the bands handed over by then finds one.
void take_turn_band(void* context, size_t /*task*/, int worker)
{
    RendererState& st = *static_cast<RendererState*>(context);
    for (;;) {
        const size_t handed = st.pool.handed.load(std::memory_order_acquire);
        const size_t k = take_own_first(
            handed, worker, [&](size_t b) -> std::atomic<bool>& { return st.turn_taken[b]; },
            [&](size_t b) { return st.turn_bands[b].drawer; });
        if (k < handed) {
            turn_band(st, st.turn_bands[k]);
            return;
        }
    }
}

}  // namespace

void finish_turns_ahead(Renderer& renderer)
{
    RendererState& st = *renderer.state;
    if (st.turning_open) close_pool_round(st.pool);
    else
        for (const TurnBand& band : st.turn_bands) turn_band(st, band);
    st.turning_open = false;
    for (TurnAhead& t : st.turns) {
        cairo_surface_mark_dirty(t.image->surface);
        t.image->box = t.box;
        t.image->key = t.key;
        t.image->used = st.frame;
    }
    st.turns.clear();
    st.turn_bands.clear();
    st.turn_pixels = 0;
}

void plan_turns_ahead(Renderer& renderer, const HostGauge& gauge, const GaugeShown& gs, int workers)
{
    if (!renderer.cache_elements) return;
    RendererState& st = *renderer.state;
    for (size_t i = 0; i < gauge.elements.size() && i < gs.elements.size(); ++i) {
        const HostElement& rec = *gauge.elements[i];
        const ElementShown& now = gs.elements[i];
        const bool needle = std::holds_alternative<NeedleKey>(now.key);
        if (!needle && !std::holds_alternative<SpriteKey>(now.key)) continue;
        const PixBox& box = now.box;
        if (box.width <= 0 || box.height <= 0 || box.width > kMaxImageSide || box.height > kMaxImageSide) continue;
        ElementImage& image = st.element_images[&rec];
        const bool same_box = image.box.x == box.x && image.box.y == box.y && image.box.width == box.width &&
                              image.box.height == box.height;
        if (image.surface != nullptr && same_box && image.key == now.key) continue;   // up to date

        // Where its picture lands on the image, as draw_needle and
        // draw_sprite turn it.
        const ElementHeader& e = *rec.element;
        cairo_matrix_t to_user, to_image, shift;
        cairo_matrix_init_translate(&shift, -box.x, -box.y);
        const PictureSurface* src = nullptr;
        const PictureSurface* window = nullptr;
        if (needle) {
            src = picture(renderer, gauge, e.image);
            needle_matrix(e, needle_degrees(rec), &to_user);
        } else {
            src = picture(renderer, gauge, e.image);
            window = picture(renderer, gauge, e.image + 3);
            sprite_matrix(rec, &to_user);
        }
        if (src == nullptr || (!needle && window == nullptr)) continue;   // drawn (as nothing) the usual way
        cairo_matrix_multiply(&to_image, &to_user, &shift);
        // Bands of about kBandPixels pixels of the image each.
        constexpr int32_t kBandPixels = 4096;
        const int32_t rows = std::max<int32_t>(4, kBandPixels / box.width);
        const size_t bands = static_cast<size_t>((box.height + rows - 1) / rows);
        // What the pool's threads are turning may not move: with no room
        // left for this image, they finish first.
        if (st.turning_open &&
            (st.turns.size() >= std::min(st.turns.capacity(), st.turns_room) ||
             st.turn_bands.size() + bands > std::min(st.turn_bands.capacity(), st.turn_taken_room)))
            finish_turns_ahead(renderer);
        if (st.turn_bands.size() + bands > st.turn_taken_room) {   // the round is not open
            st.turn_taken_room = std::max(st.turn_bands.size() + bands, st.turn_bands.capacity());
            st.turn_taken = std::make_unique<std::atomic<bool>[]>(st.turn_taken_room);
        }

        if (!size_surface(renderer.state->picture_room, image, box.width, box.height, needle ? needle_room(std::get<NeedleKey>(now.key)) : 0)) {
            image.key = std::monostate{};
            continue;
        }
        cairo_surface_flush(image.surface);
        TurnAhead& t = st.turns.emplace_back();
        t.image = &image;
        t.key = now.key;
        t.box = box;
        t.pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image.surface));
        t.stride = static_cast<size_t>(cairo_image_surface_get_stride(image.surface)) / 4;
        if (needle) {
            t.planned = plan_turn(t.plan, pixels_of(*src), to_image, TurnedAs::needle, 0, 0, box.width, box.height,
                                  nullptr, 0, 0);
        } else {
            const PixelsView mask = pixels_of(*window);
            t.planned = plan_turn(t.plan, pixels_of(*src), to_image, TurnedAs::texture, 0, 0, box.width,
                                  box.height, &mask, e.position.x - box.x, e.position.y - box.y);
        }
        for (int32_t y = 0; y < box.height; y += rows) {
            st.turn_taken[st.turn_bands.size()].store(false, std::memory_order_relaxed);
            st.turn_bands.push_back(
                {static_cast<uint32_t>(st.turns.size() - 1), y, std::min(box.height, y + rows), gs.drawer});
        }
        st.turn_pixels += int64_t{box.width} * box.height;
        if (!st.turning_open && workers > 1 && st.turn_pixels >= kPoolPays) {
            open_pool_round(st.pool, workers, take_turn_band, &st);
            st.turning_open = true;
        }
        if (st.turning_open) hand_to_pool(st.pool, st.turn_bands.size());
    }
}

namespace {

// Lets go of the entries of `images` last drawn more than 255 frames ago.
template <class Images>
void let_go_unused(Images& images, uint64_t frame)
{
    for (auto it = images.begin(); it != images.end();) {
        if (frame - it->second.used > 0xFF) {
            release(it->second);
            it = images.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// Element images of elements not drawn for a while (removed gauges), and
// the surfaces of pictures not drawn for a while (those of modules
// unloaded, whose pixels are gone), are let go now and then, so that a
// renderer kept for a long run keeps only what it still draws.
void prune_element_images(Renderer& renderer)
{
    if ((++renderer.state->frame & 0xFF) != 0) return;
    let_go_unused(renderer.state->element_images, renderer.state->frame);
    let_go_unused(renderer.state->pictures, renderer.state->frame);
}

}  // namespace panel
