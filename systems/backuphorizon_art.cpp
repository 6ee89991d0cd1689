// Artwork of the standby attitude indicator.  The bright and the dim set are
// drawn by the same functions; the dim pictures scale every colour down.
#include "systems/backuphorizon.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <cmath>

namespace {

using namespace backuphorizon;

constexpr uint32_t kSky    = 0x2E8BD8;
constexpr uint32_t kGround = 0x8A5A2B;
constexpr uint32_t kRim    = 0x141414;
constexpr double   kDimFactor = 0.45;
constexpr double   kBallRimWidth = 2.0;

const art::Point kMiddle = art::to_point(kCentre);
// The row of the symbol picture on which the discs' centre lies.
const double kSymbolLevel = kMiddle.y - kSymbolPosition.y;

// A colour of the set: unchanged for the bright set, darker for the dim one.
// Never pure black, which would be see-through.
uint32_t shade(uint32_t rgb, bool dim)
{
    if (!dim) return rgb;
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double c = static_cast<double>((rgb >> shift) & 0xFFu) * kDimFactor;
        out |= static_cast<uint32_t>(std::lround(c)) << shift;
    }
    return out == 0 ? art::kOpaqueBlack : out;
}

// A sky-and-ground disc, the horizon through the centre.
void horizon_disc(cairo_t* cr, double radius, bool dim)
{
    cairo_save(cr);
    cairo_arc(cr, kMiddle.x, kMiddle.y, radius, 0, 2 * M_PI);
    cairo_clip(cr);
    art::rect(cr, 0, 0, kGaugeSize, kMiddle.y, shade(kSky, dim));
    art::rect(cr, 0, kMiddle.y, kGaugeSize, kGaugeSize - kMiddle.y, shade(kGround, dim));
    cairo_restore(cr);
}

// Bank ring: the large disc, a white horizon line across the whole width and
// white bank marks on the upper arc (every 10 degrees to 30, then 60 and 90).
template <bool Dim>
void draw_ring(cairo_t* cr, int /*w*/, int /*h*/)
{
    const uint32_t white = shade(art::kWhite, Dim);
    horizon_disc(cr, kRingRadius, Dim);
    art::rect(cr, 0, kMiddle.y - 1.0, kGaugeSize, 2.0, white);
    for (int bank : {-90, -60, -30, -20, -10, 10, 20, 30, 60, 90}) {
        const bool major = bank % 30 == 0;
        art::tick(cr, kMiddle, bank, kRingRadius - (major ? 12.0 : 7.0), kRingRadius - 1.0, major ? 2.4 : 1.6,
                  white);
    }
    // A dark rim just outside the pitch ball's window, so that the ball's
    // edge reads against the ring of the same colours.  A circle about the
    // centre looks the same however the ring turns.
    art::ring(cr, kMiddle, kBallRadius, kBallRadius + kBallRimWidth, shade(kRim, Dim));
    // The zero-bank index: a small white triangle at the top of the ring.
    art::polygon(cr, {{kMiddle.x - 5, kMiddle.y - kRingRadius + 1}, {kMiddle.x + 5, kMiddle.y - kRingRadius + 1},
                      {kMiddle.x, kMiddle.y - kRingRadius + 10}},
                 white);
}

// Pitch ball.  Its window stays where it is while the picture behind it
// shifts with the pitch, so sky and ground cover the whole picture: the
// window shows ball, never the picture's edge, up to a shift of a quarter of
// the gauge.  Pitch bars lie at the distance the ball shifts for their
// pitch (kPitchPixelsPerUnit), so the bar at the aircraft symbol reads the
// pitch; every 5 units, longer every 10.  Ground lines converge on the
// centre.
template <bool Dim>
void draw_ball(cairo_t* cr, int /*w*/, int /*h*/)
{
    const uint32_t white = shade(art::kWhite, Dim);
    art::rect(cr, 0, 0, kGaugeSize, kMiddle.y, shade(kSky, Dim));
    art::rect(cr, 0, kMiddle.y, kGaugeSize, kGaugeSize - kMiddle.y, shade(kGround, Dim));
    art::rect(cr, 0, kMiddle.y - 1.0, kGaugeSize, 2.0, white);
    for (int pitch = 5; pitch <= 40; pitch += 5) {
        const double half = pitch % 10 == 0 ? 16.0 : 8.0;
        for (int side : {-1, 1}) {
            const double y = kMiddle.y + side * pitch * kPitchPixelsPerUnit;
            art::rect(cr, kMiddle.x - half, y - 0.75, 2 * half, 1.5, white);
        }
    }
    cairo_save(cr);
    cairo_set_line_width(cr, 1.0);
    art::set_colour(cr, white);
    const double depth = kGaugeSize - kMiddle.y;
    for (double spread : {-0.9, -0.45, 0.45, 0.9}) {
        cairo_move_to(cr, kMiddle.x, kMiddle.y);
        cairo_line_to(cr, kMiddle.x + spread * depth, kMiddle.y + depth);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Companion window of a disc picture: white where the disc is visible.
// Two-tone: drawn without smoothing, so every pixel is white or see-through.
// The ring's window reaches a pixel beyond its disc, so that the ring's own
// smoothed edge shows, and leaves out the knob (with a pixel to spare),
// which the background shows there; the ball's ends at its disc, inside the
// ring's rim, clear of the knob.
template <int Radius>
void draw_window(cairo_t* cr, int /*w*/, int /*h*/)
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    art::disc(cr, kMiddle, Radius, 0xFFFFFF);
    const art::Point knob = art::to_point(kKnobCentre);
    if (std::hypot(knob.x - kMiddle.x, knob.y - kMiddle.y) - kKnobRadius - 1.5 < Radius) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        art::disc(cr, knob, kKnobRadius + 1.5, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
}

// The background: black, a round case with a shaded bezel about the discs,
// see-through beyond it so the instrument is as round on the panel as its
// neighbours, and the adjustment knob at the lower right, knurled, its
// lowering half marked "-" and its raising half "+".
void draw_background(cairo_t* cr, int w, int /*h*/)
{
    const double case_radius = w / 2.0;
    art::disc(cr, kMiddle, case_radius, art::kOpaqueBlack);
    art::bezel(cr, kMiddle, case_radius, case_radius - kRingRadius - 1.5, 0xB8B8B8, 0x3C3C3C);
    // The boss at 3 o'clock through which the aircraft symbol's arm enters.
    art::rect(cr, w - 7.0, kMiddle.y - 4.0, 7.0, 8.0, 0x3A3A3A);

    const art::Point knob = art::to_point(kKnobCentre);
    art::disc(cr, knob, kKnobRadius + 1.0, 0x1A1A1A);
    art::disc(cr, knob, kKnobRadius, 0x2A2A2A);
    for (int k = 0; k < 24; ++k) art::tick(cr, knob, k * 15.0, kKnobRadius - 2.5, kKnobRadius, 1.2, art::kGrey);
    art::disc(cr, knob, kKnobRadius - 3.0, 0x4A4A4A);
    const art::Font signs = {art::kSans, 9.0, 700};
    art::text_centred(cr, knob.x - 3.5, knob.y, "-", signs, art::kWhite);
    art::text_centred(cr, knob.x + 3.5, knob.y, "+", signs, art::kWhite);
}

void draw_nothing(cairo_t* /*cr*/, int /*w*/, int /*h*/) {}

// Aircraft symbol: orange wings and centre dot on grey struts, and a grey arm
// running to the right edge, where it enters the case through the boss the
// background draws.  The arm is a thin dark rod with a lit upper edge, so it
// reads as the symbol's support rather than as a bar across the ring.  The
// wings, the dot and the arm lie on the row of the discs' centre
// (kSymbolLevel), so that with the knob at its middle the symbol sits on the
// horizon in level flight; the struts hang below them.
void draw_symbol(cairo_t* cr, int w, int /*h*/)
{
    const double mid = kSymbolLevel;
    art::rect(cr, kMiddle.x + 34, mid - 1.0, w - (kMiddle.x + 34), 2.0, 0x4A4A4A);        // arm
    art::rect(cr, kMiddle.x + 34, mid - 1.0, w - (kMiddle.x + 34), 0.8, 0x9A9A9A);
    art::rect(cr, kMiddle.x - 34, mid + 1.0, 4.0, 6.0, art::kGrey);                     // struts
    art::rect(cr, kMiddle.x + 30, mid + 1.0, 4.0, 6.0, art::kGrey);
    art::rect(cr, kMiddle.x - 36, mid - 2.0, 26.0, 4.0, art::kOrange);                  // wings
    art::rect(cr, kMiddle.x + 10, mid - 2.0, 26.0, 4.0, art::kOrange);
    art::disc(cr, {kMiddle.x, mid}, 2.5, art::kOrange);                                 // centre dot
}

// Bank pointer: an orange triangle pointing up.
void draw_pointer(cairo_t* cr, int w, int h)
{
    art::polygon(cr, {{w / 2.0, 0.0}, {static_cast<double>(w), static_cast<double>(h)}, {0.0, static_cast<double>(h)}},
                 art::kOrange);
}

constexpr int kRing = static_cast<int>(kRingRadius);
constexpr int kBall = static_cast<int>(kBallRadius);

const std::vector<art::Picture> kPictures = {
    /* id                                  w               h               depth  draw */
    {kBackgroundImage,                     kGaugeSize,     kGaugeSize,     24,    draw_background},
    {kSelectorImage,                       1,              1,              24,    draw_nothing},
    {kSymbolImage,                         kSymbolWidth,   kSymbolHeight,  24,    draw_symbol},
    {kPointerImage,                        kPointerWidth,  kPointerHeight, 24,    draw_pointer},
    {kBrightRingImage,                     kGaugeSize,     kGaugeSize,     24,    draw_ring<false>},
    {kBrightRingImage + kWindowOffset,     kGaugeSize,     kGaugeSize,     24,    draw_window<kRing + 1>},
    {kBrightBallImage,                     kGaugeSize,     kGaugeSize,     24,    draw_ball<false>},
    {kBrightBallImage + kWindowOffset,     kGaugeSize,     kGaugeSize,     24,    draw_window<kBall>},
    {kDimRingImage,                        kGaugeSize,     kGaugeSize,     24,    draw_ring<true>},
    {kDimRingImage + kWindowOffset,        kGaugeSize,     kGaugeSize,     24,    draw_window<kRing + 1>},
    {kDimBallImage,                        kGaugeSize,     kGaugeSize,     24,    draw_ball<true>},
    {kDimBallImage + kWindowOffset,        kGaugeSize,     kGaugeSize,     24,    draw_window<kBall>},
};

}  // namespace

ART_MODULE({"backuphorizon", kPictures});
