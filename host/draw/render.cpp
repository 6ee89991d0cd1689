// render.cpp - the renderer's calls (see render.h): a frame onto a canvas,
// drawn where it changed.  Canvases as PNG are png_file.cpp's.
#include "host/draw/render_state.h"

#include "host/core/host.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace panel {

namespace {

// A cairo context over the canvas, reused while the canvas keeps its
// pixels and size.
cairo_t* context_for(Renderer& renderer, Canvas& out)
{
    if (renderer.state->target_cr != nullptr && renderer.state->target_data == out.argb.data() &&
        renderer.state->target_width == out.width && renderer.state->target_height == out.height &&
        cairo_status(renderer.state->target_cr) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_mark_dirty(renderer.state->target);
        cairo_reset_clip(renderer.state->target_cr);
        cairo_identity_matrix(renderer.state->target_cr);
        cairo_new_path(renderer.state->target_cr);
        return renderer.state->target_cr;
    }
    if (renderer.state->target_cr != nullptr) cairo_destroy(renderer.state->target_cr);
    if (renderer.state->target != nullptr) cairo_surface_destroy(renderer.state->target);
    renderer.state->target = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(out.argb.data()),
                                                          CAIRO_FORMAT_ARGB32, out.width, out.height,
                                                          out.width * 4);
    renderer.state->target_cr = cairo_create(renderer.state->target);
    renderer.state->target_data = out.argb.data();
    renderer.state->target_width = out.width;
    renderer.state->target_height = out.height;
    return renderer.state->target_cr;
}

// Ends a frame: the pixels are written back to the canvas, and a context
// that cairo has put in an error state is dropped (reported once).
void finish(Renderer& renderer, const char* what)
{
    cairo_surface_flush(renderer.state->target);
    const cairo_status_t status = cairo_status(renderer.state->target_cr);
    if (status == CAIRO_STATUS_SUCCESS) return;
    report_once(renderer, std::string("render: ") + what + ": " + cairo_status_to_string(status));
    cairo_destroy(renderer.state->target_cr);
    renderer.state->target_cr = nullptr;
    cairo_surface_destroy(renderer.state->target);
    renderer.state->target = nullptr;
    renderer.state->target_data = nullptr;
}

void resize(Canvas& out, int width, int height, uint32_t fill)
{
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    out.argb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), fill);
}

// Sizes the canvas for a frame drawn whole, which paints the background
// over every pixel first: what the canvas held is not filled again.
void resize_for_whole(Canvas& out, int width, int height)
{
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    out.argb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
}

// ---- boxes of damage

// Room kept for boxes of damage, so that frames do not allocate: the
// panel's (as cells, see to_cells), room for any panel seen.
constexpr size_t kPanelDamageRoom = 4096;
// The panel's cells are smaller than a gauge's: a box there is only
// filled and composited, not drawn through cairo.
constexpr int32_t kPanelCell = 8;

bool empty(const PixBox& b) { return b.width <= 0 || b.height <= 0; }

bool same_box(const PixBox& a, const PixBox& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool meets(const PixBox& a, const PixBox& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

PixBox unite(const PixBox& a, const PixBox& b)
{
    const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

PixBox intersect(const PixBox& a, const PixBox& b)
{
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return x0 < x1 && y0 < y1 ? PixBox{x0, y0, x1 - x0, y1 - y0} : PixBox{0, 0, 0, 0};
}

}  // namespace

void to_cells(std::vector<PixBox>& boxes, const PixBox& area, CellRoom& room, int32_t cell)
{
    if (boxes.empty()) return;
    const int32_t cols = (area.width + cell - 1) / cell, rows = (area.height + cell - 1) / cell;
    room.marked.assign(static_cast<size_t>(cols) * static_cast<size_t>(rows), 0);
    bool any = false;
    for (const PixBox& box : boxes) {
        const PixBox b = intersect(box, area);
        if (empty(b)) continue;
        any = true;
        const int32_t c0 = (b.x - area.x) / cell, c1 = (b.x + b.width - 1 - area.x) / cell + 1;
        const int32_t r0 = (b.y - area.y) / cell, r1 = (b.y + b.height - 1 - area.y) / cell + 1;
        for (int32_t r = r0; r < r1; ++r)
            std::fill_n(room.marked.begin() + static_cast<ptrdiff_t>(r) * cols + c0, c1 - c0, uint8_t{1});
    }
    boxes.clear();
    if (!any) return;
    room.above.clear();
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = room.marked.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
        room.here.clear();
        for (int32_t c = 0; c < cols;) {
            if (row[c] == 0) {
                ++c;
                continue;
            }
            const int32_t c0 = c;
            while (c < cols && row[c] != 0) ++c;
            const PixBox run = {area.x + c0 * cell, area.y + r * cell, (c - c0) * cell, cell};
            // The run below one of the same extent on the row of cells above
            // lengthens it.
            size_t taken = boxes.size();
            for (uint32_t k : room.above)
                if (boxes[k].x == run.x && boxes[k].width == run.width) taken = k;
            if (taken < boxes.size()) boxes[taken].height += cell;
            else
                boxes.push_back(run);
            room.here.push_back(static_cast<uint32_t>(taken));
        }
        std::swap(room.above, room.here);
    }
    for (PixBox& b : boxes) b = intersect(b, area);
}

void make_disjoint(std::vector<PixBox>& boxes, DisjointRoom& room)
{
    if (boxes.size() < 2) return;
    room.edges.clear();
    for (const PixBox& b : boxes) {
        room.edges.push_back(b.y);
        room.edges.push_back(b.y + b.height);
    }
    std::sort(room.edges.begin(), room.edges.end());
    room.edges.erase(std::unique(room.edges.begin(), room.edges.end()), room.edges.end());
    room.out.clear();
    room.above.clear();
    for (size_t k = 0; k + 1 < room.edges.size(); ++k) {
        const int32_t y0 = room.edges[k], y1 = room.edges[k + 1];
        // The spans of the boxes that cover this strip, merged where they
        // overlap or touch.
        room.spans.clear();
        for (const PixBox& b : boxes)
            if (b.y <= y0 && b.y + b.height >= y1) room.spans.push_back({b.x, b.x + b.width});
        std::sort(room.spans.begin(), room.spans.end());
        room.here.clear();
        for (size_t i = 0; i < room.spans.size();) {
            int32_t x0 = room.spans[i].first, x1 = room.spans[i].second;
            for (++i; i < room.spans.size() && room.spans[i].first <= x1; ++i) x1 = std::max(x1, room.spans[i].second);
            // A span of the same extent as one on the strip above lengthens it.
            size_t taken = room.out.size();
            for (uint32_t a : room.above)
                if (room.out[a].x == x0 && room.out[a].width == x1 - x0 && room.out[a].y + room.out[a].height == y0)
                    taken = a;
            if (taken < room.out.size()) room.out[taken].height += y1 - y0;
            else
                room.out.push_back({x0, y0, x1 - x0, y1 - y0});
            room.here.push_back(static_cast<uint32_t>(taken));
        }
        std::swap(room.above, room.here);
    }
    boxes.swap(room.out);
}

namespace {

// Background pixels of a gauge drawn straight onto the panel at `place`
// (scaled by cairo when its scaled picture could not be made) to the panel
// pixels they reach.
PixBox to_panel(const HostGauge& gauge, const PixBox& place, const PixBox& b)
{
    if (place.width == gauge.size.width && place.height == gauge.size.height)
        return intersect(PixBox{b.x + place.x, b.y + place.y, b.width, b.height}, place);
    const double sx = static_cast<double>(place.width) / gauge.size.width;
    const double sy = static_cast<double>(place.height) / gauge.size.height;
    const auto x0 = static_cast<int32_t>(std::floor(b.x * sx)) - 1;
    const auto y0 = static_cast<int32_t>(std::floor(b.y * sy)) - 1;
    const auto x1 = static_cast<int32_t>(std::ceil((b.x + b.width) * sx)) + 1;
    const auto y1 = static_cast<int32_t>(std::ceil((b.y + b.height) * sy)) + 1;
    return intersect(PixBox{place.x + x0, place.y + y0, x1 - x0, y1 - y0}, place);
}

// Whether the placed gauges are those of the frame before, in its order.
bool same_gauges(const RendererState& st, const Host& host)
{
    if (st.shown_order.size() != host.gauges.size()) return false;
    for (size_t i = 0; i < host.gauges.size(); ++i)
        if (st.shown_order[i] != host.gauges[i].get()) return false;
    return true;
}

// Keeps the placed gauges as this frame's, and lets go of what gauges no
// longer placed showed.
void take_gauges(RendererState& st, const Host& host)
{
    st.shown_order.clear();
    for (const auto& g : host.gauges) st.shown_order.push_back(g.get());
    for (auto it = st.shown.begin(); it != st.shown.end();) {
        if (std::find(st.shown_order.begin(), st.shown_order.end(), it->first) == st.shown_order.end())
            it = st.shown.erase(it);
        else
            ++it;
    }
    st.shown_now.assign(st.shown_order.size(), nullptr);
}

// Finds what changed in one gauge since the frame before: its place, its
// plotting, each element's key and box.  The boxes an element covered and
// covers now go to the gauge's damage; a gauge that appears, goes, moves or
// changes its tree is drawn whole, and its old and new places go to the
// panel's damage.
void find_changes(Renderer& renderer, const HostGauge& gauge, GaugeShown& gs, bool whole,
                  std::vector<PixBox>& panel_damage, CellRoom& cells, std::vector<PixBox>& scratch)
{
    gs.damage.clear();
    cells.marked.reserve(static_cast<size_t>((std::max(gauge.size.width, 0) + kCell - 1) / kCell) *
                         static_cast<size_t>((std::max(gauge.size.height, 0) + kCell - 1) / kCell));
    gs.whole = whole;
    gs.scaled = nullptr;
    const bool has_size = gauge.size.width > 0 && gauge.size.height > 0;
    if (gauge.plotted && !has_size) report(renderer, gauge, "has no background picture; not drawn");
    const bool drawn = gauge.plotted && has_size;
    PixBox place = {0, 0, 0, 0};
    if (drawn) {
        place = {gauge.panel_position.x, gauge.panel_position.y,
                 gauge.panel_size.width > 0 ? gauge.panel_size.width : gauge.size.width,
                 gauge.panel_size.height > 0 ? gauge.panel_size.height : gauge.size.height};
    }
    if (gs.plotted != drawn || !same_box(gs.place, place) || gs.size.width != gauge.size.width ||
        gs.size.height != gauge.size.height || gs.elements.size() != gauge.elements.size()) {
        gs.whole = true;
        if (gs.plotted) panel_damage.push_back(gs.place);
        panel_damage.push_back(place);
    }
    gs.plotted = drawn;
    gs.place = place;
    gs.size = gauge.size;
    if (gs.elements.size() != gauge.elements.size()) gs.elements.resize(gauge.elements.size());
    if (!drawn) return;
    ElementShown now;
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        ElementShown& before = gs.elements[i];
        shown_key(renderer, gauge, *gauge.elements[i], now, &before);
        if (now.key == before.key && same_box(now.box, before.box)) continue;
        // Where it was and where it is now: a needle only over its
        // outline, not over the box it turns in.
        if (!gs.whole) add_reach(renderer, gauge, *gauge.elements[i], before, false, gs.damage);
        before = now;
        add_reach(renderer, gauge, *gauge.elements[i], before, true, gs.whole ? scratch : gs.damage);
    }
    scratch.clear();
    // By cells, so that a needle's outline and another's do not grow into
    // the box round both.
    if (!gs.damage.empty()) to_cells(gs.damage, {0, 0, gauge.size.width, gauge.size.height}, cells, kCell);
}

// Fills the panel's damage with its background colour, straight into the
// canvas's pixels.
void fill_background(Canvas& out, const std::vector<PixBox>& damage, uint32_t colour)
{
    for (const PixBox& d : damage)
        for (int32_t y = d.y; y < d.y + d.height; ++y) {
            uint32_t* row = out.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
            std::fill(row + d.x, row + d.x + d.width, colour);
        }
}


// Whether the panel's lettering is what the frame before drew.
bool same_labels(const std::vector<PanelView::Label>& a, const std::vector<PanelView::Label>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || a[i].x != b[i].x || a[i].y != b[i].y || a[i].size != b[i].size ||
            a[i].colour != b[i].colour)
            return false;
    return true;
}

// ---- scaled gauges, side by side

struct ScaleRound {
    Renderer*   renderer;
    const Host* host;
    bool        draw;   // the tasks take gauges to draw; else they only filter what is left
};

// Scaled pixels a band of a gauge's filtering holds, at most.
constexpr int32_t kFilterBandPixels = 4096;

// Filters the bands of `w` that no thread has taken yet; whether it took any.
bool filter_bands_of(RendererState& st, ScaleWork& w, int worker)
{
    ScaledGauge& sg = *st.shown_now[w.gauge]->scaled;
    FilterRoom& room = st.filter_rows[static_cast<size_t>(worker)];
    bool took = false;
    for (size_t k = w.next.fetch_add(1, std::memory_order_relaxed); k < w.bands.size();
         k = w.next.fetch_add(1, std::memory_order_relaxed)) {
        filter_scaled(sg, w.bands[k], room);
        took = true;
    }
    return took;
}

// Draws a gauge's own-size picture again where it changed and shares out
// the parts of its scaled picture this reaches in bands of rows (the
// attitude ball or the compass card alone is a fair part of a moving
// frame's filtering); filters them too when `filter`.
void draw_scaled(const ScaleRound& round, ScaleWork& w, int worker, bool filter)
{
    RendererState& st = *round.renderer->state;
    GaugeShown& gs = *st.shown_now[w.gauge];
    FilterRoom& room = st.filter_rows[static_cast<size_t>(worker)];
    gs.scaled_damage.clear();
    w.bands.clear();
    if (round.renderer->panel_size) {
        update_layers(*round.renderer, *round.host->gauges[w.gauge], *gs.scaled, gs, room);
    } else {
        update_scaled(*round.renderer, *round.host->gauges[w.gauge], *gs.scaled, gs.damage, gs.whole,
                      gs.scaled_damage, room);
        if (!gs.scaled_damage.empty()) cairo_surface_flush(gs.scaled->scaled);
        for (const PixBox& part : gs.scaled_damage) {
            const int32_t rows = std::max<int32_t>(1, kFilterBandPixels / std::max(part.width, 1));
            for (int32_t y = part.y; y < part.y + part.height; y += rows)
                w.bands.push_back({part.x, y, part.width, std::min(rows, part.y + part.height - y)});
        }
    }
    w.drawn.store(true, std::memory_order_release);
    if (filter) filter_bands_of(st, w, worker);
}

// The next gauge for `worker` to draw (see take_own_first), the most
// own-size pixels first; null when every gauge is taken.  Taken by
// whichever thread came first, each thread mostly read own-size and scaled
// pictures others had written the frame before, and the round's work came
// to about a fifth more than on one thread.  A thread whose own gauges are
// all taken takes the others', which then become its own, so the gauges
// stay shared out by their size.
ScaleWork* take_gauge(RendererState& st, int worker)
{
    const size_t n = st.to_scale.size();
    const size_t t = take_own_first(
        n, worker, [&](size_t k) -> std::atomic<bool>& { return st.scale_work[k].taken; },
        [&](size_t k) { return st.shown_now[st.scale_work[k].gauge]->drawer; });
    return t < n ? &st.scale_work[t] : nullptr;
}

// A task of the scaling round, one a worker: gauges to draw (each then
// its bands to filter) while any is left, then the bands still left of
// any gauge as its drawing ends.
void scale_task(void* context, size_t /*task*/, int worker)
{
    const auto& round = *static_cast<const ScaleRound*>(context);
    RendererState& st = *round.renderer->state;
    if (round.draw)
        while (ScaleWork* w = take_gauge(st, worker)) {
            w->drawer = worker;
            draw_scaled(round, *w, worker, true);
        }
    for (unsigned spins = 1;; ++spins) {
        bool waiting = false, took = false;
        for (size_t t = 0; t < st.to_scale.size(); ++t) {
            ScaleWork& w = st.scale_work[t];
            if (!w.drawn.load(std::memory_order_acquire)) waiting = true;
            else took = filter_bands_of(st, w, worker) || took;
        }
        if (!waiting) return;
        // The gauges still being drawn are another thread's, a few tens
        // of microseconds at most; that thread may need this processor.
        if (!took && (spins & 15) == 0) std::this_thread::yield();
    }
}

// Whether the gauges to scale may be drawn side by side: each draws its own
// module's pictures (their cairo patterns are set as they are drawn, so two
// gauges of one module share them), and every element image they may draw
// through is made beforehand.
bool side_by_side(Renderer& renderer, const Host& host)
{
    RendererState& st = *renderer.state;
    if (st.to_scale.size() < 2) return false;
    for (size_t a = 0; a < st.to_scale.size(); ++a)
        for (size_t b = 0; b < a; ++b)
            if (host.gauges[st.to_scale[b]]->module == host.gauges[st.to_scale[a]]->module) return false;
    int64_t pixels = 0;
    for (const auto& [negated, i] : st.scale_order) pixels -= negated;
    if (pixels < kPoolPays) return false;
    if (renderer.cache_elements)
        for (size_t i : st.to_scale)
            for (const auto& rec : host.gauges[i]->elements) {
                if (rec->hidden || rec->element == nullptr) continue;
                const uint32_t kind = rec->element->kind;
                // Drawn at the panel's size, a slider between pixels is
                // filtered from an element image too.
                if (kind == ELEMENT_NEEDLE || kind == ELEMENT_STRING || kind == ELEMENT_MOVING_IMAGE ||
                    kind == ELEMENT_SPRITE || (renderer.panel_size && kind == ELEMENT_SLIDER))
                    st.element_images[rec].used = st.frame;
            }
    return true;
}

// The threads a round of the pool may use.
int pool_workers(Renderer& renderer)
{
    RendererState& st = *renderer.state;
    // The machine's processors are asked once (the library reads a file).
    if (st.processors == 0) st.processors = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return renderer.threads > 0 ? renderer.threads : st.processors;
}

// Brings this frame's scaled gauges up to date, side by side when it pays,
// and adds the panel pixels they changed to the panel's damage in
// placement order (so that the frame is the same however it was drawn).
// Each gauge is drawn and then filtered in one round: a thread that has
// drawn a gauge filters its bands at once, and the threads with no gauge
// left to draw share the bands of those drawn as they come, rather than
// all waiting for the last drawing before any filtering starts.
void bring_scaled_up_to_date(Renderer& renderer, const Host& host)
{
    RendererState& st = *renderer.state;
    const size_t n = st.to_scale.size();
    if (n > st.scale_work_room) {
        st.scale_work = std::make_unique<ScaleWork[]>(n);
        st.scale_work_room = n;
        for (size_t t = 0; t < n; ++t) st.scale_work[t].bands.reserve(kGaugeDamageRoom);
    }
    st.scale_order.clear();
    for (size_t i : st.to_scale) {
        const GaugeShown& gs = *st.shown_now[i];
        int64_t pixels = 0;
        if (gs.whole || !gs.scaled->filled) pixels = int64_t{gs.size.width} * gs.size.height;
        else
            for (const PixBox& d : gs.damage) pixels += int64_t{d.width} * d.height;
        st.scale_order.push_back({-pixels, i});
    }
    std::sort(st.scale_order.begin(), st.scale_order.end());
    for (size_t t = 0; t < n; ++t) {
        ScaleWork& w = st.scale_work[t];
        w.gauge = st.scale_order[t].second;
        w.next.store(0, std::memory_order_relaxed);
        w.drawn.store(false, std::memory_order_relaxed);
        w.taken.store(false, std::memory_order_relaxed);
        w.drawer = -1;
    }
    const bool pool = renderer.threads != 1;
    if (pool && side_by_side(renderer, host)) {
        ScaleRound round = {&renderer, &host, true};
        const int workers = pool_workers(renderer);
        run_in_pool(st.pool, workers, static_cast<size_t>(std::clamp(workers, 1, kDrawWorkers)), scale_task, &round);
        // Read by the next frame's round (not while this one ran).
        for (size_t t = 0; t < n; ++t) st.shown_now[st.scale_work[t].gauge]->drawer = st.scale_work[t].drawer;
    } else {
        // One after another here; the filtering shared out when it pays.
        ScaleRound round = {&renderer, &host, false};
        int64_t pixels = 0;
        for (size_t t = 0; t < n; ++t) {
            draw_scaled(round, st.scale_work[t], 0, !pool);
            for (const PixBox& b : st.scale_work[t].bands) pixels += int64_t{b.width} * b.height;
        }
        if (pool && pixels >= kPoolPays) {
            const int workers = pool_workers(renderer);
            run_in_pool(st.pool, workers, static_cast<size_t>(std::clamp(workers, 1, kDrawWorkers)), scale_task,
                        &round);
        } else {
            for (size_t t = 0; t < n; ++t) filter_bands_of(st, st.scale_work[t], 0);
        }
    }
    for (size_t i : st.to_scale) {
        const GaugeShown& gs = *st.shown_now[i];
        for (const PixBox& b : gs.scaled_damage) {
            cairo_surface_mark_dirty_rectangle(gs.scaled->scaled, b.x, b.y, b.width, b.height);
            st.panel_damage.push_back({b.x + gs.place.x, b.y + gs.place.y, b.width, b.height});
        }
    }
}

// The panel's own lettering, on its background: each label's ink centred
// on its point, in the sans face, bold.  With `boxes`, the panel pixels
// each label's ink may reach are kept there instead (nothing drawn).
void draw_labels(Renderer& renderer, const PanelView& view, cairo_t* cr, std::vector<PixBox>* boxes = nullptr)
{
    if (view.labels.empty()) return;
    const FontCache::Entry& font = font_face(renderer.state->fonts, "DejaVu Sans", 700);
    cairo_save(cr);
    cairo_set_font_face(cr, font.face);
    cairo_set_font_options(cr, renderer.state->font_options);
    for (const PanelView::Label& label : view.labels) {
        cairo_set_font_size(cr, label.size);
        cairo_text_extents_t te;
        cairo_text_extents(cr, label.text.c_str(), &te);
        if (boxes != nullptr) {
            // The ink, a pixel of antialiasing round it and one for rounding.
            const double x = label.x - te.width / 2.0, y = label.y - te.height / 2.0;
            const auto x0 = static_cast<int32_t>(std::floor(x)) - 2, y0 = static_cast<int32_t>(std::floor(y)) - 2;
            const auto x1 = static_cast<int32_t>(std::ceil(x + te.width)) + 2;
            const auto y1 = static_cast<int32_t>(std::ceil(y + te.height)) + 2;
            boxes->push_back({x0, y0, x1 - x0, y1 - y0});
            continue;
        }
        cairo_set_source_rgb(cr, ((label.colour >> 16) & 0xFF) / 255.0, ((label.colour >> 8) & 0xFF) / 255.0,
                             (label.colour & 0xFF) / 255.0);
        cairo_move_to(cr, label.x - (te.x_bearing + te.width / 2.0), label.y - (te.y_bearing + te.height / 2.0));
        cairo_show_text(cr, label.text.c_str());
        cairo_new_path(cr);
    }
    cairo_restore(cr);
}

// Composites the part `d` (panel pixels) of a gauge's scaled picture over
// the panel, straight on its pixels.
void composite_scaled(const GaugeShown& gs, const ScaledGauge& sg, const PixBox& d, Canvas& out)
{
    const PixBox part = intersect(d, gs.place);
    if (empty(part)) return;
    const auto* from = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sg.scaled));
    const size_t from_stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.scaled)) / 4;
    for (int32_t y = part.y; y < part.y + part.height; ++y)
        composite_over(out.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width) + part.x,
                       from + static_cast<size_t>(y - gs.place.y) * from_stride + (part.x - gs.place.x),
                       static_cast<size_t>(part.width));
}

// Panel pixels of damage a band of it holds, at most (a few rows).
constexpr int32_t kPanelBandPixels = 8192;

struct PanelRound {
    Renderer*   renderer;
    const Host* host;
    Canvas*     out;
    uint32_t    background;
};

// Draws one band of the panel's damage that only scaled gauges reach:
// the background, then each of them in placement order.
void draw_panel_band(const PanelRound& round, const PixBox& d)
{
    const Renderer& renderer = *round.renderer;
    const RendererState& st = *renderer.state;
    Canvas& out = *round.out;
    for (int32_t y = d.y; y < d.y + d.height; ++y) {
        uint32_t* row = out.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(out.width);
        std::fill(row + d.x, row + d.x + d.width, round.background);
    }
    for (size_t i = 0; i < round.host->gauges.size(); ++i) {
        const GaugeShown& gs = *st.shown_now[i];
        if (!gs.plotted || gs.scaled == nullptr || !meets(gs.place, d)) continue;
        if (renderer.panel_size)
            draw_at_panel_size(*round.host->gauges[i], *gs.scaled, gs, out.argb.data(), static_cast<size_t>(out.width),
                               intersect(d, gs.place));
        else
            composite_scaled(gs, *gs.scaled, d, out);
    }
}

// A task of the panel round: a band, those whose gauge this worker drew
// (and filtered) first.
void take_panel_band(void* context, size_t /*task*/, int worker)
{
    const auto& round = *static_cast<const PanelRound*>(context);
    RendererState& st = *round.renderer->state;
    const size_t n = st.panel_bands.size();
    const size_t k = take_own_first(
        n, worker, [&](size_t b) -> std::atomic<bool>& { return st.panel_taken[b]; },
        [&](size_t b) { return st.panel_band_drawer[b]; });
    if (k < n) draw_panel_band(round, st.panel_bands[k]);
}

}  // namespace

RendererState::RendererState()
{
    picture_room = make_page_room(kPictureRoom);   // null: all from the heap
    font_options = cairo_font_options_create();
    cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
}

RendererState::~RendererState()
{
    if (target_cr != nullptr) cairo_destroy(target_cr);
    if (target != nullptr) cairo_surface_destroy(target);
    for (auto& [p, s] : pictures) release(s);
    for (auto& [e, image] : element_images) release(image);
    for (auto& [gauge, scaled] : scaled_gauges) release(scaled);
    let_go_of_page_room(picture_room);
    cairo_font_options_destroy(font_options);
}

Renderer::Renderer() : state(std::make_unique<RendererState>()) {}

Renderer::~Renderer() = default;

void render_gauge(Renderer& renderer, const HostGauge& gauge, Canvas& out)
{
    // Drawn over the panel's own canvas, it is no longer the panel.
    if (out.argb.data() == renderer.state->panel_data) forget_canvas(renderer);
    resize(out, gauge.size.width, gauge.size.height, 0);
    if (out.argb.empty()) return;
    cairo_t* cr = context_for(renderer, out);
    draw_gauge(renderer, gauge, cr);
    finish(renderer, "drawing a gauge");
    prune_element_images(renderer);
}

void forget_canvas(Renderer& renderer) { renderer.state->panel_data = nullptr; }

void let_go_of_removed(Renderer& renderer, const Host& host)
{
    // The modules' pictures and the placed gauges and their elements, as
    // last swept: when they are the same, nothing has gone (so that a frame
    // allocates nothing for it).
    std::vector<const void*>& seen = renderer.state->swept;
    size_t n = 0;
    bool same = true;
    const auto note = [&](const void* p) {
        if (n < seen.size()) same = same && seen[n] == p;
        else {
            same = false;
            seen.push_back(p);
        }
        seen[n++] = p;
    };
    for (const auto& module : host.modules) {
        note(module->pictures.data());
        note(reinterpret_cast<const void*>(module->pictures.size()));
    }
    for (const auto& gauge : host.gauges) {
        note(gauge.get());
        for (const HostElement* rec : gauge->elements) note(rec);
    }
    same = same && n == seen.size();
    seen.resize(n);
    if (same) return;
    std::unordered_set<const void*> live;
    for (const auto& module : host.modules)
        for (const Picture& p : module->pictures) live.insert(&p);
    for (const auto& gauge : host.gauges) {
        live.insert(gauge.get());
        for (const auto& rec : gauge->elements) live.insert(rec);
    }
    auto sweep = [&live](auto& images) {
        for (auto it = images.begin(); it != images.end();) {
            if (live.count(it->first) == 0) {
                release(it->second);
                it = images.erase(it);
            } else {
                ++it;
            }
        }
    };
    sweep(renderer.state->pictures);
    sweep(renderer.state->element_images);
    sweep(renderer.state->scaled_gauges);
}

FrameChanges render_panel_changes(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out)
{
    // What was kept for a gauge removed since the last frame goes before
    // anything is drawn: a gauge placed anew may lie where it lay.
    RendererState& st = *renderer.state;
    // A frame that did not end (an exception on the way) may have left the
    // turning round open: it ends before anything it turns may go.
    if (st.turning_open || !st.turns.empty()) finish_turns_ahead(renderer);
    let_go_of_removed(renderer, host);
    FrameChanges result;
    const int width = std::max(view.width, 0), height = std::max(view.height, 0);
    const uint32_t background = 0xFF000000u | (view.background & 0xFFFFFFu);
    const PixBox panel = {0, 0, width, height};
    bool whole = st.panel_data == nullptr || st.panel_data != out.argb.data() || out.width != width ||
                 out.height != height || out.argb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) ||
                 st.panel_width != width || st.panel_height != height || st.panel_background != background ||
                 !same_labels(st.panel_labels, view.labels);
    if (whole) resize_for_whole(out, width, height);
    st.panel_data = nullptr;   // kept again once this frame is drawn
    if (out.argb.empty()) {
        result.changed = whole;
        return result;
    }
    // Gauges placed or taken away since (or elements drawn without their
    // images, which are not clipped to their boxes, or scaled gauges drawn
    // the other way last frame): every gauge drawn whole.
    bool gauges_whole = !renderer.cache_elements || st.drew_panel_size != renderer.panel_size;
    st.drew_panel_size = renderer.panel_size;
    if (!same_gauges(st, host)) {
        take_gauges(st, host);
        gauges_whole = true;
    }
    whole = whole || gauges_whole;

    // What changed, gauge by gauge; scaled gauges brought up to date.
    st.panel_damage.clear();
    // Room kept for what a frame gathers, so that frames do not allocate
    // as their damage varies.
    st.panel_damage.reserve(kPanelDamageRoom);
    st.panel_cells.marked.reserve(static_cast<size_t>((width + kPanelCell - 1) / kPanelCell) *
                                  static_cast<size_t>((height + kPanelCell - 1) / kPanelCell));
    st.panel_cells.above.reserve(kPanelDamageRoom);
    st.panel_cells.here.reserve(kPanelDamageRoom);
    st.turns.reserve(st.turns_room);
    st.reach_scratch.reserve(kGaugeDamageRoom);
    st.gauge_cells.above.reserve(kGaugeDamageRoom);
    st.gauge_cells.here.reserve(kGaugeDamageRoom);
    st.turn_bands.reserve(kPanelDamageRoom);
    if (st.turn_taken_room < st.turn_bands.capacity()) {
        st.turn_taken = std::make_unique<std::atomic<bool>[]>(st.turn_bands.capacity());
        st.turn_taken_room = st.turn_bands.capacity();
    }
    st.panel_bands.reserve(kPanelDamageRoom * 2);
    st.panel_band_drawer.reserve(kPanelDamageRoom * 2);
    if (st.panel_taken_room < st.panel_bands.capacity()) {
        st.panel_taken = std::make_unique<std::atomic<bool>[]>(st.panel_bands.capacity());
        st.panel_taken_room = st.panel_bands.capacity();
    }
    st.scale_order.reserve(host.gauges.size());
    st.to_scale.clear();
    st.to_scale.reserve(host.gauges.size());
    const int turn_workers = renderer.threads != 1 ? pool_workers(renderer) : 1;
    for (size_t i = 0; i < host.gauges.size(); ++i) {
        const HostGauge& gauge = *host.gauges[i];
        if (st.shown_now[i] == nullptr) {
            st.shown_now[i] = &st.shown[&gauge];
            st.shown_now[i]->damage.reserve(kGaugeDamageRoom);
            st.shown_now[i]->scaled_damage.reserve(kGaugeDamageRoom);
        }
        GaugeShown& gs = *st.shown_now[i];
        find_changes(renderer, gauge, gs, gauges_whole, st.panel_damage, st.gauge_cells, st.reach_scratch);
        if (!gs.plotted) continue;
        if (gs.place.width != gauge.size.width || gs.place.height != gauge.size.height)
            gs.scaled = scaled_gauge(renderer, gauge, gs.place.width, gs.place.height);
        if (gs.scaled != nullptr) {
            if (gs.whole || !gs.damage.empty() || !gs.scaled->filled) st.to_scale.push_back(i);
            if (renderer.panel_size) {
                // Drawn at the panel's size: the panel pixels the changed
                // boxes reach are drawn again.
                if (gs.whole || !gs.scaled->filled) st.panel_damage.push_back(gs.place);
                else
                    for (const PixBox& b : gs.damage) {
                        const PixBox r = panel_reach(*gs.scaled, b);
                        st.panel_damage.push_back({r.x + gs.place.x, r.y + gs.place.y, r.width, r.height});
                    }
            }
        } else if (gs.whole) {
            st.panel_damage.push_back(gs.place);
        } else {
            for (const PixBox& b : gs.damage) st.panel_damage.push_back(to_panel(gauge, gs.place, b));
        }
        // Planned as soon as the gauge's changes are known: the pool's
        // threads turn the first gauges' images while the caller finds the
        // changes of the rest.
        if (gs.whole || !gs.damage.empty() || (gs.scaled != nullptr && !gs.scaled->filled))
            plan_turns_ahead(renderer, gauge, gs, turn_workers);
    }
    // Needles and sprites that turned are turned ahead of their gauges'
    // drawing, shared out in bands of rows: the compass card or the
    // attitude ball alone would keep one thread busy longer than the rest.
    finish_turns_ahead(renderer);
    bring_scaled_up_to_date(renderer, host);
    // Drawn again by cells, so that the boxes of gauges side by side (or
    // one behind another) do not grow into the box round them all.
    if (whole) {
        st.panel_damage.clear();
        st.panel_damage.push_back(panel);
    } else {
        to_cells(st.panel_damage, panel, st.panel_cells, kPanelCell);
    }

    // The damage drawn again: the background, then every gauge that
    // reaches it, in placement order.  Scaled gauges (and the background)
    // are written straight onto the canvas's pixels; cairo draws the
    // lettering and gauges drawn straight onto the panel, clipped to the
    // box, its pixels flushed before they are written straight again.
    if (!st.panel_damage.empty()) {
        cairo_t* cr = context_for(renderer, out);
        if (whole) {
            st.label_boxes.clear();
            draw_labels(renderer, view, cr, &st.label_boxes);
        }
        cairo_surface_flush(st.target);
        // A box that only scaled gauges reach is drawn by the pool's
        // threads, band by band; the others (lettering, gauges drawn
        // straight onto the panel) here through cairo.
        st.panel_bands.clear();
        st.panel_band_drawer.clear();
        int64_t banded = 0;
        for (size_t k = 0; k < st.panel_damage.size();) {
            const PixBox& d = st.panel_damage[k];
            bool needs_cairo =
                std::any_of(st.label_boxes.begin(), st.label_boxes.end(), [&](const PixBox& b) { return meets(b, d); });
            for (size_t i = 0; i < host.gauges.size() && !needs_cairo; ++i) {
                const GaugeShown& gs = *st.shown_now[i];
                needs_cairo = gs.plotted && gs.scaled == nullptr && meets(gs.place, d);
            }
            if (needs_cairo) {
                ++k;
                continue;
            }
            // Its bands go first to the worker that drew the first gauge
            // it reaches.
            int drawer = -1;
            for (size_t i = 0; i < host.gauges.size() && drawer < 0; ++i) {
                const GaugeShown& gs = *st.shown_now[i];
                if (gs.plotted && gs.scaled != nullptr && meets(gs.place, d)) drawer = gs.drawer;
            }
            const int32_t rows = std::max<int32_t>(1, kPanelBandPixels / std::max(d.width, 1));
            for (int32_t y = d.y; y < d.y + d.height; y += rows) {
                st.panel_bands.push_back({d.x, y, d.width, std::min(rows, d.y + d.height - y)});
                st.panel_band_drawer.push_back(drawer);
            }
            banded += int64_t{d.width} * d.height;
            result.box = result.changed ? unite(result.box, d) : d;
            result.changed = true;
            st.panel_damage[k] = st.panel_damage.back();
            st.panel_damage.pop_back();
        }
        PanelRound round = {&renderer, &host, &out, background};
        if (renderer.threads != 1 && banded >= kPoolPays) {
            if (st.panel_taken_room < st.panel_bands.size()) {   // more bands than the room made at the start
                st.panel_taken_room = st.panel_bands.capacity();
                st.panel_taken = std::make_unique<std::atomic<bool>[]>(st.panel_taken_room);
            }
            for (size_t k = 0; k < st.panel_bands.size(); ++k) st.panel_taken[k].store(false, std::memory_order_relaxed);
            run_in_pool(st.pool, pool_workers(renderer), st.panel_bands.size(), take_panel_band, &round);
        } else {
            for (const PixBox& d : st.panel_bands) draw_panel_band(round, d);
        }
        fill_background(out, st.panel_damage, background);
        bool cairo_clipped = false;
        const auto clip_cairo = [&](const PixBox& d) {
            if (cairo_clipped) return;
            cairo_surface_mark_dirty_rectangle(st.target, d.x, d.y, d.width, d.height);
            cairo_save(cr);
            cairo_rectangle(cr, d.x, d.y, d.width, d.height);
            cairo_clip(cr);
            cairo_clipped = true;
        };
        const auto unclip_cairo = [&]() {
            if (!cairo_clipped) return;
            cairo_restore(cr);
            cairo_surface_flush(st.target);
            cairo_clipped = false;
        };
        for (const PixBox& d : st.panel_damage) {
            if (std::any_of(st.label_boxes.begin(), st.label_boxes.end(), [&](const PixBox& b) { return meets(b, d); })) {
                clip_cairo(d);
                draw_labels(renderer, view, cr);
            }
            for (size_t i = 0; i < host.gauges.size(); ++i) {
                const HostGauge& gauge = *host.gauges[i];
                const GaugeShown& gs = *st.shown_now[i];
                if (!gs.plotted || !meets(gs.place, d)) continue;
                if (gs.scaled != nullptr) {
                    unclip_cairo();
                    if (renderer.panel_size)
                        draw_at_panel_size(gauge, *gs.scaled, gs, out.argb.data(), static_cast<size_t>(out.width),
                                           intersect(d, gs.place));
                    else
                        composite_scaled(gs, *gs.scaled, d, out);
                    continue;
                }
                clip_cairo(d);
                cairo_save(cr);
                cairo_rectangle(cr, gs.place.x, gs.place.y, gs.place.width, gs.place.height);
                cairo_clip(cr);
                cairo_translate(cr, gs.place.x, gs.place.y);
                cairo_scale(cr, static_cast<double>(gs.place.width) / gauge.size.width,
                            static_cast<double>(gs.place.height) / gauge.size.height);
                draw_gauge(renderer, gauge, cr);
                cairo_restore(cr);
            }
            unclip_cairo();
            result.box = result.changed ? unite(result.box, d) : d;
            result.changed = true;
        }
        cairo_surface_mark_dirty(st.target);
        finish(renderer, "drawing the panel");
    }
    if (st.target_cr != nullptr || st.panel_damage.empty()) {
        st.panel_data = out.argb.data();
        st.panel_width = width;
        st.panel_height = height;
        st.panel_background = background;
        if (!same_labels(st.panel_labels, view.labels)) st.panel_labels = view.labels;
    }
    prune_scaled_gauges(renderer);
    prune_element_images(renderer);
    return result;
}

void render_panel(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out)
{
    (void)render_panel_changes(renderer, host, view, out);
}

}  // namespace panel
