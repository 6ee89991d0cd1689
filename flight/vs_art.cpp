// Artwork of the vertical speed indicator.
//
// The dial's graduations sit where the pointer points for their values: each
// mark is placed at the direction the calibration table gives for its value
// in feet per minute, seen from the pivot, by the same rule the host turns
// the pointer with.  The table is linear, so the marks are even in value:
// zero at 9 o'clock, climb clockwise over the top, descent anticlockwise
// under the bottom, and the shared 6 at 3 o'clock with a bracket whose upper
// arm is the end of the descent scale and whose lower arm the end of the
// climb scale.
#include "flight/vs.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <cmath>

namespace {

using art::Point;

double direction(double feet_per_minute) { return art::table_direction(vs::kCentre, vs::kTable, feet_per_minute); }

constexpr uint32_t kLegendBlue = 0x6FA8F0;   // light enough to read on the black face
constexpr uint32_t kWindowFrame = 0x8C8C8C;  // the readout window's frame, of the bezel's grey

const art::Font kNumerals = {art::kSans, 10, 700};
const art::Font kWords    = {art::kSans, 7, 700};
const art::Font kLegend   = {"DejaVu Sans Condensed", 8, 700};

// Numbered graduations, thousands of feet per minute, on both halves.
struct Mark { double thousands; const char* label; };
constexpr Mark kMarks[] = {
    {0.5, ".5"}, {1, "1"}, {2, "2"}, {4, "4"},
};

// The readout window: the readout's box with a pixel of frame round it.  The
// box reaches the dial's right edge, so the window is cut into the face and
// the bezel alike, as on the instrument; nothing of the dial is drawn inside.
struct Window { double left, top, right, bottom; };
constexpr Window kWindow = {vs::kReadoutPosition.x - 1.0, vs::kReadoutPosition.y - 1.0,
                            double(vs::kReadoutPosition.x + vs::kReadoutBox.width),
                            double(vs::kReadoutPosition.y + vs::kReadoutBox.height) + 1.0};
constexpr double kClearance = 2.0;   // graduations keep this far from the frame

// Whether the segment from a to b comes within kClearance of the window.
bool near_window(art::Point a, art::Point b)
{
    for (double t = 0.0; t <= 1.0; t += 0.05) {
        const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
        if (x > kWindow.left - kClearance && x < kWindow.right + kClearance &&
            y > kWindow.top - kClearance && y < kWindow.bottom + kClearance)
            return true;
    }
    return false;
}

// A graduation, left out where it would run into the readout window.
void graduation(cairo_t* cr, art::Point c, double dir, double r_inner, double r_outer, double width)
{
    if (near_window(art::clock_point(c, dir, r_inner), art::clock_point(c, dir, r_outer))) return;
    art::tick(cr, c, dir, r_inner, r_outer, width, art::kWhite);
}

// A numeral at its graduation, or, where it would come near the window, at
// the same radius turned clockwise (down, away from the window) until it is
// clear: the lower 4, just below the readout.
void numeral_clear_of_window(cairo_t* cr, art::Point c, double dir, double radius, const char* text)
{
    const art::Point ink = art::text_size(cr, text, kNumerals);
    for (double turn = 0.0; turn < 30.0; turn += 0.5) {
        const art::Point at = art::clock_point(c, dir + turn, radius);
        const art::Point a = {at.x - ink.x / 2.0, at.y - ink.y / 2.0}, b = {at.x + ink.x / 2.0, at.y + ink.y / 2.0};
        if (!near_window(a, b) && !near_window({a.x, b.y}, {b.x, a.y})) {
            art::text_centred(cr, at.x, at.y, text, kNumerals, art::kWhite);
            return;
        }
    }
}

void draw_dial(cairo_t* cr, int w, int h)
{
    const Point face = {w / 2.0, h / 2.0};
    art::bezel(cr, face, w / 2.0, 5, 0xB8B8B8, 0x3C3C3C);
    art::disc(cr, face, w / 2.0 - 5.5, art::kOpaqueBlack);

    const Point c = art::to_point(vs::kCentre);
    const double end = vs::kTable[2].value;   // 6000: both ends of the scale

    // Minor graduations: every 250 ft/min up to 1000, every 500 beyond.
    for (double v = 250; v < end; v += v < 1000 ? 250 : 500) {
        const double r_inner = std::fmod(v, 500.0) == 0.0 ? 55 : 57.5;
        graduation(cr, c, direction(v), r_inner, 62, 1);
        graduation(cr, c, direction(-v), r_inner, 62, 1);
    }
    // Zero, and the numbered graduations of the climb and descent halves;
    // a numeral that would touch the readout window moves clear of it.
    graduation(cr, c, direction(0), 50, 62, 2.5);
    art::numeral(cr, c, direction(0), 42, "0", kNumerals, art::kWhite);
    for (const Mark& m : kMarks) {
        for (double sign : {1.0, -1.0}) {
            const double dir = direction(sign * m.thousands * 1000.0);
            graduation(cr, c, dir, 51, 62, 2);
            numeral_clear_of_window(cr, c, dir, 43, m.label);
        }
    }
    // The bracket at the 6: one arm at each end of the scale, joined outside.
    const double upper_arm = direction(-end);
    const double lower_arm = direction(end);
    art::tick(cr, c, upper_arm, 52, 62, 2, art::kWhite);
    art::tick(cr, c, lower_arm, 52, 62, 2, art::kWhite);
    art::arc_band(cr, c, 61, 63, upper_arm, lower_arm, art::kWhite);
    art::numeral(cr, c, (upper_arm + lower_arm) / 2.0 - 4.0, 43, "6", kNumerals, art::kWhite);

    // The readout window: a dark recess framed in the bezel's grey, open at
    // the dial's edge.
    art::rect(cr, kWindow.left, kWindow.top, w - kWindow.left, kWindow.bottom - kWindow.top, kWindowFrame);
    art::rect(cr, kWindow.left + 1.0, kWindow.top + 1.0, w - kWindow.left - 1.0, kWindow.bottom - kWindow.top - 2.0,
              art::kOpaqueBlack);

    // UP above the zero line, DOWN below it; the legend over the pivot, in a
    // condensed face large enough to read at the gauge's own size.
    art::numeral(cr, c, 295, 22, "UP", kWords, art::kWhite);
    art::numeral(cr, c, 245, 23, "DOWN", kWords, art::kWhite);
    art::text_centred(cr, c.x, 46, "VERTICAL SPEED", kLegend, kLegendBlue);
    art::text_centred(cr, c.x, 56, "1000 FT/MIN", kLegend, kLegendBlue);
}

// The pointer: white, pointing right from a dark hub on the pivot (10, 10).
void draw_needle(cairo_t* cr, int w, int /*h*/)
{
    art::NeedleStyle s;
    s.pivot      = art::to_point({10, 10});
    s.tail_x     = 2;
    s.tip_x      = w - 1.0;
    s.width      = 4;
    s.tip_width  = 1;
    s.hub_radius = 8.5;
    s.colour     = art::kWhite;
    s.hub_colour = 0x2A2A2A;
    art::needle(cr, s);
    art::ring(cr, s.pivot, 7.5, 8.5, 0x5A5A5A);
}

const std::vector<art::Picture> kPictures = {
    /* id               w    h    depth  draw */
    {vs::kDialImage,   147, 147, 24,    draw_dial},
    {vs::kNeedleImage,  64,  19, 24,    draw_needle},
};

}  // namespace

ART_MODULE({"corvan_vs", kPictures});
