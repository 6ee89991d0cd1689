// render.h - drawing placed gauges into pictures.
//
// The renderer reads what the element engine worked out for each element
// (HostElement: degrees, shown picture, x, y, rotation, text, hidden) and
// draws the tree with cairo, depth first, each child over its parent and
// its earlier siblings; a hidden element takes its subtree with it, and a
// gauge whose last draw did not plot its tree is not drawn at all.
//
// Geometry, in background pixels (y grows downwards); a pixel (x, y) has its
// centre at (x + 0.5, y + 0.5):
//   StaticImage  its picture with its top-left corner at `position`.
//   Needle       its picture (drawn pointing to 3 o'clock) turned about the
//                centre of its `offset` pixel by degrees - 90, clockwise, and
//                placed so that this pixel lies on `position`.
//   Icon         picture `shown` at `position`.
//   Slider       its picture at `position` + (x, y) (value times scale).
//   MovingImage  the strip (`image`) seen through its window (`image` + 3)
//                whose top-left corner is at `position`: the strip pixel at
//                (x - x_min, y - y_min) shows at the window's top-left, so a
//                drum value is the strip row at the top of the window.
//   Sprite       the texture (`image`) drawn at texture size / texture_scale
//                with its top-left corner at `position` + (x, y), turned by
//                `rotation` degrees anticlockwise about the point `offset`
//                (the way a compass card turns as heading grows; the shift
//                turns with it), seen through its window (`image` + 3) at
//                `position`.  `offset` is taken as a point, not a pixel
//                centre, so a texture turns about its own middle.
//   StringElement  the text buffer in its box at `position`: the box filled
//                with back_colour, the text in fore_colour, centred, in the
//                element's face and weight at the largest size that fits.
// A window picture is a mask only: where its pixels are see-through the
// strip or texture does not show, and the window itself is not drawn.
//
// Pictures: pure black (0, 0, 0) pixels are see-through (alpha 0).  A
// picture that is missing, or whose size does not match its data or its
// gauge, is drawn as nothing and reported once on the renderer's log.
//
// The renderer keeps what it made from frame to frame (picture surfaces,
// faces, element images, scaled gauges), so that a frame allocates nothing
// once every picture and face has been seen.  That state is its own
// (render_state.h); here are its settings and its few calls.  Its sources:
// render.cpp (these calls), render_elements.cpp (drawing each kind of
// element), element_cache.cpp (element images reused while their element
// is unchanged) and gauge_scaler.cpp (gauges shown at another size).
#pragma once

#include "host/core/model.h"
#include "host/draw/panel_view.h"
#include "host/draw/render.h"   // Canvas

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace panel::reference {

struct RendererState;

using panel::Canvas;   // the drawing renderer's canvas, so pictures compare directly

struct Renderer {
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    std::ostream* log = nullptr;     // where problems are reported; std::cerr by default
    bool cache_elements = true;      // false: draw every element afresh each frame
    std::unique_ptr<RendererState> state;   // what is kept between frames
};

// One gauge at its own size (the installed size of its background); pixels
// no element covers stay transparent.
void render_gauge(Renderer& renderer, const HostGauge& gauge, Canvas& out);

// The whole panel: its background colour, then every placed gauge in
// placement order at its panel position, scaled to its panel size.  A
// gauge at its own size is drawn straight onto the panel; a scaled one is
// drawn at its own size and that picture filtered to its place (box-filtered
// when shrunk, bilinear when enlarged), again only where it changed.
void render_panel(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out);

// Writes the canvas as a PNG file (transparency kept).  "" on success, else
// "FILE: reason".
std::string write_png(const Canvas& canvas, const std::string& path);

// The canvas as PNG bytes (transparency kept); "" for an empty canvas.
std::string encode_png(const Canvas& canvas);

}  // namespace panel::reference
