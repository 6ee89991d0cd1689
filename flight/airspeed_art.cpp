// Artwork of the airspeed indicator.  The graduations sit at the directions
// the pointers' calibration gives for each speed, so a pointer over a mark
// reads that mark.
#include "flight/airspeed.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <cmath>
#include <string>

namespace {

const art::Point kCentre = art::to_point(airspeed::kCentre);

// Radii on the dial, pixels from the centre.
constexpr double kFaceRadius   = 86.0;
constexpr double kTickOuter    = 78.0;
constexpr double kMajorInner   = 67.0;
constexpr double kMinorInner   = 72.0;
constexpr double kNumberEdge   = 63.0;  // numerals' ink ends this far out

double direction(double knots)
{
    return art::table_direction(airspeed::kCentre, airspeed::kScale, knots);
}

// A numeral upright with its ink just inside radius `edge` at a clock angle:
// a wide numeral sits further in at 3 and 9 o'clock than at 12 and 6, so all
// keep the same gap to the graduations.
void numeral_inside(cairo_t* cr, double clock_degrees, double edge, const char* text,
                    const art::Font& font)
{
    const art::Point ink = art::text_size(cr, text, font);
    const double a = art::clock_to_cairo(clock_degrees);
    const double reach = ink.x / 2.0 * std::fabs(std::cos(a)) + ink.y / 2.0 * std::fabs(std::sin(a));
    art::numeral(cr, kCentre, clock_degrees, edge - reach, text, font, art::kWhite);
}

bool is_numbered(int knots)
{
    return knots >= 60 && knots <= 400 && (knots <= 200 ? knots % 20 == 0 : knots % 50 == 0);
}

void draw_dial(cairo_t* cr, int /*w*/, int /*h*/)
{
    art::bezel(cr, kCentre, 90.0, 5.0, 0x9A9A9A, 0x3A3A3A);
    art::disc(cr, kCentre, kFaceRadius, art::kOpaqueBlack);

    // Graduations every 10 knots from 60 to 450; the numbered ones longer.
    for (int knots = 60; knots <= 450; knots += 10) {
        const bool major = is_numbered(knots) || knots == 450;
        art::tick(cr, kCentre, direction(knots), major ? kMajorInner : kMinorInner, kTickOuter,
                  major ? 2.2 : 1.2, art::kWhite);
    }
    // A red radial line at the top of the scale.
    art::tick(cr, kCentre, direction(450.0), kMajorInner - 4.0, kTickOuter + 2.0, 2.6, art::kRed);

    // Condensed figures: 180 and 200 stand only 18 degrees apart at the
    // bottom of the dial, where the numerals sit side by side, and 160 stands
    // close above 180.  There 160 and 200 lean a few degrees away from 180,
    // off their graduations' lines but still over them, so that clear gaps
    // of 6 pixels and more part the three (2 to 3 pixels when set on the
    // lines).
    const art::Font numbers = {"DejaVu Sans Condensed", 8.5, 700};
    struct Lean { int knots; double degrees; };
    constexpr Lean kLeans[] = {{160, -4.0}, {200, 5.0}};
    for (int knots = 60; knots <= 400; knots += 10) {
        if (!is_numbered(knots)) continue;
        double lean = 0.0;
        for (const Lean& l : kLeans)
            if (l.knots == knots) lean = l.degrees;
        const std::string text = std::to_string(knots);
        numeral_inside(cr, direction(knots) + lean, kNumberEdge, text.c_str(), numbers);
    }

    const art::Font lettering = {art::kSans, 10.0, 700};
    art::text_centred(cr, kCentre.x, kCentre.y - 24.0, "IAS", lettering, art::kWhite);
    art::text_centred(cr, kCentre.x, kCentre.y + 26.0, "KTS", lettering, art::kWhite);

    // The flag window right of the centre, white-edged.
    const PixPoint flag = airspeed::kFlagPosition;
    art::rect(cr, flag.x - 2.0, flag.y - 2.0, 22.0, 14.0, art::kWhite);
    art::rect(cr, flag.x - 1.0, flag.y - 1.0, 20.0, 12.0, 0x202020);

    // The speed-reference knob at the lower right, split into its halves.
    const PixBox lower = airspeed::kKnobLower;
    const PixBox raise = airspeed::kKnobRaise;
    const art::Point knob = {(lower.x + raise.x + raise.width) / 2.0, lower.y + lower.height / 2.0};
    art::disc(cr, knob, 14.5, 0x2A2A2A);
    for (int k = 0; k < 24; ++k)
        art::tick(cr, knob, k * 15.0, 11.5, 14.5, 1.2, art::kGrey);
    art::disc(cr, knob, 10.5, 0x4A4A4A);
    art::text_centred(cr, knob.x - 5.0, knob.y, "-", {art::kSans, 11.0, 700}, art::kWhite);
    art::text_centred(cr, knob.x + 5.0, knob.y, "+", {art::kSans, 11.0, 700}, art::kWhite);
}

// The two pointers: hub at the pivot, pointing right.
art::NeedleStyle pointer_style(uint32_t colour)
{
    art::NeedleStyle style;
    style.pivot      = art::to_point(airspeed::kPointerPivot);
    style.tip_x      = 78.5;
    style.tail_x     = 0.5;
    style.width      = 4.0;
    style.tip_width  = 1.2;
    style.hub_radius = 5.0;
    style.shape      = art::NeedleShape::Lance;
    style.colour     = colour;
    style.hub_colour = art::kGrey;
    return style;
}

void draw_pointer(cairo_t* cr, int /*w*/, int /*h*/)
{
    art::needle(cr, pointer_style(art::kWhite));
}

// Red and white stripes along a bar.
void draw_max_speed_pointer(cairo_t* cr, int w, int /*h*/)
{
    const art::Point pivot = art::to_point(airspeed::kPointerPivot);
    for (int x = 8; x < w - 1; x += 6)
        art::rect(cr, x, pivot.y - 1.5, 6.0, 3.0, (x / 6) % 2 == 0 ? art::kRed : art::kWhite);
    art::disc(cr, pivot, 3.5, art::kGrey);
}

// The triangle points toward the dial centre (left in the picture).
void draw_marker(cairo_t* cr, int w, int h)
{
    art::polygon(cr, {{0.5, h / 2.0}, {double(w), 0.5}, {double(w), h - 0.5}}, art::kOrange);
}

void draw_flag_hidden(cairo_t* cr, int w, int h) { art::rect(cr, 0, 0, w, h, 0x202020); }
void draw_flag_shown(cairo_t* cr, int w, int h)  { art::rect(cr, 0, 0, w, h, art::kRed); }

const std::vector<art::Picture> kPictures = {
    /* id                          w    h    depth  draw */
    {airspeed::kDialImage,       181, 181,  8,     draw_dial},
    {airspeed::kPointerImage,     79,  11,  8,     draw_pointer},
    {airspeed::kMaxSpeedImage,    79,  11,  8,     draw_max_speed_pointer},
    {airspeed::kMarkerImage,      11,  12,  8,     draw_marker},
    {airspeed::kFlagHidden,       17,  10,  8,     draw_flag_hidden},
    {airspeed::kFlagShown,        18,   9,  8,     draw_flag_shown},
};

}  // namespace

ART_MODULE({"airspeed", kPictures});
