// render_state.h - what the renderer keeps from frame to frame, and the
// calls its sources share.  Private to host/draw: the renderer's users see
// render.h only.
#pragma once

#include "host/draw/fonts.h"
#include "host/draw/pages.h"
#include "host/draw/render.h"

#include <cairo.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace panel {

// A module picture as the renderer draws it: a cairo surface over the
// picture's own pixels (no copy) and a pattern reused every frame.
struct PictureSurface {
    const uint32_t*  data    = nullptr;   // the Picture's pixels it was made over
    int              width   = 0;
    int              height  = 0;
    uint64_t         used    = 0;         // frame it was last drawn in
    // The smallest box holding every pixel that is not see-through, worked
    // out the first time the picture is turned (pixels_of).
    mutable PixBox   seen       = {0, 0, 0, 0};
    mutable bool     seen_known = false;
    mutable std::vector<double> outline;  // with `seen`: convex pieces holding the visible part, 3 numbers an edge
    mutable std::vector<int> outline_pieces;   // edges of each piece in turn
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

// A picture placed as it is: a static image, an icon's shown picture, a
// slider at its value.
struct PictureKey {
    const void* picture = nullptr;
    int32_t     width = 0, height = 0;
    double      x = 0.0, y = 0.0;             // its top-left corner, as drawn
    bool operator==(const PictureKey&) const = default;
};

// No key (monostate): nothing drawn yet, or the last drawing failed; for a
// frame's damage, an element that draws nothing.
using ElementKey = std::variant<std::monostate, NeedleKey, MovingImageKey, SpriteKey, StringKey, PictureKey>;

// An element drawn once into a small surface of its own (in background
// pixels), reused while its key stays the same: a needle at rest, a card
// not turning, an unchanged readout cost a plain copy per frame.
// Its surface is made over pixels the image keeps (`room`), made again
// only when the box changes size and taken larger only when it must: a
// needle's box changes size as it turns, and a new surface with pixels of
// its own each time (allocated and cleared by cairo, on the caller's
// thread before the turning) cost more than the rest of planning the turns.
struct ElementImage {
    ElementKey                  key;
    PixBox                      box     = {0, 0, 0, 0};   // background pixels covered
    uint64_t                    used    = 0;              // frame it was last drawn in
    cairo_surface_t*            surface = nullptr;
    cairo_pattern_t*            pattern = nullptr;
    BlockOf<uint32_t>           room{nullptr, give_back_block};
    size_t                      room_pixels = 0;
};

// ------------------------------------------------------- pixels

// Premultiplied ARGB32 pixels read by the renderer's own loops: `stride`
// pixels from one row to the next; outside `seen` every pixel is
// see-through (0).
struct PixelsView {
    const uint32_t* data   = nullptr;
    int             width  = 0;
    int             height = 0;
    size_t          stride = 0;
    PixBox          seen   = {0, 0, 0, 0};
    // Edges (nu, nv, c) of an outline holding every pixel that is not
    // see-through (nu * u + nv * v <= c inside, (nu, nv) of length 1): of
    // `pieces` convex pieces, `piece_edges` edges each in turn, or without
    // pieces, one; no edges: only `seen` is known.
    const double*   outline = nullptr;
    int             outline_edges = 0;
    const int*      piece_edges = nullptr;
    int             pieces = 0;
};

// A picture's pixels as the renderer's own loops read them (its `seen`
// box worked out the first time).
PixelsView pixels_of(const PictureSurface& s);

// ------------------------------------------------------- drawing at the panel's size

// What an element of a scaled gauge shows on the panel, kept from frame to
// frame: the element (a picture placed as it is, or its element image)
// filtered to the panel size with the gauge's filter (`pixels`,
// premultiplied, over `box` in panel pixels from the gauge's corner), made
// again when what it was made from (`key`) changes.
struct PanelLayer {
    ElementKey            key;                    // monostate: not made
    PixBox                box = {0, 0, 0, 0};
    std::vector<uint32_t> pixels;                 // box.width x box.height
    std::vector<int32_t>  spans;                  // each row's pixels that are not see-through: first, end
    bool                  opaque = false;         // every pixel of `pixels` opaque
};

// ------------------------------------------------------- scaled gauges

// The gauge filter's weights: fixed point with kTapBits fractional bits.
constexpr int kTapBits = 12;
constexpr int kTapOne  = 1 << kTapBits;

// The filter that scales one axis of a gauge's picture: each scaled pixel
// is `count` weights of the own-size pixels from `first[i]` on.  Shrunk, a
// scaled pixel is the area average of the own-size pixels it covers (a box
// filter, so nothing aliases); enlarged, it is bilinear between the two
// nearest pixel centres.  Own-size pixels beyond the picture count as
// see-through.
// Weights are fixed point, out of kTapOne, rounded so that each scaled
// pixel's weights add up to its share of the picture rounded (a scaled
// pixel wholly on the picture: kTapOne exactly, so an opaque area stays
// opaque).
struct FilterTaps {
    int                  count = 0;
    std::vector<int32_t> first;
    std::vector<int16_t> weight;   // count per scaled pixel, out of kTapOne
    // The same weights, `padded_count` (count rounded up to four) per scaled
    // pixel, those beyond `count` 0: four taps read at a time.
    int                  padded_count = 0;
    std::vector<int16_t> padded;
};

// Whether the gauge filter may use the processor's wider instructions where
// it has them (the default): across, a scaled pixel's own-size pixels read
// two or four at a time through SSSE3's byte shuffles (two scaled pixels
// at a time with AVX2); down, four pixels summed at a time in AVX2's
// 256-bit lanes.  The filtered pixels are the same either way; tests
// compare the two.
void allow_wide_filter(bool allowed);

// Whether a scaled gauge's own-size picture is drawn again by the
// renderer's own compositing (the default): the boxes cleared, then each
// picture placed on whole pixels and each element image laid over them
// four pixels at a time, as cairo composites them, and only what lands
// between pixels (a slider) drawn through cairo.  The pixels are the same
// either way; tests compare the two.
void allow_own_compositing(bool allowed);

// A gauge's own-size picture as draw_gauge lays pictures straight onto
// it: its pixels and the boxes it is drawn again in (cairo's context over
// it clipped to the same boxes).
struct OwnTarget {
    cairo_surface_t*           surface = nullptr;
    uint32_t*                  pixels  = nullptr;
    size_t                     stride  = 0;   // pixels a row
    const std::vector<PixBox>* boxes   = nullptr;
};

// Composites `width` x `height` premultiplied pixels (`src_stride` a row)
// with their top-left corner at (x, y) over the target, within its boxes.
void composite_in_boxes(const OwnTarget& to, const uint32_t* src, size_t src_stride, int32_t x, int32_t y,
                        int32_t width, int32_t height);

// Whether the turning of needles and textures may take four image pixels a
// step (the default): bilinear in AVX2 where the processor has it, and for
// a texture's wider footprint the mask and the compositing four at once.
// The turned pixels are the same either way; tests compare the two.
void allow_wide_turning(bool allowed);

// A gauge drawn scaled onto a panel.  Its own-size picture is kept and
// drawn again only inside the boxes of the elements that changed; what
// those boxes reach of its scaled picture is filtered again.  The scaled
// picture is then composited onto the panel where it changed.  `scaled` always
// holds `own` filtered to the panel size.
struct ScaledGauge {
    int              width        = 0;   // own size
    int              height       = 0;
    int              panel_width  = 0;   // size on the panel
    int              panel_height = 0;
    bool             filled       = false;  // whether `scaled` has been made at all
    uint64_t         used         = 0;   // frame it was last drawn in
    FilterTaps       columns, rows;
    cairo_surface_t* own            = nullptr;
    cairo_t*         own_cr         = nullptr;
    cairo_surface_t* scaled         = nullptr;
    std::vector<PanelLayer> layers;      // drawn at the panel's size: one per element
};

// ------------------------------------------------------- frame damage

// What one element showed in the frame before: the key it was drawn from
// and the background pixels it covered (empty when it drew nothing).
struct ElementShown {
    ElementKey key;
    PixBox     box = {0, 0, 0, 0};
    // A needle: the corners of its picture's visible part as turned (x, y
    // four times, background pixels, a pixel and a half of room round it), the only
    // pixels it changes within its box.  Worked out when its key changes.
    bool                 turned = false;
    std::array<float, 8> outline{};
};

// What one placed gauge showed in the frame before, element by element in
// tree order, and where.
struct GaugeShown {
    bool                      plotted = false;
    PixBox                    place   = {0, 0, 0, 0};   // panel pixels
    PixSize                   size    = {0, 0};         // own size
    std::vector<ElementShown> elements;
    std::vector<PixBox>       damage;                   // this frame's, background pixels
    std::vector<PixBox>       scaled_damage;            // this frame's, the parts of its scaled picture filtered again
    bool                      whole  = false;           // this frame: drawn afresh whole
    ScaledGauge*              scaled = nullptr;         // this frame: its scaled picture, if drawn through one
    int                       drawer = -1;              // the pool's worker that drew its own-size picture last
};

// Damage gathered by cells of `cell` x `cell` pixels of an area, so that
// boxes side by side or over each other do not grow into the box round
// them all: to_cells marks the cells each box reaches and gives back the
// marked cells as boxes (runs along each row of cells, a run of the same
// extent on the rows below taken in), clipped to the area.  The room is
// kept from frame to frame.
constexpr int32_t kCell = 16;   // a gauge's own-size cells

struct CellRoom {
    std::vector<uint8_t>  marked;
    std::vector<uint32_t> above, here;
};

void to_cells(std::vector<PixBox>& boxes, const PixBox& area, CellRoom& room, int32_t cell);

// Boxes that may overlap made into boxes that do not, covering the same
// pixels (strips between the boxes' top and bottom edges, the spans on each
// merged, a span of the same extent on the strip below taken in), so that
// no two tasks write one pixel.  The room is kept from frame to frame.
struct DisjointRoom {
    std::vector<int32_t>                     edges;
    std::vector<std::pair<int32_t, int32_t>> spans;
    std::vector<PixBox>                      out;
    std::vector<uint32_t>                    above, here;
};

void make_disjoint(std::vector<PixBox>& boxes, DisjointRoom& room);

// Room kept for a gauge's boxes of damage (a needle's outline comes as a
// box for each band of cells it crosses), so that frames do not allocate.
constexpr size_t kGaugeDamageRoom = 1024;

// Room for filtering a gauge's pixels: every own-size row filtered across
// (`rows`: four channels a scaled pixel, fixed point with kAcrossBits
// fractional bits), and each own-size row's span of scaled columns that
// are not see-through (`spans`, two a row).
constexpr int kAcrossBits = 7;

// `rows` is sized without being filled: filter_part writes every row it
// reads (see-through first, then the sums), so its pages are taken from
// the system only where a filtering reaches, not for the tallest gauge
// on every worker at once.
struct FilterRows {
    BlockOf<int16_t>           values{nullptr, give_back_block};
    size_t                     count = 0;
    int16_t* data() const { return values.get(); }
    size_t   size() const { return count; }
};

struct FilterRoom {
    FilterRows           rows;
    std::vector<int32_t> spans;
    // A gauge's boxes drawn again (own size) and filtered again (scaled).
    std::vector<PixBox>  drawn, filtered;
    DisjointRoom         disjoint;
};

// ------------------------------------------------------- the draw pool

// Own-size pixels of work below which a round is done on the caller's
// thread alone: waking the pool costs more.
constexpr int64_t kPoolPays = 20000;

// The most threads that draw gauges side by side, the caller's included.
constexpr int kDrawWorkers = 4;

// A task of the pool: task number, worker number (0 the caller's thread).
using DrawJob = void (*)(void* context, size_t task, int worker);

// Threads that draw gauges side by side (draw_pool.cpp), the caller's
// thread being worker 0.  Started when first needed; they wait between
// rounds and are stopped and joined when the pool goes.
struct DrawPool {
    DrawPool() = default;
    ~DrawPool();
    DrawPool(const DrawPool&) = delete;
    DrawPool& operator=(const DrawPool&) = delete;

    std::vector<std::thread> threads;   // workers 1 on
    std::mutex               mutex;
    std::condition_variable  wake, finished;
    uint64_t                 round = 0;      // moves on for each batch of tasks
    int                      busy  = 0;      // threads still in this round
    // The same two, read without the lock by threads that wait a little
    // before sleeping (a frame hands the pool a few rounds in a row).
    std::atomic<uint64_t>    round_seen{0};
    std::atomic<int>         busy_seen{0};
    bool                     stop  = false;
    // This round's tasks handed over so far, and whether that is all.
    std::atomic<size_t>      handed{0};
    std::atomic<bool>        closed{true};
    std::atomic<size_t>      next{0};        // the next task to take
    DrawJob                  job     = nullptr;
    void*                    context = nullptr;
};

// Runs `tasks` tasks of `job` on up to `workers` threads (the caller's one
// of them) and returns when all are done.
void run_in_pool(DrawPool& pool, int workers, size_t tasks, DrawJob job, void* context);

// The same round in steps, for tasks worked out as the round goes: the
// threads start on tasks [0, n) as soon as hand_to_pool(n) is called (n
// only grows; what task n - 1 reads is written before), and
// close_pool_round returns when every task handed over is done.  Nothing
// the tasks handed over read may move meanwhile.
void open_pool_round(DrawPool& pool, int workers, DrawJob job, void* context);
void hand_to_pool(DrawPool& pool, size_t tasks);
void close_pool_round(DrawPool& pool);

// A scaled gauge's share of a frame's scaling round (render.cpp): its
// own-size picture drawn again, then the bands of its scaled picture that
// this reaches filtered again, by the thread that drew it while the
// pixels are in its cache.  A thread takes the gauge (`taken`), fills
// `bands` and then marks the gauge `drawn`; the bands are taken one at a
// time through `next`, by it and by threads that have no gauge left to
// draw.
struct ScaleWork {
    size_t              gauge = 0;     // index into the placed gauges
    std::vector<PixBox> bands;         // of its scaled picture, its pixels
    std::atomic<size_t> next{0};
    std::atomic<bool>   drawn{false};
    std::atomic<bool>   taken{false};
    int                 drawer = -1;   // the worker that took it
};

// Takes one of tasks [0, n) for `worker`: the first not yet taken whose
// worker (`worker_of(k)`) is this one, else the first not taken (`taken(k)`
// is its flag).  n when every task is taken.  A thread that works on what
// it wrote itself the frame before finds more of it in its processor's
// cache, and the pool's threads do nothing else between frames.
template <class Taken, class WorkerOf>
size_t take_own_first(size_t n, int worker, Taken taken, WorkerOf worker_of)
{
    for (int pass = 0; pass < 2; ++pass)
        for (size_t k = 0; k < n; ++k) {
            std::atomic<bool>& flag = taken(k);
            if (flag.load(std::memory_order_relaxed)) continue;
            if (pass == 0 && worker_of(k) != worker) continue;
            if (!flag.exchange(true, std::memory_order_relaxed)) return k;
        }
    return n;
}

// ------------------------------------------------------- turned pictures

// How draw_turned reads a picture.
enum class TurnedAs {
    needle,    // bilinear; the picture's edges antialiased as a filled rectangle's
    texture,   // bilinear, or a box filter where it is shown shrunk by more than a quarter
};

// A picture turned onto an image, worked out once: device pixels back to
// picture pixels, the footprint, the device pixels it may touch
// ([x0, x1) x [y0, y1)) and the mask.  Rows are then drawn in any order or
// on any thread (turn_rows), each the same however the rows are split.
struct TurnPlan {
    PixelsView     src;
    TurnedAs       as = TurnedAs::needle;
    cairo_matrix_t back{};
    double         fu = 1.0, fv = 1.0;
    int            x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool           has_mask = false;
    PixelsView     mask;
    int            mask_x = 0, mask_y = 0;
};

// ------------------------------------------------------- turning ahead

// A needle's or sprite's element image whose key changed this frame,
// turned before its gauge is drawn, in bands of rows that the pool's
// threads share (the image is cleared and drawn band by band).
struct TurnAhead {
    ElementImage* image  = nullptr;
    ElementKey    key;
    PixBox        box    = {0, 0, 0, 0};
    uint32_t*     pixels = nullptr;   // the image's
    size_t        stride = 0;
    bool          planned = false;    // false: the image stays clear
    TurnPlan      plan;
};

struct TurnBand {
    uint32_t turn = 0;        // index into RendererState::turns
    int32_t  y0 = 0, y1 = 0;  // the image's rows
    int32_t  drawer = -1;     // the worker expected to draw its gauge (GaugeShown::drawer)
};

// ------------------------------------------------------- the state

// Address space set aside for the renderer's pictures (picture_room);
// what does not fit comes from the heap.
constexpr size_t kPictureRoom = size_t(64) << 20;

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
    // The scaled gauges' own-size and scaled pictures, the filter rooms
    // and the element images are cut from one room marked for large
    // pages: the first frame then takes a fault for each 2 MiB of them
    // rather than for each 4 KiB, on the drawing threads.  Address space
    // only until written.  Made with the state.
    PageRoom*     picture_room = nullptr;
    std::array<FilterRoom, kDrawWorkers> filter_rows;   // each worker's room for filtering
    std::mutex    shared;             // report lines and fonts, while gauges are drawn side by side
    uint64_t      frame = 0;          // frames drawn

    // The panel as the last frame left it on its canvas, and what each
    // gauge showed there, so that a frame draws only what changed.
    std::unordered_map<const HostGauge*, GaugeShown> shown;
    std::vector<const HostGauge*> shown_order;   // the placed gauges, in placement order
    std::vector<GaugeShown*>      shown_now;     // what each of them shows, in the same order
    std::vector<size_t>           to_scale;      // this frame: gauges whose scaled pictures are brought up to date
    std::vector<TurnAhead>        turns;         // this frame: element images turned ahead
    std::vector<TurnBand>         turn_bands;
    // Which of turn_bands a thread of the pool has taken, room for as many
    // as turn_bands has: the pool's threads take their own gauges' bands
    // first, so a task of the round is a band taken, not band `task`.
    std::unique_ptr<std::atomic<bool>[]> turn_taken;
    size_t                        turn_taken_room = 0;
    int64_t                       turn_pixels = 0;      // this frame: of the images in `turns`
    bool                          turning_open = false;  // the pool's threads are turning `turn_bands`
    size_t                        turns_room = 128;      // turns handed to the pool in one round, at most
    const uint32_t* panel_data       = nullptr;   // the canvas it drew on; null: none kept
    int             panel_width      = 0;
    int             panel_height     = 0;
    uint32_t        panel_background = 0;
    std::vector<PanelView::Label> panel_labels;   // the panel's lettering it drew
    std::vector<PixBox> label_boxes;              // the panel pixels each label may reach
    std::vector<PixBox> panel_damage;             // this frame's, panel pixels
    CellRoom            panel_cells;
    std::vector<PixBox> panel_bands;              // this frame: damage drawn by the pool, in bands
    std::vector<int>    panel_band_drawer;        // for each band, the worker that drew a gauge it reaches
    std::unique_ptr<std::atomic<bool>[]> panel_taken;   // which bands are taken, room for panel_bands' capacity
    size_t              panel_taken_room = 0;
    // This frame: the gauges of to_scale, the most own-size pixels to draw
    // first (so that the largest does not start last), and their order.
    std::unique_ptr<ScaleWork[]>           scale_work;
    size_t                                 scale_work_room = 0;
    std::vector<std::pair<int64_t, size_t>> scale_order;   // own-size pixels to draw (negated), gauge
    CellRoom            gauge_cells;              // each gauge's own-size damage in turn
    std::vector<PixBox> reach_scratch;
    bool            drew_panel_size  = false;     // Renderer::panel_size of the frame before

    // The surface and context over the last output canvas.
    cairo_surface_t* target        = nullptr;
    cairo_t*         target_cr     = nullptr;
    const uint32_t*  target_data   = nullptr;
    int              target_width  = 0;
    int              target_height = 0;

    std::vector<const void*> swept;   // what let_go_of_removed last found placed and loaded
    int      processors = 0;   // the machine's, once asked
    DrawPool pool;             // last, so that its threads stop before anything they use goes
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

// Texture pixels to background pixels of a sprite (its texture scale usable).
void sprite_matrix(const HostElement& rec, cairo_matrix_t* m);

// How an element of `kind` is drawn (null for a kind not known); an icon
// is drawn as the picture it shows, through its key.
DrawFn draw_fn_of(uint32_t kind);

// Draws one gauge's tree through `cr`, whose transform maps the gauge's
// background pixels onto the output.  Draws nothing when the gauge's last
// draw did not plot.  With `own`, the output is the gauge's own-size
// picture and what can be laid straight onto its pixels is.
void draw_gauge(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const OwnTarget* own = nullptr);

// -------------------------------------------------- element_cache.cpp

// Draws an element through its element image: drawn afresh with `draw`
// into the image when its key or box has changed, then copied onto `cr`
// (with `own`, laid straight onto its pixels).
void draw_cached(Renderer& renderer, const HostGauge& gauge, cairo_t* cr, const HostElement& rec, DrawFn draw,
                 const OwnTarget* own = nullptr);

void release(ElementImage& image);

// The element image of `rec` for `key` over `box` (background pixels),
// drawn afresh with `draw` when its key or box has changed.  Null when it
// cannot be made or drawn.
ElementImage* element_image(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, DrawFn draw,
                            const ElementKey& key, const PixBox& box);

// The key an element is drawn from this frame and the background pixels it
// covers; monostate and an empty box when it draws nothing (hidden, a
// missing picture).  Keeps its element image from being let go.  `before`,
// when given, is what it showed in the frame before (a needle's box is
// then not worked out again when its key is the same).
void shown_key(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementShown& out,
               const ElementShown* before = nullptr);

// Plans the element images of a gauge's needles and sprites whose key
// changed this frame (`gs`, after its changes were found) to be turned
// ahead of the gauge's drawing, and makes their element images (caller's
// thread).  Once the planned images hold kPoolPays pixels, with `workers`
// above 1, the pool's threads start turning them while the caller goes on
// to the next gauges; the bands planned later are handed to them as they
// come.
void plan_turns_ahead(Renderer& renderer, const HostGauge& gauge, const GaugeShown& gs, int workers);

// Turns what is planned and not yet turned (on the caller's thread when the
// pool was not started), waits for the pool's threads, and keeps the images
// as drawn from their keys, so that the gauges' drawing copies them.
void finish_turns_ahead(Renderer& renderer);

// Adds to `damage` the background pixels an element shown as `shown`
// covers: a needle's turned outline as a box for each band of kCell rows
// it crosses, anything else its box.  Works out a needle's outline first
// when `fresh` (its key has just changed).
void add_reach(Renderer& renderer, const HostGauge& gauge, const HostElement& rec, ElementShown& shown, bool fresh,
               std::vector<PixBox>& damage);

// Lets go of element images and picture surfaces not drawn for a while
// (removed gauges, unloaded modules), now and then; moves the frame count
// on.
void prune_element_images(Renderer& renderer);

// --------------------------------------------------- gauge_scaler.cpp

// The scaled picture of a gauge drawn at `width` x `height` on the panel,
// made (or made afresh) when the gauge or its place changed size.  Null
// when it cannot be made; the gauge is then drawn straight onto the panel.
ScaledGauge* scaled_gauge(Renderer& renderer, const HostGauge& gauge, int width, int height);

// Brings a gauge's own-size picture up to date: drawn again inside each
// of `damage` (background pixels), or whole when `whole` or the scaled
// picture was never made.  Adds the parts of the scaled picture that this
// reaches to `to_filter` (its pixels), to be filtered again
// (filter_scaled).  `room` is the worker's (filter_rows).
void update_scaled(Renderer& renderer, const HostGauge& gauge, ScaledGauge& scaled, const std::vector<PixBox>& damage,
                   bool whole, std::vector<PixBox>& to_filter, FilterRoom& room);

// Filters a gauge's own-size picture into `part` of its scaled picture,
// each scaled pixel as in a whole filtering (so parts may be filtered in
// any order, on any thread).  `room` is the worker's.
void filter_scaled(ScaledGauge& scaled, const PixBox& part, FilterRoom& room);

// Filters the own-size pixels of `src` (`src_box` of the gauge's pixels, at
// `src_stride` a row; see-through beyond it) into `part` of the gauge's
// scaled picture, written to `dst` (`part`'s top-left pixel, `dst_stride`
// a row), each scaled pixel as in a whole filtering.  `room` is the
// worker's filter_rows.  When `out_spans` is given, it receives each
// written row's span of pixels that are not see-through (first, end; two a
// row, from part's left edge).
void filter_part(const ScaledGauge& scaled, const uint32_t* src, size_t src_stride, const PixBox& src_box,
                 const PixBox& part, uint32_t* dst, size_t dst_stride, FilterRoom& room, int32_t* out_spans);

void release(ScaledGauge& scaled);

// Lets go of scaled pictures not drawn for a while; called before the
// frame count moves on.
void prune_scaled_gauges(Renderer& renderer);

// ------------------------------------------------- turned_picture.cpp

// Draws `src` through `to_user` (source pixels to the user space of `cr`)
// onto the image under `cr`, composited over what is there: each pixel the
// average of the picture (see-through beyond it) over a footprint about the
// point under the pixel's centre, one picture pixel square (bilinear), or
// for a texture shown shrunk by more than a quarter as wide as the pixel
// spans on it (a box filter, so nothing aliases).  Within
// the clip's extents (the renderer clips to rectangles only), seen through
// the alpha of `mask` when given (its top-left corner on device pixel
// (mask_x, mask_y)); only the pixels the picture can reach are visited.
// False, and nothing drawn, when `cr` does not move by whole pixels or its
// target is not an ARGB32 image: the caller draws with cairo.
bool draw_turned(cairo_t* cr, const PixelsView& src, const cairo_matrix_t& to_user, TurnedAs as,
                 const PixelsView* mask, int mask_x, int mask_y);

// Plans `src` drawn through `to_device` (source pixels to device pixels)
// within [bx0, bx1) x [by0, by1) of the device, seen through `mask` as
// draw_turned does.  False when nothing would be drawn.
bool plan_turn(TurnPlan& plan, const PixelsView& src, const cairo_matrix_t& to_device, TurnedAs as, int bx0, int by0,
               int bx1, int by1, const PixelsView* mask, int mask_x, int mask_y);

// Draws the rows [from_y, to_y) of a planned turn onto `pixels` (`stride`
// pixels a row), composited over what is there; returns the pixels it
// may have changed.
PixBox turn_rows(const TurnPlan& plan, uint32_t* pixels, size_t stride, int from_y, int to_y);

// Composites n premultiplied pixels over those at `to`.
void composite_over(uint32_t* to, const uint32_t* from, size_t n);

// ------------------------------------------------------ panel_size.cpp

// The panel pixels (from the gauge's corner, within its place) that the
// gauge's own-size pixels `own` can reach when drawn at the panel's size.
PixBox panel_reach(const ScaledGauge& scaled, const PixBox& own);

// Brings the layers and kernels of a scaled gauge up to date for this
// frame's keys (`shown`); `across` is the worker's filter rows.
void update_layers(Renderer& renderer, const HostGauge& gauge, ScaledGauge& scaled, const GaugeShown& shown,
                   FilterRoom& room);

// Draws a scaled gauge at the panel's size onto the panel's pixels within
// `clip` (panel pixels), element by element in tree order.
void draw_at_panel_size(const HostGauge& gauge, const ScaledGauge& scaled, const GaugeShown& shown,
                        uint32_t* panel, size_t stride, const PixBox& clip);

}  // namespace panel
