// draw.cpp - shared drawing helpers for the gauges' artwork (see draw.h).
#include "artwork/draw.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <utility>

namespace art {

namespace {

// Turns dial measurements, labels and colours into cairo paths, fills and strokes. Clock angles
// pass through the geometry functions to become points or cairo angles, and the larger marks,
// needles, buttons and levers are composed from the small shape and text helpers. Later fills
// cover earlier ones, so the order of calls decides what shows. Text goes through select_font,
// which takes its face from a cache that is the only state kept between calls. Functions that
// change the source, font or transform while drawing wrap this in cairo_save and cairo_restore,
// while set_colour and select_font deliberately leave their settings in force.
constexpr double kPi = std::numbers::pi;

// Extracts the byte at the given bit shift and scales it to cairo's 0..1 range: 0xF08020 with
// shift 8 gives 0x80, which is 128 / 255, about 0.502.
double channel(uint32_t rgb, int shift) { return double((rgb >> shift) & 0xFFu) / 255.0; }

// Brings an angle into 0 <= d < 360. fmod keeps the sign of its input, so -90 stays -90 and needs
// the added turn to become 270.
double normalise_clock(double degrees)
{
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    // A tiny negative remainder plus 360.0 can round to exactly 360.0, which the half-open range
    // excludes; this takes it back to 0.
    if (d >= 360.0) d -= 360.0;
    return d;
}

// A cairo face per (family, weight), resolved through fontconfig once.  The
// artwork tool is short-lived; the faces are kept for its whole run.
cairo_font_face_t* font_face(const char* family, int weight)
{
    // Keyed by a copy of the family name, so the caller's string need not outlive the call. The
    // cache owns one reference to each face, and callers must not destroy what they get. There is
    // no locking.
    static std::map<std::pair<std::string, int>, cairo_font_face_t*> cache;
    auto key = std::make_pair(std::string(family), weight);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    // Both substitutions must come before FcFontMatch, which expects a pattern already completed
    // by the configuration's rules and the defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        std::fprintf(stderr, "gauge_art: no font at all for '%s'\n", family);
        cairo_font_face_t* toy =
            cairo_toy_font_face_create("sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        // Caching the fallback as well means the message appears once for each family and weight,
        // not for each label drawn.
        cache.emplace(key, toy);
        return toy;
    }
    // A face carries several family names ("DejaVu Sans" and "DejaVu Sans
    // Condensed" for the condensed face): the family asked for is installed
    // when it is any of the names of the face fontconfig chose.
    bool installed = false;
    // Fontconfig hands out a pointer into the pattern, not a copy. It must not be freed, and it is
    // valid only until match is destroyed below; the same goes for drawn_with.
    FcChar8* name = nullptr;
    for (int i = 0; !installed && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        installed = FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    // A missing family is reported but is not an error: the face fontconfig chose is still used
    // and is cached under the name asked for.
    if (!installed) {
        FcChar8* drawn_with = nullptr;
        FcPatternGetString(match, FC_FAMILY, 0, &drawn_with);
        std::fprintf(stderr, "gauge_art: font '%s' not installed, drawing with '%s' (run tools/setup.sh)\n",
                     family, drawn_with != nullptr ? reinterpret_cast<const char*>(drawn_with) : "?");
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);  // the face holds its own reference
    cache.emplace(key, face);
    return face;
}

}  // namespace

// ------------------------------------------------------------------ colours

void set_colour(cairo_t* cr, uint32_t rgb)
{
    cairo_set_source_rgb(cr, channel(rgb, 16), channel(rgb, 8), channel(rgb, 0));
}

void set_colour(cairo_t* cr, uint32_t rgb, double alpha)
{
    cairo_set_source_rgba(cr, channel(rgb, 16), channel(rgb, 8), channel(rgb, 0), alpha);
}

// ----------------------------------------------------------------- geometry

double clock_to_cairo(double clock_degrees) { return (clock_degrees - 90.0) * kPi / 180.0; }

// The inverse of clock_to_cairo, apart from whole turns: 0 radians gives 90, and -pi/2 gives 0.
double cairo_to_clock(double radians) { return normalise_clock(radians * 180.0 / kPi + 90.0); }

// Sine gives x and minus cosine gives y because zero points up while y grows downwards. From
// centre (50, 50), angle 90 and radius 10 give (60, 50).
Point clock_point(Point centre, double clock_degrees, double radius)
{
    double a = clock_degrees * kPi / 180.0;
    return {centre.x + radius * std::sin(a), centre.y - radius * std::cos(a)};
}

double clock_direction(PixPoint centre, PixPoint point)
{
    double dx = double(point.x) - double(centre.x);
    double dy = double(point.y) - double(centre.y);
    // The arguments are swapped from the usual atan2(y, x) so that zero is up and angles grow
    // clockwise: dx = 10, dy = 0 gives 90. The half-pixel offset of pixel centres would cancel in
    // the differences, so it is not added.
    return normalise_clock(std::atan2(dx, -dy) * 180.0 / kPi);
}

double table_direction(PixPoint centre, const CalPoint* table, size_t count, double value)
{
    // This test has to come first, since the next lines read the first and last rows.
    if (count == 0) return 0.0;
    if (value <= table[0].value || count == 1) return clock_direction(centre, table[0].point);
    if (value >= table[count - 1].value) return clock_direction(centre, table[count - 1].point);
    // Finds the pair of rows around value; stopping at count - 2 keeps row i + 1 inside the table.
    // With values 0, 50, 100 and value 70, i ends at 1. A value equal to an inner row belongs to
    // the pair ending there.
    size_t i = 0;
    while (i + 2 < count && value > table[i + 1].value) ++i;
    double from = clock_direction(centre, table[i].point);
    double to   = clock_direction(centre, table[i + 1].point);
    double turn = to - from;
    // From 350 to 10 the difference is -340, which becomes a turn of 20, so the halfway value
    // lands on 360 and is returned as 0. Neighbouring rows must therefore lie less than a full
    // turn apart, because a longer sweep cannot be told from a shorter one.
    if (turn < 0) turn += 360.0;  // each next row lies clockwise of the one before
    double span = table[i + 1].value - table[i].value;
    // The guard avoids dividing by zero when two rows carry the same value; the earlier row's
    // direction is then used.
    double t = span > 0 ? (value - table[i].value) / span : 0.0;
    return normalise_clock(from + t * turn);
}

Point to_point(PixPoint p) { return {p.x + 0.5, p.y + 0.5}; }

// -------------------------------------------------------------------- fonts

void select_font(cairo_t* cr, const Font& font)
{
    // Face, size and options all stay set on cr, so callers that want the old font back must save
    // and restore around this call.
    cairo_set_font_face(cr, font_face(font.face, font.weight));
    cairo_set_font_size(cr, font.size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    // With metrics hinting off, glyph advances are not rounded to whole pixels, so spacing follows
    // the requested size closely.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// Measures the ink box, not the advance width, so spaces at the ends add nothing. The font is
// selected only inside the save and restore.
Point text_size(cairo_t* cr, const char* text, const Font& font)
{
    cairo_save(cr);
    select_font(cr, font);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_restore(cr);
    return {e.width, e.height};
}

void text_centred(cairo_t* cr, double x, double y, const char* text, const Font& font)
{
    cairo_save(cr);
    select_font(cr, font);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    // The bearings locate the ink box relative to the text origin, and y_bearing is negative for
    // ink above the baseline. With y = 50, y_bearing = -12 and height = 12, the baseline goes to
    // 56 and the ink spans 44 to 56.
    cairo_move_to(cr, x - (e.x_bearing + e.width / 2.0), y - (e.y_bearing + e.height / 2.0));
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

void text_centred(cairo_t* cr, double x, double y, const char* text, const Font& font, uint32_t rgb)
{
    cairo_save(cr);
    set_colour(cr, rgb);
    // The inner call saves and restores too, but it inherits the colour set here.
    text_centred(cr, x, y, text, font);
    cairo_restore(cr);
}

void text_at(cairo_t* cr, double x, double y, const char* text, const Font& font, uint32_t rgb)
{
    cairo_save(cr);
    select_font(cr, font);
    set_colour(cr, rgb);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

// ------------------------------------------------------------- dial marks

void tick(cairo_t* cr, Point centre, double clock_degrees, double r_inner, double r_outer,
          double width, uint32_t rgb)
{
    Point a = clock_point(centre, clock_degrees, r_inner);
    Point b = clock_point(centre, clock_degrees, r_outer);
    cairo_save(cr);
    set_colour(cr, rgb);
    cairo_set_line_width(cr, width);
    // Butt caps end the line exactly at r_inner and r_outer; round or square caps would lengthen
    // it by half the width at both ends.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void numeral(cairo_t* cr, Point centre, double clock_degrees, double radius, const char* text,
             const Font& font, uint32_t rgb)
{
    Point at = clock_point(centre, clock_degrees, radius);
    text_centred(cr, at.x, at.y, text, font, rgb);
}

// Unlike numeral, this rotates the lettering as well as placing it: the tops of the letters point
// away from the centre, so a label at 180 is upside down.
void numeral_turned(cairo_t* cr, Point centre, double clock_degrees, double radius,
                    const char* text, const Font& font, uint32_t rgb)
{
    Point at = clock_point(centre, clock_degrees, radius);
    cairo_save(cr);
    // Moving the origin to the label before rotating makes the text turn about its own centre. In
    // the other order the rotation would swing the label's position as well.
    cairo_translate(cr, at.x, at.y);
    cairo_rotate(cr, clock_degrees * kPi / 180.0);
    text_centred(cr, 0, 0, text, font, rgb);
    cairo_restore(cr);
}

void arc_band(cairo_t* cr, Point centre, double r_inner, double r_outer, double clock_from,
              double clock_to, uint32_t rgb)
{
    // An end before the start is taken to lie past 12 o'clock: 300 to 60 becomes 300 to 420, a
    // sweep of 120 degrees. Equal angles give an empty band, while 0 to 360 gives a full one.
    double to = clock_to;
    while (to < clock_from) to += 360.0;
    cairo_save(cr);
    set_colour(cr, rgb);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, r_outer, clock_to_cairo(clock_from), clock_to_cairo(to));
    // Runs back along the inner edge, so cairo's joining line and the closing line form the two
    // straight ends of the band.
    cairo_arc_negative(cr, centre.x, centre.y, r_inner, clock_to_cairo(to), clock_to_cairo(clock_from));
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

// --------------------------------------------------------- discs and rings

void disc(cairo_t* cr, Point centre, double radius, uint32_t rgb)
{
    cairo_save(cr);
    set_colour(cr, rgb);
    // The current path is not part of what cairo_save keeps, and drawing text leaves a current
    // point behind. Without this call the arc would be joined to that point by a stray line.
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_restore(cr);
}

void ring(cairo_t* cr, Point centre, double r_inner, double r_outer, uint32_t rgb)
{
    cairo_save(cr);
    set_colour(cr, rgb);
    // Both circles run the same way round, so the default winding rule would fill the hole too;
    // even-odd leaves it unpainted.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, r_outer, 0, 2 * kPi);
    // Keeps cairo from drawing a line from the end of the outer circle to the start of the inner
    // one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, r_inner, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_restore(cr);
}

void bezel(cairo_t* cr, Point centre, double r_outer, double width, uint32_t light, uint32_t dark)
{
    cairo_save(cr);
    // The gradient runs between corners of the square around the bezel, which lie outside the
    // circle. The rim therefore shows about 15% to 85% of the blend, never the full light or dark
    // colour.
    cairo_pattern_t* shade = cairo_pattern_create_linear(centre.x - r_outer, centre.y - r_outer,
                                                         centre.x + r_outer, centre.y + r_outer);
    cairo_pattern_add_color_stop_rgb(shade, 0, channel(light, 16), channel(light, 8), channel(light, 0));
    cairo_pattern_add_color_stop_rgb(shade, 1, channel(dark, 16), channel(dark, 8), channel(dark, 0));
    cairo_set_source(cr, shade);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, r_outer, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, centre.x, centre.y, r_outer - width, 0, 2 * kPi);
    cairo_fill(cr);
    // Drops only the local reference; cr holds its own for as long as the pattern is its source.
    cairo_pattern_destroy(shade);
    cairo_restore(cr);
    // The rim lies inside the shaded ring, so the bezel takes width + 1 pixels in all: radius 100
    // and width 8 cover 91 to 100.
    ring(cr, centre, r_outer - width - 1.0, r_outer - width, 0x1A1A1A);
}

void screw(cairo_t* cr, Point centre, double radius, double slot_clock_degrees)
{
    cairo_save(cr);
    // The gradient starts a third of the radius up and left of the centre, which puts the
    // highlight on the same side as the bezel's light.
    cairo_pattern_t* shade = cairo_pattern_create_radial(centre.x - radius / 3, centre.y - radius / 3, 0,
                                                         centre.x, centre.y, radius);
    cairo_pattern_add_color_stop_rgb(shade, 0, 0.85, 0.85, 0.85);
    cairo_pattern_add_color_stop_rgb(shade, 1, 0.35, 0.35, 0.35);
    cairo_set_source(cr, shade);
    cairo_new_path(cr);
    cairo_arc(cr, centre.x, centre.y, radius, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(shade);
    cairo_restore(cr);
    Point a = clock_point(centre, slot_clock_degrees, radius * 0.8);
    Point b = clock_point(centre, slot_clock_degrees + 180.0, radius * 0.8);
    cairo_save(cr);
    set_colour(cr, 0x202020);
    // The slot is at least one pixel wide, so it stays visible on small screws: radius 3 would
    // give 0.9, radius 10 gives 3.
    cairo_set_line_width(cr, std::fmax(1.0, radius * 0.3));
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// ------------------------------------------------------------ simple shapes

void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Limits the corner radius to half the shorter side so that opposite corners cannot overlap: a
    // 40 x 10 box with r = 8 uses 5.
    r = std::fmin(r, std::fmin(w, h) / 2.0);
    // Starts a separate outline without clearing the caller's path. The arcs then go clockwise
    // from the top right, and cairo adds the straight sides between them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r, uint32_t rgb)
{
    cairo_save(cr);
    set_colour(cr, rgb);
    cairo_new_path(cr);
    rounded_rect_path(cr, x, y, w, h, r);
    cairo_fill(cr);
    cairo_restore(cr);
}

void polygon(cairo_t* cr, const std::vector<Point>& points, uint32_t rgb)
{
    // The first point is read unconditionally below, so an empty list must return here.
    if (points.empty()) return;
    cairo_save(cr);
    set_colour(cr, rgb);
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

void rect(cairo_t* cr, double x, double y, double w, double h, uint32_t rgb)
{
    cairo_save(cr);
    set_colour(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_restore(cr);
}

// ------------------------------------------------------------------ needles

void needle(cairo_t* cr, const NeedleStyle& s)
{
    const double py = s.pivot.y;
    const double half = s.width / 2.0;
    switch (s.shape) {
    case NeedleShape::Lance:
        // The shaft keeps its full width from the tail to the pivot and narrows evenly from there
        // to tip_width.
        polygon(cr, {{s.tail_x, py - half}, {s.pivot.x, py - half}, {s.tip_x, py - s.tip_width / 2.0},
                     {s.tip_x, py + s.tip_width / 2.0}, {s.pivot.x, py + half}, {s.tail_x, py + half}},
                s.colour);
        break;
    case NeedleShape::Bar:
        rect(cr, s.tail_x, py - half, s.tip_x - s.tail_x, s.width, s.colour);
        break;
    case NeedleShape::Arrow: {
        // A width of 4 gives a head 10 high and 12 long. The shaft stops where the head begins, so
        // its square end does not show beside the point. The style's tip_width is not used here.
        const double head_half = 1.25 * s.width;
        const double head_len = 3.0 * s.width;
        rect(cr, s.tail_x, py - half, s.tip_x - head_len - s.tail_x, s.width, s.colour);
        polygon(cr, {{s.tip_x - head_len, py - head_half}, {s.tip_x, py}, {s.tip_x - head_len, py + head_half}},
                s.colour);
        break;
    }
    }
    // Drawn last so that the hub covers the shaft at the pivot.
    if (s.hub_radius > 0) disc(cr, s.pivot, s.hub_radius, s.hub_colour);
}

// ------------------------------------------------------- buttons and levers

void button(cairo_t* cr, double x, double y, double w, double h, const char* label, bool lit,
            const Font& font)
{
    // The second rectangle is inset by one pixel on each side, leaving the first visible as a thin
    // lighter border. The label is neither scaled nor clipped, so the font must suit the box.
    rounded_rect(cr, x, y, w, h, std::fmin(w, h) * 0.25, 0x505050);
    rounded_rect(cr, x + 1, y + 1, w - 2, h - 2, std::fmin(w, h) * 0.22, 0x262626);
    text_centred(cr, x + w / 2.0, y + h / 2.0, label, font, lit ? kLitYellow : kUnlitWhite);
}

void lever(cairo_t* cr, int w, int h, bool up)
{
    const Point c = {w / 2.0, h / 2.0};
    const double r = std::fmin(w, h) * 0.45;
    disc(cr, c, r, 0x2C2C2C);
    ring(cr, c, r - 1.0, r, 0x606060);
    disc(cr, c, r * 0.62, 0xD04A1E);  // orange-red collar
    disc(cr, c, r * 0.36, 0x3A3A3A);
    // The bat: from the collar to a rounded knob near the picture's end.
    const double dir = up ? -1.0 : 1.0;
    // Leaves just enough room for the knob. In a 20 x 48 picture with the lever up, end_y is 24 -
    // 20 = 4 and knob_r is 3.8, so the knob's top is at 0.2.
    const double end_y = c.y + dir * (h / 2.0 - w * 0.2);
    const double base_half = w * 0.11;
    const double knob_r = w * 0.19;
    polygon(cr, {{c.x - base_half, c.y}, {c.x + base_half, c.y}, {c.x + knob_r * 0.8, end_y},
                 {c.x - knob_r * 0.8, end_y}},
            0xE2DDCC);
    disc(cr, {c.x, end_y}, knob_r, 0xEEEADC);
    disc(cr, {c.x - knob_r * 0.3, end_y - knob_r * 0.3}, knob_r * 0.35, 0xFFFFF6);
}

// ---------------------------------------------------------------- drum strips

void digit_strip(cairo_t* cr, double x_centre, double first_centre_y, double pitch,
                 const std::vector<std::string>& rows, const Font& font, uint32_t rgb)
{
    for (size_t k = 0; k < rows.size(); ++k) {
        // A skipped row still counts in k, so the rows below keep their places: with first centre
        // 10 and pitch 20, row 2 is at 50 even if row 1 is empty.
        if (rows[k].empty()) continue;
        text_centred(cr, x_centre, first_centre_y + double(k) * pitch, rows[k].c_str(), font, rgb);
    }
}

void hatched_cell(cairo_t* cr, double x, double y, double w, double h, uint32_t ground,
                  uint32_t stripe, double spacing)
{
    rect(cr, x, y, w, h, ground);
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    // The stripes begin and end outside the cell, so the clip trims them to its edges;
    // cairo_restore lifts it again.
    cairo_clip(cr);
    set_colour(cr, stripe);
    cairo_set_line_width(cr, spacing / 2.5);
    // Each stripe rises at 45 degrees from the bottom edge. Starting at -h makes the first one end
    // at the top left corner, so that corner is covered too. The spacing must be above zero or d
    // never advances.
    for (double d = -h; d < w + h; d += spacing) {
        cairo_move_to(cr, x + d, y + h);
        cairo_line_to(cr, x + d + h, y);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace art
