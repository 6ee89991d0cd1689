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
#pragma once

#include "host/draw/fonts.h"
#include "host/core/model.h"

#include <cairo.h>

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace panel {

struct Host;

// An image in cairo's ARGB32 form: 0xAARRGGBB, premultiplied alpha, rows
// top to bottom without padding.
struct Canvas {
    int                   width  = 0;
    int                   height = 0;
    std::vector<uint32_t> argb;
};

// The panel the gauges are placed on: its size in pixels and the colour
// (0xRRGGBB) shown where no gauge is.  Each gauge's place and size on it are
// HostGauge::panel_position and ::panel_size (0 x 0: its own size).
struct PanelView {
    int      width      = 0;
    int      height     = 0;
    uint32_t background = 0x202428;
};

// A module picture as the renderer draws it: a cairo surface over the
// picture's own pixels (no copy) and a pattern reused every frame.
struct PictureSurface {
    const uint32_t*  data    = nullptr;   // the Picture's pixels it was made over
    int              width   = 0;
    int              height  = 0;
    cairo_surface_t* surface = nullptr;
    cairo_pattern_t* pattern = nullptr;
};

// What an element was last drawn from: its kind, pictures, geometry and
// values (and text).  Compared byte for byte, so it is cleared whole with
// memset before it is filled (no padding between its fields).
struct ElementKey {
    uint32_t    kind;
    int32_t     ints[9];
    const void* pictures[2];
    double      values[6];
    char        text[STRING_FONT_MAX + 1 + 64];
};

// An element drawn once into a small surface of its own (in background
// pixels), reused while its key stays the same: a needle at rest, a card
// not turning, an unchanged readout cost a plain copy per frame.
struct ElementImage {
    ElementKey       key     = {};
    PixBox           box     = {0, 0, 0, 0};   // background pixels covered
    uint64_t         used    = 0;              // frame it was last drawn in
    cairo_surface_t* surface = nullptr;
    cairo_pattern_t* pattern = nullptr;
};

// The filter that scales one axis of a gauge's picture: each scaled pixel
// is `count` weights of the own-size pixels from `first[i]` on.  Shrunk, a
// scaled pixel is the area average of the own-size pixels it covers (a box
// filter, so nothing aliases); enlarged, it is bilinear between the two
// nearest pixel centres.  Own-size pixels beyond the picture count as
// see-through.
struct FilterTaps {
    int                  count = 0;
    std::vector<int32_t> first;
    std::vector<float>   weight;   // count per scaled pixel
};

// A gauge drawn scaled onto a panel.  Each frame it is drawn at its own size
// into one of two surfaces, which is compared tile by tile with the other
// (the frame before); only the parts of its scaled picture that the changed
// tiles reach are filtered again.  The scaled picture is then copied onto
// the panel.  `scaled` always holds `own[shown]` filtered to the panel size.
struct GaugeImage {
    int              width        = 0;   // own size
    int              height       = 0;
    int              panel_width  = 0;   // size on the panel
    int              panel_height = 0;
    int              shown        = 0;   // the own-size surface `scaled` was made from
    bool             filled       = false;  // whether `scaled` has been made at all
    uint64_t         used         = 0;   // frame it was last drawn in
    FilterTaps       columns, rows;
    cairo_surface_t* own[2]         = {nullptr, nullptr};
    cairo_t*         own_cr[2]      = {nullptr, nullptr};
    cairo_surface_t* scaled         = nullptr;
    cairo_pattern_t* scaled_pattern = nullptr;
};

// What the renderer keeps from frame to frame, so that a frame allocates
// nothing once every picture and face has been seen: picture surfaces,
// faces, element and gauge images, the output surface, and the problems
// already reported.
struct Renderer {
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    std::ostream* log = nullptr;   // where problems are reported; std::cerr by default
    FontCache     fonts;
    cairo_font_options_t* font_options = nullptr;  // unhinted, grey antialiasing: same text everywhere
    std::unordered_map<const Picture*, PictureSurface> pictures;
    std::set<std::string> reported;  // problems already reported, one line each
    std::unordered_map<const HostElement*, ElementImage> element_images;
    bool          cache_elements = true;   // false: draw every element afresh each frame
    std::unordered_map<const HostGauge*, GaugeImage> gauge_images;   // gauges drawn scaled
    std::vector<float> filter_rows;   // own-size rows filtered across, while scaling a gauge
    uint64_t      frame = 0;               // frames drawn

    // The surface and context over the last output canvas.
    cairo_surface_t* target        = nullptr;
    cairo_t*         target_cr     = nullptr;
    const uint32_t*  target_data   = nullptr;
    int              target_width  = 0;
    int              target_height = 0;
};

// Draws one gauge's tree through `cr`, whose transform maps the gauge's
// background pixels onto the output.  Draws nothing when the gauge's last
// draw did not plot.
void draw_gauge(Renderer& renderer, const HostGauge& gauge, cairo_t* cr);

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

}  // namespace panel
