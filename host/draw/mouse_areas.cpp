// Mouse areas drawn over a picture, so that a panel builder sees where each
// click spot lies (see render.h).
#include "host/draw/render.h"

#include "host/core/host.h"
#include "host/core/mouse.h"
#include "runtime/mouse.h"

#include <cairo.h>

namespace panel {

namespace {

// Outline colour by cursor: raising areas green, lowering areas orange,
// buttons and switches cyan, any other magenta.
uint32_t area_colour(int32_t cursor)
{
    switch (cursor) {
    case MOUSE_CURSOR_UP:   return 0x30E050;
    case MOUSE_CURSOR_DOWN: return 0xFF9020;
    case MOUSE_CURSOR_PUSH: return 0x30D0FF;
    default:                return 0xFF40FF;
    }
}

void set_rgb(cairo_t* cr, uint32_t rgb, double alpha)
{
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                          alpha);
}

}  // namespace

void draw_mouse_areas(const HostGauge& gauge, double x, double y, double scale_x, double scale_y, Canvas& canvas)
{
    if (gauge.mouse_list == nullptr || !gauge.mouse_registered || canvas.width <= 0 || canvas.height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(canvas.argb.data()), CAIRO_FORMAT_ARGB32, canvas.width, canvas.height,
        canvas.width * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, x, y);
    cairo_scale(cr, scale_x, scale_y);
    cairo_set_line_width(cr, 1.0 / scale_x);
    for (int i = 0; i < kMaxMouseRects && gauge.mouse_list[i].kind != MOUSE_END_LIST; ++i) {
        const MouseRect& r = gauge.mouse_list[i];
        // Children only: a parent is the frame they lie in (all of the gauge
        // when its box is empty).
        if (r.kind != MOUSE_CHILD || r.box.width <= 0 || r.box.height <= 0) continue;
        const uint32_t colour = area_colour(r.cursor);
        cairo_rectangle(cr, r.box.x, r.box.y, r.box.width, r.box.height);
        set_rgb(cr, colour, 0.25);
        cairo_fill_preserve(cr);
        set_rgb(cr, colour, 1.0);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

void draw_panel_mouse_areas(const Host& host, Canvas& canvas)
{
    for (const auto& g : host.gauges) {
        if (g->size.width <= 0 || g->size.height <= 0) continue;
        const double sx = g->panel_size.width > 0 ? double(g->panel_size.width) / g->size.width : 1.0;
        const double sy = g->panel_size.height > 0 ? double(g->panel_size.height) / g->size.height : 1.0;
        draw_mouse_areas(*g, g->panel_position.x, g->panel_position.y, sx, sy, canvas);
    }
}

}  // namespace panel
