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

constexpr uint32_t kLegendBlue = 0x4C8CE8;

const art::Font kNumerals = {art::kSans, 10, 700};
const art::Font kWords    = {art::kSans, 7, 700};
const art::Font kLegend   = {art::kSans, 6.5, 700};
const art::Font kLegendSmall = {art::kSans, 5.5, 400};

// Numbered graduations, thousands of feet per minute, on both halves.
struct Mark { double thousands; const char* label; };
constexpr Mark kMarks[] = {
    {0.5, ".5"}, {1, "1"}, {2, "2"}, {4, "4"},
};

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
        art::tick(cr, c, direction(v), r_inner, 62, 1, art::kWhite);
        art::tick(cr, c, direction(-v), r_inner, 62, 1, art::kWhite);
    }
    // Zero, and the numbered graduations of the climb and descent halves.
    art::tick(cr, c, direction(0), 50, 62, 2.5, art::kWhite);
    art::numeral(cr, c, direction(0), 42, "0", kNumerals, art::kWhite);
    for (const Mark& m : kMarks) {
        for (double sign : {1.0, -1.0}) {
            const double dir = direction(sign * m.thousands * 1000.0);
            art::tick(cr, c, dir, 51, 62, 2, art::kWhite);
            art::numeral(cr, c, dir, 43, m.label, kNumerals, art::kWhite);
        }
    }
    // The bracket at the 6: one arm at each end of the scale, joined outside.
    const double upper_arm = direction(-end);
    const double lower_arm = direction(end);
    art::tick(cr, c, upper_arm, 51, 62, 2, art::kWhite);
    art::tick(cr, c, lower_arm, 51, 62, 2, art::kWhite);
    art::arc_band(cr, c, 61, 63, upper_arm, lower_arm, art::kWhite);
    art::numeral(cr, c, (upper_arm + lower_arm) / 2.0, 43, "6", kNumerals, art::kWhite);

    // UP above the zero line, DOWN below it; the legend over the pivot.
    art::numeral(cr, c, 295, 22, "UP", kWords, art::kWhite);
    art::numeral(cr, c, 245, 23, "DOWN", kWords, art::kWhite);
    art::text_centred(cr, c.x, 47, "VERTICAL SPEED", kLegend, kLegendBlue);
    art::text_centred(cr, c.x, 55, "THOUSAND FT PER MIN", kLegendSmall, kLegendBlue);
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
