// Artwork of the radio magnetic indicator.
//
// Every picture is 8-bit palette; pure black is see-through, so the
// background is black but for the lubber index and the window is an opaque
// near-black disc with see-through corners.
#include "flight/radiomag.h"
#include "artwork/art.h"
#include "artwork/draw.h"

namespace {

using namespace radiomag;

constexpr uint32_t kCardFace   = 0x1C1C1C;  // dark card face
constexpr uint32_t kHubGrey    = 0x8A8A8A;  // double-bar hub, group 0
constexpr uint32_t kHubDark    = 0x3C3C3C;  // double-bar hub, group 1
constexpr uint32_t kFlagRed    = 0xD01818;
constexpr uint32_t kFlagEdge   = 0x801010;
constexpr uint32_t kPointerYel = 0xF0C800;
constexpr uint32_t kPointerGrn = 0x20C040;

// 0x1000: see-through but for the red lubber index, a small downward
// triangle over the top of the card window.
void draw_background(cairo_t* cr, int, int)
{
    const PixBox& b = kLubberIndex;
    const double left = b.x, right = b.x + b.width, top = b.y, bottom = b.y + b.height;
    art::polygon(cr, {{left, top}, {right, top}, {(left + right) / 2.0, bottom}}, art::kRed);
}

// 0x1100: the compass card, heading 0 (N) at the top and rising clockwise.
// Graduations every 5 degrees, longer every 10; the tens of degrees every 30
// with N, E, S and W at the cardinal points, each read from the centre.  The
// texture is shrunk by the sprite's texture scale into its window, so the
// lettering is drawn that much larger than it is seen.
//
// The instrument's case is the card's rim: a metal ring round the card's
// edge, the same all round, so it looks fixed however the card turns (the
// background is see-through but for the lubber index, which sits on it).
void draw_card(cairo_t* cr, int w, int h)
{
    const art::Point centre = {w / 2.0, h / 2.0};
    const double r = w / 2.0 - 1.0;
    art::disc(cr, centre, r, kCardFace);
    art::ring(cr, centre, r - 4.0, r, 0x9A9A9A);
    art::ring(cr, centre, r - 10.0, r - 4.0, 0x5C5C5C);
    art::ring(cr, centre, r - 12.0, r - 10.0, 0x141414);
    const double edge = r - 13.0;   // the card's own edge, inside the rim
    for (int d = 0; d < 360; d += kCardMinorStep) {
        const bool major = d % kCardMajorStep == 0;
        art::tick(cr, centre, d, major ? edge - 16.0 : edge - 9.0, edge, major ? 3.5 : 2.5, art::kWhite);
    }
    const art::Font letters = {art::kSans, 30.0, 700};
    const art::Font numbers = {art::kSans, 24.0, 700};
    for (const CardLabel& label : kCardLabels) {
        const bool cardinal = label.degrees % 90 == 0;
        art::numeral_turned(cr, centre, label.degrees, edge - 35.0, label.text,
                            cardinal ? letters : numbers, art::kWhite);
    }
}

// 0x1103: the card's window, an opaque near-black disc; the card shows
// through it, the corners are see-through.
void draw_window(cairo_t* cr, int w, int h)
{
    art::disc(cr, {w / 2.0, h / 2.0}, w / 2.0, art::kOpaqueBlack);
}

// 0x1250: green single-bar pointer, drawn pointing right with its arrow
// head at the right end and its tail reaching the left end.
void draw_single_bar(cairo_t* cr, int w, int)
{
    art::NeedleStyle style;
    style.pivot      = art::to_point(kPointerPivot);
    style.tip_x      = w - 1.0;
    style.tail_x     = 3.0;
    style.width      = 4.0;
    style.tip_width  = 5.0;
    style.hub_radius = 5.0;
    style.shape      = art::NeedleShape::Arrow;
    style.colour     = kPointerGrn;
    style.hub_colour = kPointerGrn;
    art::needle(cr, style);
}

// The yellow hollow double-bar pointer, pointing right: two parallel bars
// from the tail to a hollow arrow head at the right end, a hub at the pivot.
void draw_double_bar(cairo_t* cr, int w, uint32_t hub)
{
    const art::Point p   = art::to_point(kPointerPivot);
    const double gap     = 4.0;              // half the distance between the bars
    const double head_w  = 10.0;             // half the width of the arrow head
    const double tip     = w - 1.5;
    const double head_at = tip - 22.0;       // where the bars meet the head
    const double tail    = 3.5;
    cairo_save(cr);
    art::set_colour(cr, kPointerYel);
    cairo_set_line_width(cr, 2.4);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_move_to(cr, tail, p.y - gap);
    cairo_line_to(cr, head_at, p.y - gap);
    cairo_line_to(cr, head_at, p.y - head_w);
    cairo_line_to(cr, tip, p.y);
    cairo_line_to(cr, head_at, p.y + head_w);
    cairo_line_to(cr, head_at, p.y + gap);
    cairo_line_to(cr, tail, p.y + gap);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_restore(cr);
    art::disc(cr, p, 8.0, hub);
    art::disc(cr, p, 2.5, art::kOpaqueBlack);
}

void draw_double_bar_grey(cairo_t* cr, int w, int) { draw_double_bar(cr, w, kHubGrey); }
void draw_double_bar_dark(cairo_t* cr, int w, int) { draw_double_bar(cr, w, kHubDark); }

// 0x1300 and 0x1403: one see-through picture each; nothing to draw.
void draw_nothing(cairo_t*, int, int) {}

// 0x1400: the HDG warning flag, a red triangle in the upper left of the card
// window with its right angle towards the card's centre, lettered HDG.
void draw_flag(cairo_t* cr, int w, int h)
{
    const double x0 = 0.5, y0 = 0.5, x1 = w - 0.5, y1 = h - 0.5;
    art::polygon(cr, {{x1, y0}, {x1, y1}, {x0, y1}}, kFlagEdge);
    art::polygon(cr, {{x1 - 1.5, y0 + 2.5}, {x1 - 1.5, y1 - 1.5}, {x0 + 4.0, y1 - 1.5}}, kFlagRed);
    art::text_centred(cr, x1 - 14.0, y1 - 7.5, "HDG", {art::kSans, 9.0, 700}, art::kWhite);
}

const std::vector<art::Picture> kPictures = {
    /* id                    w                       h                        depth  draw */
    {kBackgroundImage,       kBackgroundSize.width,  kBackgroundSize.height,  8,     draw_background},
    {kCardImage,             kCardSize,              kCardSize,               8,     draw_card},
    {kCardWindowImage,       kWindowSize,            kWindowSize,             8,     draw_window},
    {kDoubleBarImage,        kPointerSize.width,     kPointerSize.height,     8,     draw_double_bar_grey},
    {kSingleBarImage,        kPointerSize.width,     kPointerSize.height,     8,     draw_single_bar},
    {kDoubleBarDarkImage,    kPointerSize.width,     kPointerSize.height,     8,     draw_double_bar_dark},
    {kCarrierImage,          1,                      1,                       8,     draw_nothing},
    {kFlagImage,             kFlagSize.width,        kFlagSize.height,        8,     draw_flag},
    {kNoFlagImage,           kFlagSize.width,        kFlagSize.height,        8,     draw_nothing},
};

}  // namespace

ART_MODULE({"radiomag", kPictures});
