// panel_size.cpp - gauges scaled onto the panel drawn at the panel's size:
// each element filtered once to the size it is shown at and kept while it
// shows the same, then composited straight onto the panel where it changed.
#include "host/draw/render_state.h"

#include <algorithm>
#include <cmath>

namespace panel {

namespace {

bool whole_pixels(double v) { return v == std::floor(v); }

// The scaled pixels [a, b) along an axis whose filter taps reach the
// own-size pixels [lo, hi).
void taps_reaching(const FilterTaps& taps, int lo, int hi, int& a, int& b)
{
    const int n = static_cast<int>(taps.first.size());
    a = n;
    b = 0;
    for (int i = 0; i < n; ++i) {
        const int first = taps.first[static_cast<size_t>(i)];
        if (first < hi && first + taps.count > lo) {
            a = std::min(a, i);
            b = i + 1;
        }
    }
}

// Filters `src_box` of own-size pixels into a layer: the gauge's filter,
// over the scaled pixels it reaches.
void make_layer(PanelLayer& layer, const ScaledGauge& sg, const uint32_t* src, size_t stride, const PixBox& src_box,
                FilterRoom& across)
{
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    taps_reaching(sg.columns, src_box.x, src_box.x + src_box.width, x0, x1);
    taps_reaching(sg.rows, src_box.y, src_box.y + src_box.height, y0, y1);
    if (x0 >= x1 || y0 >= y1) {
        layer.box = {0, 0, 0, 0};
        layer.pixels.clear();
        layer.spans.clear();
        layer.opaque = false;
        return;
    }
    layer.box = {x0, y0, x1 - x0, y1 - y0};
    // Room for the most the element can cover, so that an element whose box
    // changes as it moves (a needle turning) stops asking for memory.
    if (layer.pixels.capacity() == 0) {
        layer.pixels.reserve(static_cast<size_t>(sg.panel_width) * static_cast<size_t>(sg.panel_height));
        layer.spans.reserve(2 * static_cast<size_t>(sg.panel_height));
    }
    layer.pixels.resize(static_cast<size_t>(layer.box.width) * static_cast<size_t>(layer.box.height));
    layer.spans.resize(2 * static_cast<size_t>(layer.box.height));
    filter_part(sg, src, stride, src_box, layer.box, layer.pixels.data(), static_cast<size_t>(layer.box.width),
                across, layer.spans.data());
    layer.opaque = std::all_of(layer.pixels.begin(), layer.pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; });
}

// A picture's own pixels as a layer's source, placed at (x, y).
void layer_of_picture(PanelLayer& layer, const ScaledGauge& sg, const PictureSurface& s, int x, int y, FilterRoom& across)
{
    make_layer(layer, sg, s.data, static_cast<size_t>(s.width), {x, y, s.width, s.height}, across);
}

}  // namespace

PixBox panel_reach(const ScaledGauge& sg, const PixBox& b)
{
    const double sx = static_cast<double>(sg.panel_width) / sg.width;
    const double sy = static_cast<double>(sg.panel_height) / sg.height;
    // A panel pixel reads the own-size pixels under it when shrunk, and the
    // two nearest (`s` panel pixels apart) when enlarged; one more for
    // rounding.
    const int mx = 1 + static_cast<int>(std::ceil(std::max(sx, 1.0)));
    const int my = 1 + static_cast<int>(std::ceil(std::max(sy, 1.0)));
    const int x0 = std::max(0, static_cast<int>(std::floor(b.x * sx)) - mx);
    const int y0 = std::max(0, static_cast<int>(std::floor(b.y * sy)) - my);
    const int x1 = std::min(sg.panel_width, static_cast<int>(std::ceil((b.x + b.width) * sx)) + mx);
    const int y1 = std::min(sg.panel_height, static_cast<int>(std::ceil((b.y + b.height) * sy)) + my);
    return x0 < x1 && y0 < y1 ? PixBox{x0, y0, x1 - x0, y1 - y0} : PixBox{0, 0, 0, 0};
}

void update_layers(Renderer& renderer, const HostGauge& gauge, ScaledGauge& sg, const GaugeShown& gs, FilterRoom& across)
{
    if (sg.layers.size() != gauge.elements.size()) sg.layers.resize(gauge.elements.size());
    for (size_t i = 0; i < gauge.elements.size(); ++i) {
        const HostElement& rec = *gauge.elements[i];
        PanelLayer& layer = sg.layers[i];
        const ElementShown& shown = gs.elements[i];
        if (rec.hidden || rec.element == nullptr) continue;
        if (std::holds_alternative<std::monostate>(shown.key)) {
            if (draw_fn_of(rec.element->kind) == nullptr && rec.element->kind != ELEMENT_ICON)
                report(renderer, gauge, "element " + std::to_string(rec.order) + " has unknown kind " +
                                            std::to_string(rec.element->kind) + "; drawn as nothing");
            continue;
        }
        if (layer.key == shown.key) continue;   // made from what it shows now
        layer.key = std::monostate{};
        layer.pixels.clear();
        const ElementHeader& e = *rec.element;
        const auto* placed = std::get_if<PictureKey>(&shown.key);
        if (placed != nullptr && whole_pixels(placed->x) && whole_pixels(placed->y)) {
            // A picture on whole pixels: its own pixels filtered.
            const PictureSurface* s = picture(renderer, gauge, e.kind == ELEMENT_ICON ? rec.shown : e.image);
            if (s == nullptr) continue;
            layer_of_picture(layer, sg, *s, static_cast<int>(placed->x), static_cast<int>(placed->y), across);
        } else {
            // Needles, sprites, drums, readouts and pictures between pixels:
            // drawn at the gauge's size into their element image (only when
            // what they show changed), which is filtered.
            const DrawFn draw = draw_fn_of(e.kind);
            const ElementImage* image =
                draw != nullptr ? element_image(renderer, gauge, rec, draw, shown.key, shown.box) : nullptr;
            if (image == nullptr) continue;
            const auto* data = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image->surface));
            make_layer(layer, sg, data, static_cast<size_t>(cairo_image_surface_get_stride(image->surface)) / 4,
                       image->box, across);
        }
        layer.key = shown.key;
    }
    sg.filled = true;
}

void draw_at_panel_size(const HostGauge& gauge, const ScaledGauge& sg, const GaugeShown& gs,
                        uint32_t* panel, size_t stride, const PixBox& clip)
{
    const size_t n = std::min(gauge.elements.size(), sg.layers.size());
    for (size_t i = 0; i < n; ++i) {
        const HostElement& rec = *gauge.elements[i];
        if (rec.hidden || rec.element == nullptr || std::holds_alternative<std::monostate>(gs.elements[i].key))
            continue;
        const PanelLayer& layer = sg.layers[i];
        if (layer.pixels.empty()) continue;
        // A layer composited over what is below it, within the clip.
        const int lx = gs.place.x + layer.box.x, ly = gs.place.y + layer.box.y;
        const int x0 = std::max(clip.x, lx), x1 = std::min(clip.x + clip.width, lx + layer.box.width);
        const int y0 = std::max(clip.y, ly), y1 = std::min(clip.y + clip.height, ly + layer.box.height);
        if (x0 >= x1) continue;
        for (int y = y0; y < y1; ++y) {
            // Only the row's pixels that are not see-through.
            const int32_t* span = layer.spans.data() + static_cast<size_t>(y - ly) * 2;
            const int a = std::max(x0, lx + span[0]), b = std::min(x1, lx + span[1]);
            if (a >= b) continue;
            const uint32_t* from = layer.pixels.data() + static_cast<size_t>(y - ly) * layer.box.width + (a - lx);
            uint32_t* to = panel + static_cast<size_t>(y) * stride + static_cast<size_t>(a);
            if (layer.opaque) std::copy(from, from + (b - a), to);
            else composite_over(to, from, static_cast<size_t>(b - a));
        }
    }
}

}  // namespace panel
