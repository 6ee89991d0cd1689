// gauge_scaler.cpp - gauges shown on the panel at another size than their
// own: drawn at their own size, compared with the frame before tile by
// tile, and only what changed filtered again into the scaled picture.
#include "tests/render/reference/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace panel::reference {

namespace {

// Rows of tiles the own-size pictures of a scaled gauge are compared in,
// and the least width of a tile, in pixels: small enough that a turning
// needle dirties little around it, large enough that the parts filtered
// again are few.  A row of tiles is at most 64 tiles wide.
constexpr int kTile = 32;
constexpr int kTilesPerRow = 64;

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

// A premultiplied channel sum back to a byte.
inline uint32_t to_byte(float v)
{
    return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
}

// Filters the own-size picture `own` into the part of the scaled picture
// that the own-size pixels (x, y, w, h) reach: across each own-size row it
// needs, then down.  Every scaled pixel is worked out the same way whatever
// part is filtered, so filtering a part gives what filtering the whole does.
void refilter(Renderer& renderer, ScaledGauge& sg, int own, int x, int y, int w, int h)
{
    const double sx = static_cast<double>(sg.panel_width) / sg.width;
    const double sy = static_cast<double>(sg.panel_height) / sg.height;
    // A scaled pixel reads the own-size pixels under it when shrunk, and the
    // two nearest (`s` scaled pixels apart) when enlarged; one more for
    // rounding.
    const int mx = 1 + static_cast<int>(std::ceil(std::max(sx, 1.0)));
    const int my = 1 + static_cast<int>(std::ceil(std::max(sy, 1.0)));
    const int x0 = std::max(0, static_cast<int>(std::floor(x * sx)) - mx);
    const int y0 = std::max(0, static_cast<int>(std::floor(y * sy)) - my);
    const int x1 = std::min(sg.panel_width, static_cast<int>(std::ceil((x + w) * sx)) + mx);
    const int y1 = std::min(sg.panel_height, static_cast<int>(std::ceil((y + h) * sy)) + my);
    if (x0 >= x1 || y0 >= y1) return;

    const auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sg.own[own]));
    const size_t src_stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.own[own])) / 4;
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(sg.scaled));
    const size_t dst_stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.scaled)) / 4;
    const size_t width = static_cast<size_t>(x1 - x0);
    const int cx = sg.columns.count, cy = sg.rows.count;

    // Across: each own-size row the scaled rows read, filtered to the
    // scaled columns, as four channel sums a pixel.
    const int r0 = sg.rows.first[static_cast<size_t>(y0)];
    const int r1 = sg.rows.first[static_cast<size_t>(y1 - 1)] + cy;
    float* across = renderer.state->filter_rows.data();
    for (int r = r0; r < r1; ++r) {
        const uint32_t* row = src + static_cast<size_t>(r) * src_stride;
        float* out = across + static_cast<size_t>(r - r0) * width * 4;
        for (int i = x0; i < x1; ++i, out += 4) {
            const uint32_t* p = row + sg.columns.first[static_cast<size_t>(i)];
            const float* wt = sg.columns.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(cx);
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
    cairo_surface_flush(sg.scaled);
    for (int j = y0; j < y1; ++j) {
        const float* wt = sg.rows.weight.data() + static_cast<size_t>(j) * static_cast<size_t>(cy);
        const float* in = across + static_cast<size_t>(sg.rows.first[static_cast<size_t>(j)] - r0) * width * 4;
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
    cairo_surface_mark_dirty_rectangle(sg.scaled, x0, y0, x1 - x0, y1 - y0);
}

// Compares the own-size picture just drawn with the one before and filters
// again what the changed tiles reach: rows that differ are found whole,
// the tiles of a row of tiles they touch marked, and each run of marked
// neighbouring tiles filtered.
void refilter_changes(Renderer& renderer, ScaledGauge& sg, int now)
{
    const unsigned char* pa = cairo_image_surface_get_data(sg.own[now]);
    const unsigned char* pb = cairo_image_surface_get_data(sg.own[1 - now]);
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.own[now]));
    const size_t row_bytes = static_cast<size_t>(sg.width) * 4;
    const int tile = std::max(kTile, (sg.width + kTilesPerRow - 1) / kTilesPerRow);
    const int tiles = (sg.width + tile - 1) / tile;
    for (int y = 0; y < sg.height; y += kTile) {
        const int rows = std::min(kTile, sg.height - y);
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
            refilter(renderer, sg, now, first * tile, y, std::min(t * tile, sg.width) - first * tile, rows);
        }
    }
}

}  // namespace

void release(ScaledGauge& sg)
{
    for (int i = 0; i < 2; ++i) {
        if (sg.own_cr[i] != nullptr) cairo_destroy(sg.own_cr[i]);
        if (sg.own[i] != nullptr) cairo_surface_destroy(sg.own[i]);
    }
    if (sg.scaled_pattern != nullptr) cairo_pattern_destroy(sg.scaled_pattern);
    if (sg.scaled != nullptr) cairo_surface_destroy(sg.scaled);
    sg = {};
}

// The scaled picture of a gauge drawn at `width` x `height` on the panel,
// made (or made afresh) when the gauge or its place changed size.  Null
// when it cannot be made; the gauge is then drawn straight onto the panel.
ScaledGauge* scaled_gauge(Renderer& renderer, const HostGauge& gauge, int width, int height)
{
    if (gauge.size.width > kMaxImageSide || gauge.size.height > kMaxImageSide || width > kMaxImageSide ||
        height > kMaxImageSide)
        return nullptr;
    ScaledGauge& sg = renderer.state->scaled_gauges[&gauge];
    sg.used = renderer.state->frame;
    const bool fits = sg.scaled != nullptr && sg.width == gauge.size.width && sg.height == gauge.size.height &&
                      sg.panel_width == width && sg.panel_height == height && usable(sg.own[0]) &&
                      usable(sg.own[1]) && usable(sg.scaled) && cairo_status(sg.own_cr[0]) == CAIRO_STATUS_SUCCESS &&
                      cairo_status(sg.own_cr[1]) == CAIRO_STATUS_SUCCESS &&
                      cairo_pattern_status(sg.scaled_pattern) == CAIRO_STATUS_SUCCESS;
    if (fits) return &sg;
    release(sg);
    sg.used = renderer.state->frame;
    sg.width = gauge.size.width;
    sg.height = gauge.size.height;
    sg.panel_width = width;
    sg.panel_height = height;
    bool made = true;
    for (int i = 0; i < 2; ++i) {
        sg.own[i] = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sg.width, sg.height);
        sg.own_cr[i] = cairo_create(sg.own[i]);
        made = made && usable(sg.own[i]) && cairo_status(sg.own_cr[i]) == CAIRO_STATUS_SUCCESS;
    }
    sg.scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    sg.scaled_pattern = cairo_pattern_create_for_surface(sg.scaled);
    made = made && usable(sg.scaled) && cairo_pattern_status(sg.scaled_pattern) == CAIRO_STATUS_SUCCESS;
    if (!made) {
        release(sg);
        return nullptr;
    }
    make_taps(sg.columns, sg.width, width);
    make_taps(sg.rows, sg.height, height);
    const size_t need = static_cast<size_t>(sg.height) * static_cast<size_t>(width) * 4;
    if (renderer.state->filter_rows.size() < need) renderer.state->filter_rows.resize(need);
    return &sg;
}

// Draws a gauge through its scaled picture: drawn at its own size,
// what changed filtered into the scaled picture, which is copied onto `cr`
// (the panel, identity transform) at the gauge's place.
void draw_scaled(Renderer& renderer, const HostGauge& gauge, ScaledGauge& sg, cairo_t* cr)
{
    const int now = sg.filled ? 1 - sg.shown : 0;
    cairo_t* own = sg.own_cr[now];
    cairo_identity_matrix(own);
    cairo_reset_clip(own);
    cairo_new_path(own);
    cairo_set_operator(own, CAIRO_OPERATOR_CLEAR);
    cairo_paint(own);
    draw_gauge(renderer, gauge, own);
    cairo_surface_flush(sg.own[now]);
    if (sg.filled) {
        refilter_changes(renderer, sg, now);
    } else {
        refilter(renderer, sg, now, 0, 0, sg.width, sg.height);
    }
    sg.shown = now;
    // A frame that cairo could not draw whole is filtered whole next time.
    sg.filled = cairo_status(own) == CAIRO_STATUS_SUCCESS;

    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, -gauge.panel_position.x, -gauge.panel_position.y);
    cairo_pattern_set_matrix(sg.scaled_pattern, &m);
    cairo_pattern_set_filter(sg.scaled_pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, sg.scaled_pattern);
    cairo_rectangle(cr, gauge.panel_position.x, gauge.panel_position.y, sg.panel_width, sg.panel_height);
    cairo_fill(cr);
}

// Scaled pictures of gauges not drawn scaled for a while (removed gauges, or
// placed at their own size now) are let go now and then; called before the
// frame count moves on.
void prune_scaled_gauges(Renderer& renderer)
{
    if (((renderer.state->frame + 1) & 0xFF) != 0) return;
    for (auto it = renderer.state->scaled_gauges.begin(); it != renderer.state->scaled_gauges.end();) {
        if (renderer.state->frame - it->second.used > 0xFF) {
            release(it->second);
            it = renderer.state->scaled_gauges.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace panel::reference
