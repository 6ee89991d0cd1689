// render.cpp - the renderer's calls (see render.h): a frame onto a canvas,
// and canvases as PNG.
#include "tests/render/reference/render_state.h"

#include "host/core/host.h"

#include <algorithm>

namespace panel::reference {

namespace {

// A cairo context over the canvas, reused while the canvas keeps its
// pixels and size.
cairo_t* context_for(Renderer& renderer, Canvas& out)
{
    // Cairo draws straight into the canvas's own pixels, so the old context fits only while the
    // buffer address and both sizes are unchanged. A context in an error state stays in error, so
    // it is replaced too.
    if (renderer.state->target_cr != nullptr && renderer.state->target_data == out.argb.data() &&
        renderer.state->target_width == out.width && renderer.state->target_height == out.height &&
        cairo_status(renderer.state->target_cr) == CAIRO_STATUS_SUCCESS) {
        // The canvas was refilled directly, without cairo, so cairo must be told before it draws
        // again. Clip, matrix and path could be left over from the last frame.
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
    // Flushed before the status check, so drawing that cairo still holds reaches the canvas even
    // when the frame failed.
    cairo_surface_flush(renderer.state->target);
    const cairo_status_t status = cairo_status(renderer.state->target_cr);
    if (status == CAIRO_STATUS_SUCCESS) return;
    report_once(renderer, std::string("render: ") + what + ": " + cairo_status_to_string(status));
    cairo_destroy(renderer.state->target_cr);
    // A null context is what makes context_for build a new pair for the next frame. The stored
    // width and height can stay, as they are not looked at until then.
    renderer.state->target_cr = nullptr;
    cairo_surface_destroy(renderer.state->target);
    renderer.state->target = nullptr;
    renderer.state->target_data = nullptr;
}

// Every pixel is overwritten, so nothing of the last frame shows through. At an unchanged size the
// vector keeps its buffer, which lets context_for reuse its context. Negative sizes become 0 and
// leave argb empty, which the callers test before they touch cairo.
void resize(Canvas& out, int width, int height, uint32_t fill)
{
    out.width = std::max(width, 0);
    out.height = std::max(height, 0);
    out.argb.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), fill);
}

// Cairo hands over the PNG in pieces, so each is appended to the string behind `closure`. The
// length is passed on because PNG data contains zero bytes.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The panel's own lettering, on its background: each label's ink centred
// on its point, in the sans face, bold.
void draw_labels(Renderer& renderer, const PanelView& view, cairo_t* cr)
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
        cairo_set_source_rgb(cr, ((label.colour >> 16) & 0xFF) / 255.0, ((label.colour >> 8) & 0xFF) / 255.0,
                             (label.colour & 0xFF) / 255.0);
        // The bearings lead from the text origin to the ink's top-left corner. With x_bearing 1,
        // width 20 and label.x 50 the origin is 39, so the ink runs from 40 to 60, centred on 50.
        cairo_move_to(cr, label.x - (te.x_bearing + te.width / 2.0), label.y - (te.y_bearing + te.height / 2.0));
        cairo_show_text(cr, label.text.c_str());
        // Showing text leaves a current point behind, and cairo_restore does not undo the path.
        cairo_new_path(cr);
    }
    cairo_restore(cr);
}

}  // namespace

RendererState::RendererState()
{
    font_options = cairo_font_options_create();
    cairo_font_options_set_hint_style(font_options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
}

RendererState::~RendererState()
{
    if (target_cr != nullptr) cairo_destroy(target_cr);
    if (target != nullptr) cairo_surface_destroy(target);
    // The maps hold raw cairo pointers that their own destructors would not free, so each entry is
    // released by hand.
    for (auto& [p, s] : pictures) release(s);
    for (auto& [e, image] : element_images) release(image);
    for (auto& [gauge, scaled] : scaled_gauges) release(scaled);
    cairo_font_options_destroy(font_options);
}

Renderer::Renderer() : state(std::make_unique<RendererState>()) {}

// Defined here because unique_ptr needs the complete RendererState to delete it, and render.h only
// declares that type.
Renderer::~Renderer() = default;

void render_gauge(Renderer& renderer, const HostGauge& gauge, Canvas& out)
{
    resize(out, gauge.size.width, gauge.size.height, 0);
    if (out.argb.empty()) return;
    cairo_t* cr = context_for(renderer, out);
    draw_gauge(renderer, gauge, cr);
    finish(renderer, "drawing a gauge");
    // Comes last because it also moves the frame count on.
    prune_element_images(renderer);
}

void render_panel(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out)
{
    // Alpha is forced to opaque whatever the view's top byte holds: 0x00123456 becomes 0xFF123456.
    resize(out, view.width, view.height, 0xFF000000u | (view.background & 0xFFFFFFu));
    if (out.argb.empty()) return;
    cairo_t* cr = context_for(renderer, out);
    // Drawn before the gauges, so a gauge placed over a label covers it.
    draw_labels(renderer, view, cr);
    for (const auto& placed : host.gauges) {
        const HostGauge& gauge = *placed;
        if (!gauge.plotted) continue;
        if (gauge.size.width <= 0 || gauge.size.height <= 0) {
            report(renderer, gauge, "has no background picture; not drawn");
            continue;
        }
        // Each axis falls back to the gauge's own size when its panel size is not positive.
        const int w = gauge.panel_size.width > 0 ? gauge.panel_size.width : gauge.size.width;
        const int h = gauge.panel_size.height > 0 ? gauge.panel_size.height : gauge.size.height;
        if (w != gauge.size.width || h != gauge.size.height) {
            // A null result falls through to the direct drawing below, where cairo does the
            // scaling.
            if (ScaledGauge* scaled = scaled_gauge(renderer, gauge, w, h)) {
                draw_scaled(renderer, gauge, *scaled, cr);
                continue;
            }
        }
        cairo_save(cr);
        cairo_identity_matrix(cr);
        // The clip is set while units are still panel pixels, and it holds when the transform
        // changes. It keeps the gauge inside its place; cairo_restore lifts it for the next one.
        cairo_rectangle(cr, gauge.panel_position.x, gauge.panel_position.y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, gauge.panel_position.x, gauge.panel_position.y);
        // A gauge 100 wide shown 50 wide gets a factor of 0.5, so its background x 80 lands 40
        // pixels right of its panel position.
        cairo_scale(cr, static_cast<double>(w) / gauge.size.width, static_cast<double>(h) / gauge.size.height);
        draw_gauge(renderer, gauge, cr);
        cairo_restore(cr);
    }
    finish(renderer, "drawing the panel");
    // Must run before prune_element_images, which advances the frame count that ages are measured
    // against.
    prune_scaled_gauges(renderer);
    prune_element_images(renderer);
}

std::string write_png(const Canvas& canvas, const std::string& path)
{
    // The size must match exactly, since cairo would read width times height pixels whatever the
    // vector holds.
    if (canvas.width <= 0 || canvas.height <= 0 ||
        canvas.argb.size() != static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height))
        return path + ": nothing to write (the picture is empty)";
    // The const_cast only satisfies cairo's signature: writing a PNG reads the pixels and does not
    // change them.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(canvas.argb.data())), CAIRO_FORMAT_ARGB32,
        canvas.width, canvas.height, canvas.width * 4);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return path + ": cannot write: " + cairo_status_to_string(status);
    return "";
}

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

}  // namespace panel::reference
