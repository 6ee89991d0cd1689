// render_state.h - what the renderer keeps from frame to frame, and the
// calls its sources share.  Private to host/draw: the renderer's users see
// render.h only.
#pragma once

#include "host/draw/fonts.h"
#include "tests/render/reference/render.h"

#include <cairo.h>

#include <array>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace panel::reference {

// A module picture as the renderer draws it: a cairo surface over the
// picture's own pixels (no copy) and a pattern reused every frame.
struct PictureSurface {
    const uint32_t*  data    = nullptr;   // the Picture's pixels it was made over
    int              width   = 0;
    int              height  = 0;
    cairo_surface_t* surface = nullptr;
    cairo_pattern_t* pattern = nullptr;
};

// ------------------------------------------------------- element keys
// What an element's image was drawn from, one key per kind of element that
// is drawn through an image of its own: the pictures (by their pixels), the
// geometry and the values.  Two equal keys draw the same image.

struct NeedleKey {
    const void* picture = nullptr;
    int32_t     image = 0, width = 0, height = 0;   // resource number, picture size
    int32_t     x = 0, y = 0;                      // position
    int32_t     offset_x = 0, offset_y = 0;        // pivot pixel of the picture
    double      degrees = 0.0;                     // direction shown
    bool operator==(const NeedleKey&) const = default;
};

struct MovingImageKey {
    const void* strip = nullptr;
    const void* window = nullptr;
    int32_t     image = 0;
    int32_t     x = 0, y = 0;                   // position of the window
    double      strip_x = 0.0, strip_y = 0.0;   // strip pixel at the window's top-left
    bool operator==(const MovingImageKey&) const = default;
};

struct SpriteKey {
    const void* texture = nullptr;
    const void* window = nullptr;
    int32_t     image = 0;
    int32_t     x = 0, y = 0;                   // position of the window
    int32_t     offset_x = 0, offset_y = 0;     // the point the texture turns about
    double      shift_x = 0.0, shift_y = 0.0;   // the x and y values, as drawn
    double      rotation = 0.0;                 // degrees, as drawn
    double      scale_x = 0.0, scale_y = 0.0;   // texture scale
    bool operator==(const SpriteKey&) const = default;
};

struct StringKey {
    int32_t  x = 0, y = 0;            // position of the box
    int32_t  width = 0, height = 0;   // the box
    int32_t  weight = 0;
    uint32_t fore_colour = 0, back_colour = 0;
    std::array<char, STRING_FONT_MAX + 1> face{};   // cut at STRING_FONT_MAX
    std::array<char, 64>                  text{};   // the text buffer up to its end
    bool operator==(const StringKey&) const = default;
};

// No key (monostate): nothing drawn yet, or the last drawing failed.
using ElementKey = std::variant<std::monostate, NeedleKey, MovingImageKey, SpriteKey, StringKey>;

// An element drawn once into a small surface of its own (in background
// pixels), reused while its key stays the same: a needle at rest, a card
// not turning, an unchanged readout cost a plain copy per frame.
struct ElementImage {
    ElementKey       key;
    PixBox           box     = {0, 0, 0, 0};   // background pixels covered
    uint64_t         used    = 0;              // frame it was last drawn in
    cairo_surface_t* surface = nullptr;
    cairo_pattern_t* pattern = nullptr;
};

// ------------------------------------------------------- scaled gauges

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
struct ScaledGauge {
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

// ------------------------------------------------------- the state

struct RendererState {
    RendererState();
    ~RendererState();
    RendererState(const RendererState&) = delete;
    RendererState& operator=(const RendererState&) = delete;

    FontCache     fonts;
    cairo_font_options_t* font_options = nullptr;  // unhinted, grey antialiasing: same text everywhere
    std::unordered_map<const Picture*, PictureSurface> pictures;
    std::set<std::string> reported;  // problems already reported, one line each
    std::unordered_map<const HostElement*, ElementImage> element_images;
    std::unordered_map<const HostGauge*, ScaledGauge> scaled_gauges;
    std::vector<float> filter_rows;   // own-size rows filtered across, while scaling a gauge
    uint64_t      frame = 0;          // frames drawn

    // The surface and context over the last output canvas.
    cairo_surface_t* target        = nullptr;
    cairo_t*         target_cr     = nullptr;
    const uint32_t*  target_data   = nullptr;
    int              target_width  = 0;
    int              target_height = 0;
};

// An element image larger than this on a side is not made (a needle
// picture of that size would be damaged anyway); nor is a scaled gauge.
constexpr int32_t kMaxImageSide = 8192;

// ------------------------------------------------ render_elements.cpp

// Writes LINE (a whole "render: ..." line) on the renderer's log, unless it
// was written before.
void report_once(Renderer& renderer, const std::string& line);

// Reports a problem of a gauge once: "render: MODULE "GAUGE": what".
void report(Renderer& renderer, const HostGauge& gauge, const std::string& what);

// The drawable form of a gauge's picture, made once over the picture's own
// pixels.  Null (and reported once) when the picture is missing or damaged.
const PictureSurface* picture(Renderer& renderer, const HostGauge& gauge, int32_t id);

void release(PictureSurface& s);

// The filter for a picture placed at (x, y) of the current user space:
// exact pixels where it lands on whole device pixels unscaled, else smooth.
cairo_filter_t blit_filter(cairo_t* cr, double x, double y);

// A value as a drawing coordinate: NaN shows as 0, infinities and huge
// values are held at the limit.
double finite_or_zero(double v);

// The direction a needle is drawn at (0 when it has none).
double needle_degrees(const HostElement& rec);

// Needle picture pixels to background pixels.
void needle_matrix(const ElementHeader& e, double degrees, cairo_matrix_t* m);

// Whether a sprite's texture scale can size its texture; reported once when not.
bool usable_texture_scale(Renderer& renderer, const HostGauge& gauge, const HostElement& rec);

// Draws one element through `cr` (background pixels).
using DrawFn = void (*)(Renderer&, const HostGauge&, cairo_t*, const HostElement&);

// Draws one gauge's tree through `cr`, whose transform maps the gauge's
// background pixels onto the output.  Draws nothing when the gauge's last
// draw did not plot.
void draw_gauge(Renderer& renderer, const HostGauge& gauge, cairo_t* cr);

// -------------------------------------------------- element_cache.cpp

// Draws an element through its element image: drawn afresh with `draw`
// into the image when its key or box has changed, then copied onto `cr`.
void draw_cached(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, DrawFn draw);

void release(ElementImage& image);

// Lets go of element images not drawn for a while (removed gauges), now
// and then; moves the frame count on.
void prune_element_images(Renderer& renderer);

// --------------------------------------------------- gauge_scaler.cpp

// The scaled picture of a gauge drawn at `width` x `height` on the panel,
// made (or made afresh) when the gauge or its place changed size.  Null
// when it cannot be made; the gauge is then drawn straight onto the panel.
ScaledGauge* scaled_gauge(Renderer& renderer, const HostGauge& gauge, int width, int height);

// Draws a gauge through its scaled picture onto `cr` (the panel, identity
// transform) at the gauge's place.
void draw_scaled(Renderer& renderer, const HostGauge& gauge, ScaledGauge& scaled, cairo_t* cr);

void release(ScaledGauge& scaled);

// Lets go of scaled pictures not drawn for a while; called before the
// frame count moves on.
void prune_scaled_gauges(Renderer& renderer);

}  // namespace panel::reference
