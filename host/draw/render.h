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
// faces, element images, scaled gauges, what each element showed), so that a frame allocates nothing
// once every picture and face has been seen.  That state is its own
// (render_state.h); here are its settings and its few calls.  Its sources:
// render.cpp (these calls), render_elements.cpp (drawing each kind of
// element), element_cache.cpp (element images reused while their element
// is unchanged), gauge_scaler.cpp (gauges shown at another size),
// turned_picture.cpp (needles and textures turned by the renderer's own
// loop) and draw_pool.cpp (the threads that bring scaled gauges up to date
// side by side).
#pragma once

#include "host/core/model.h"
#include "host/draw/panel_view.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace panel {

struct Host;
struct RendererState;

// An image in cairo's ARGB32 form: 0xAARRGGBB, premultiplied alpha, rows
// top to bottom without padding.
struct Canvas {
    int                   width  = 0;
    int                   height = 0;
    std::vector<uint32_t> argb;
};

struct Renderer {
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    std::ostream* log = nullptr;     // where problems are reported; std::cerr by default
    bool cache_elements = true;      // false: draw every element afresh each frame
    int  threads = 0;                // gauges drawn side by side: 0 as many as the machine has (at most 4), 1 none
    bool panel_size = false;         // scaled gauges drawn at the panel's size, element by element; false: at their own, then filtered
    std::unique_ptr<RendererState> state;   // what is kept between frames
};

// One gauge at its own size (the installed size of its background); pixels
// no element covers stay transparent.
void render_gauge(Renderer& renderer, const HostGauge& gauge, Canvas& out);

// The whole panel: its background colour, then every placed gauge in
// placement order at its panel position, scaled to its panel size.  A
// gauge at its own size is drawn straight onto the panel; a scaled one is
// drawn at its own size and that picture filtered to its place (box-filtered
// when shrunk, bilinear when enlarged), or with `panel_size` element by
// element, each filtered so once and kept.  Drawn where it changed when `out`
// is the canvas of the frame before (render_panel_changes).
void render_panel(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out);

// Lets go at once of what the renderer keeps for gauges no longer placed
// and for pictures of modules no longer loaded (render_panel does so before
// each frame; otherwise it happens only after a while without drawing
// them).  A long-lived renderer that draws single gauges calls it when
// gauges or modules have gone.
void let_go_of_removed(Renderer& renderer, const Host& host);

// What a panel frame changed on its canvas.
struct FrameChanges {
    bool   changed = false;         // whether any pixel may differ from the frame before
    PixBox box     = {0, 0, 0, 0};  // panel pixels drawn again (their bounding box)
};

// The whole panel, as render_panel draws it, drawn only where it changed.
// The renderer keeps the canvas as the frame before left it: given the same
// canvas again (same pixels, same size, same panel), it finds the elements
// whose drawn state changed and draws again only the boxes they covered and
// cover now, clipped, every gauge in placement order; a frame where nothing
// changed draws nothing and says so.  A canvas that is not the one it drew
// last (or whose pixels someone else has changed: see forget_canvas) is
// drawn whole.
FrameChanges render_panel_changes(Renderer& renderer, const Host& host, const PanelView& view, Canvas& out);

// Makes the next frame draw the whole panel: for a caller who drew on the
// canvas itself.
void forget_canvas(Renderer& renderer);

// Draws the click spots (the child areas of its mouse list) of `gauge` over
// a picture in which the gauge's background pixel (0, 0) lies at (x, y) and
// a background pixel is scale_x by scale_y picture pixels: each area
// outlined, and lightly filled, green where it raises, orange where it
// lowers, cyan for buttons and switches, magenta for any other cursor.
void draw_mouse_areas(const HostGauge& gauge, double x, double y, double scale_x, double scale_y, Canvas& canvas);
// The same for every placed gauge at its panel place and size.
void draw_panel_mouse_areas(const Host& host, Canvas& canvas);

// Writes the canvas as a PNG file (transparency kept).  "" on success, else
// "FILE: reason".
std::string write_png(const Canvas& canvas, const std::string& path);

// write_png in its two steps, for a caller with other work to do while the
// file is written: the file's bytes into `png`, then the file written whole
// (a failed write leaves an earlier file of that name as it was).  Each ""
// on success, else the message write_png gives.
std::string encode_png_file(const Canvas& canvas, const std::string& path, std::string& png);
std::string write_png_file(const std::string& png, const std::string& path);

// The canvas as PNG bytes (transparency kept); "" for an empty canvas.
std::string encode_png(const Canvas& canvas);

// What the renderer draws an element from, for others that draw it the same
// way (the live page): a value as a drawing coordinate (NaN shows as 0,
// infinities and huge values held at the limit), a needle's direction (0
// when it has none), a string element's text as UTF-8 (read as Latin-1
// when it is not), and the font file a face name at a weight is drawn
// with ("" for the built-in face).
double      finite_or_zero(double v);
double      needle_degrees(const HostElement& rec);
std::string element_text_utf8(const HostElement& rec);
std::string font_file_for(const std::string& face, int weight);

// How PNG files and bytes are deflated: by ISA-L's deflate at its level 1
// of 0 to 3, rows unfiltered.  The panel's PNG is then written in about a
// quarter of the processor time zlib's fastest level takes, 17 % larger
// (host/draw/README.md).
constexpr int kPngLevel = 1;

// The canvas as PNG bytes deflated by zlib at compression level `level`
// (0 to 9), rows unfiltered.
std::string encode_png(const Canvas& canvas, int level);

// How a PNG's rows are stored and deflated, for measuring one way against
// another: the library that deflates them, zlib (levels 0 to 9, every way
// of matching) or ISA-L's deflate (levels 0 to 3, its usual matches only;
// other ways are refused, giving ""), its level, each row as it is or
// filtered (every byte less the byte a pixel to its left, or the byte
// above it), the matches deflate looks for (zlib's usual search, its
// search for filtered data, runs of a byte repeated only, none: Huffman
// codes alone), and how many KiB of the rows before a strip prime it (0 to
// 32, deflate's window; more finds more of the matches across the seam,
// and costs more to set up).  The default is the way the host writes.
enum class PngDeflater { zlib = 0, isal = 1 };
enum class PngRowFilter { none = 0, sub = 1, up = 2 };
enum class PngMatches { usual, filtered, runs, none };
struct PngWay {
    PngDeflater  deflater = PngDeflater::isal;
    int          level = kPngLevel;
    PngRowFilter filter = PngRowFilter::none;
    PngMatches   matches = PngMatches::usual;
    int          primed_kib = 8;
};
std::string encode_png(const Canvas& canvas, const PngWay& way);

}  // namespace panel
