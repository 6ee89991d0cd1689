// draw.h - shared drawing helpers for the gauges' artwork.
//
// Every *_art.cpp draws its pictures with cairo through these helpers, so
// that all dials share one geometry (clock angles, calibration directions),
// one set of faces and one look for needles, bezels, buttons and drums.
//
// Conventions used throughout:
//   * Colours are 0xRRGGBB.  Pure black (0x000000) is see-through in a
//     picture; paint opaque black with kOpaqueBlack.
//   * A clock angle is in degrees, clockwise from 12 o'clock, as the host
//     measures needle directions.  Cairo angles are radians from 3 o'clock,
//     clockwise on the picture (y grows downwards).
//   * Coordinates are picture pixels; pixel (x, y) has its centre at
//     (x + 0.5, y + 0.5) (to_point).  Needles turn about pixel centres.
//   * Helpers leave the cairo state as they found it (save/restore inside).
//
// The helpers only ever get added to; existing names and meanings stay.
#pragma once

#include "runtime/gauge.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace art {

// ------------------------------------------------------------------ colours

constexpr uint32_t kOpaqueBlack = 0x0A0A0A;  // reads as black, is not see-through
constexpr uint32_t kWhite       = 0xF2F2F2;  // graduations, numerals, needles
constexpr uint32_t kLitYellow   = 0xFFD21E;  // lit button label
constexpr uint32_t kUnlitWhite  = 0xE8E8E8;  // unlit button label
constexpr uint32_t kRed         = 0xD82020;  // limit marks, flags
constexpr uint32_t kYellow      = 0xF0C800;  // caution bands
constexpr uint32_t kGreen       = 0x20B040;  // normal-range bands
constexpr uint32_t kOrange      = 0xF08020;  // markers, symbols
constexpr uint32_t kGrey        = 0x7A7A7A;  // bezels, hubs, struts

// Sets cairo's source to an opaque 0xRRGGBB colour.
void set_colour(cairo_t* cr, uint32_t rgb);
// Sets cairo's source to a 0xRRGGBB colour with the given opacity (0..1).
void set_colour(cairo_t* cr, uint32_t rgb, double alpha);

// ----------------------------------------------------------------- geometry

struct Point { double x, y; };

// One calibration row as the gauges define them: a value and the picture
// pixel the needle points at for it.
struct CalPoint { double value; PixPoint point; };

// Clock angle (degrees clockwise from 12 o'clock) to a cairo angle (radians).
double clock_to_cairo(double clock_degrees);
// Cairo angle (radians) to a clock angle, normalised to 0 <= angle < 360.
double cairo_to_clock(double radians);
// The point at a clock angle and radius from a centre.
Point clock_point(Point centre, double clock_degrees, double radius);
// Clock angle of `point` seen from `centre` (pixel coordinates as given,
// exactly the host's rule for a calibration point), 0 <= angle < 360.
double clock_direction(PixPoint centre, PixPoint point);
// Direction the host shows for `value` on a needle at `centre` calibrated by
// `table` (rising values): linear in value between neighbouring rows, turning
// clockwise from each row's direction to the next; outside the table held at
// the end rows.  0 <= result < 360.
double table_direction(PixPoint centre, const CalPoint* table, size_t count, double value);
// The same for any row type with `.value` and `.point` members.
template <class Row, size_t N>
double table_direction(PixPoint centre, const Row (&rows)[N], double value)
{
    CalPoint table[N];
    for (size_t i = 0; i < N; ++i) table[i] = {rows[i].value, rows[i].point};
    return table_direction(centre, table, N, value);
}
// The centre of pixel `p`: (x + 0.5, y + 0.5).  Pivots and calibration
// points name pixels; the renderer turns needles about pixel centres too.
Point to_point(PixPoint p);

// -------------------------------------------------------------------- fonts

// A face by fontconfig name, a size in pixels (the em size) and a weight on
// the 100..900 scale (400 regular, 700 bold).
struct Font {
    const char* face   = "DejaVu Sans";
    double      size   = 16.0;
    int         weight = 400;
};

constexpr const char* kSans         = "DejaVu Sans";    // lettering, numerals
constexpr const char* kSerif        = "DejaVu Serif";   // serif lettering
constexpr const char* kSevenSegment = "DSEG7 Classic";  // seven-segment readouts

// Makes `font` the current face of `cr` (looked up through fontconfig once
// and cached; unhinted grey antialiasing so pictures are reproducible).
void select_font(cairo_t* cr, const Font& font);
// Width and height of the ink of `text` in `font`, in pixels.
Point text_size(cairo_t* cr, const char* text, const Font& font);
// Draws `text` with the centre of its ink at (x, y), in the current source colour
// unless `rgb` is given.
void text_centred(cairo_t* cr, double x, double y, const char* text, const Font& font);
void text_centred(cairo_t* cr, double x, double y, const char* text, const Font& font, uint32_t rgb);
// Draws `text` with its baseline starting at (x, y) (left aligned).
void text_at(cairo_t* cr, double x, double y, const char* text, const Font& font, uint32_t rgb);

// ------------------------------------------------------------- dial marks

// A graduation: a radial line at a clock angle from radius r_inner to r_outer.
void tick(cairo_t* cr, Point centre, double clock_degrees, double r_inner, double r_outer,
          double width, uint32_t rgb);
// A numeral (or any label) upright, its ink centred at a clock angle and radius.
void numeral(cairo_t* cr, Point centre, double clock_degrees, double radius, const char* text,
             const Font& font, uint32_t rgb);
// A label turned with the dial: its ink centred at the clock angle and radius,
// its baseline tangent to the circle (reads left to right when clockwise).
void numeral_turned(cairo_t* cr, Point centre, double clock_degrees, double radius,
                    const char* text, const Font& font, uint32_t rgb);
// A coloured band on a dial: the ring between r_inner and r_outer from one
// clock angle clockwise to another.
void arc_band(cairo_t* cr, Point centre, double r_inner, double r_outer, double clock_from,
              double clock_to, uint32_t rgb);

// --------------------------------------------------------- discs and rings

// A filled disc.
void disc(cairo_t* cr, Point centre, double radius, uint32_t rgb);
// A ring between two radii.
void ring(cairo_t* cr, Point centre, double r_inner, double r_outer, uint32_t rgb);
// A bezel: a ring of `width` inside radius r_outer, shaded from light at the
// top left to dark at the bottom right, with a thin dark rim inside.
void bezel(cairo_t* cr, Point centre, double r_outer, double width, uint32_t light, uint32_t dark);
// A screw head: a grey disc with a slot at the given clock angle.
void screw(cairo_t* cr, Point centre, double radius, double slot_clock_degrees);

// ------------------------------------------------------------ simple shapes

// Adds a rounded rectangle to the current path.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r);
// A filled rounded rectangle.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t rgb);
// A filled polygon through the given points.
void polygon(cairo_t* cr, const std::vector<Point>& points, uint32_t rgb);
// A filled rectangle.
void rect(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb);

// ------------------------------------------------------------------ needles

enum class NeedleShape {
    Lance,  // tapers from the hub to a point at tip_x
    Bar,    // straight bar of constant width ending square at tip_x
    Arrow,  // bar with an arrow head whose point is at tip_x
};

// A needle drawn pointing right (3 o'clock) with its pivot hub at `pivot`,
// which is the needle's `offset` in the element table.
struct NeedleStyle {
    Point       pivot      = {6.5, 8.5};   // hub centre: centre of the `offset` pixel
    double      tip_x      = 100;          // x of the pointing end
    double      tail_x     = 0;            // x of the counterweight end (<= pivot.x)
    double      width      = 4;            // shaft width at the hub
    double      tip_width  = 1;            // Lance: width at the tip; Arrow: head is 2.5 x width wide
    double      hub_radius = 5;            // 0 for no hub
    NeedleShape shape      = NeedleShape::Lance;
    uint32_t    colour     = kWhite;       // shaft
    uint32_t    hub_colour = kWhite;       // hub disc
};
void needle(cairo_t* cr, const NeedleStyle& style);

// ------------------------------------------------------- buttons and levers

// A push-button face filling the box: rounded dark face, the label centred
// in white (unlit, mode off) or yellow (lit, mode on).
void button(cairo_t* cr, double x, double y, double w, double h, const char* label, bool lit,
            const Font& font);
// A toggle lever filling a w x h picture: a dark ring with an orange-red
// collar at the centre and a pale bat pointing up or down, on see-through ground.
void lever(cairo_t* cr, int w, int h, bool up);

// ---------------------------------------------------------------- drum strips

// One column of a drum strip: `rows` drawn top to bottom, row k's ink centred
// at (x_centre, first_centre_y + k * pitch).  Rows may lie partly outside the
// picture (the cut rows at a strip's ends).  An empty label leaves its row blank.
void digit_strip(cairo_t* cr, double x_centre, double first_centre_y, double pitch,
                 const std::vector<std::string>& rows, const Font& font, uint32_t rgb);
// A hatched cell: ground colour with diagonal stripes of `stripe` colour,
// clipped to the cell (the "no digit" cell of a drum).
void hatched_cell(cairo_t* cr, double x, double y, double w, double h, uint32_t ground,
                  uint32_t stripe, double spacing);

}  // namespace art
