// Artwork of the engine temperature gauge (both engines share it).
//
// The dial's graduations sit exactly where the needles point for their
// values: every mark is placed at the direction the calibration table gives
// for the mark's value, seen from the needle's pivot, by the same rule the
// host turns the needle with.  So a needle at a value always covers the
// mark of that value.
//
// Main scale, hundreds of degrees Celsius: the needle rests on 1 from 0 up
// to 2700, reaches the bottom (5) at 3275 and 10 at 3850.  The marks are
// evenly spaced in value from 1 to 5 and from 5 to 10, so the scale is a
// little wider in its lower half, as on the instrument.
//
// Sub-dial: one turn of its needle over the table's 0..359, graduated at
// tenths of that range, the even digits on it, 0 at the bottom, 5 at the top,
// rising clockwise.
#include "engine/engine_art.h"
#include "engine/temp.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <cstdio>

namespace {

using art::Point;

// Value that puts the main needle on mark k (1..10) of the scale.
double main_mark_value(double k)
{
    const double one = temp::kMainTable[1].value;   // 2700: the 1 mark
    const double ten = temp::kMainTable[2].value;   // 3850: the 10 mark
    const double five = (one + ten) / 2.0;          // 3275: the 5 mark, at the bottom
    return k <= 5.0 ? one + (k - 1.0) * (five - one) / 4.0 : five + (k - 5.0) * (ten - five) / 5.0;
}

double main_direction(double value) { return art::table_direction(temp::kMainCentre, temp::kMainTable, value); }
double sub_direction(double value) { return art::table_direction(temp::kSubCentre, temp::kSubTable, value); }

const art::Font kNumerals = {art::kSans, 21, 700};
const art::Font kTitle = {art::kSans, 17, 700};
const art::Font kLegend = {art::kSans, 19, 700};
const art::Font kOff = {art::kSans, 17, 700};

void draw_dial(cairo_t* cr, int w, int h)
{
    const Point face = {w / 2.0, h / 2.0};
    art::bezel(cr, face, w / 2.0, 9, 0xB8B8B8, 0x3C3C3C);
    art::disc(cr, face, w / 2.0 - 10, art::kOpaqueBlack);

    // Main scale: major marks at 1..10, half marks between them.
    const Point main = art::to_point(temp::kMainCentre);
    for (int k = 1; k <= 10; ++k) {
        const double dir = main_direction(main_mark_value(k));
        art::tick(cr, main, dir, 102, 123, 3.5, art::kWhite);
        char label[4];
        std::snprintf(label, sizeof label, "%d", k);
        art::numeral(cr, main, dir, 86, label, kNumerals, art::kWhite);
        if (k < 10) art::tick(cr, main, main_direction(main_mark_value(k + 0.5)), 111, 123, 2, art::kWhite);
    }
    // A thin arc joins the graduations from 1 to 10.
    art::arc_band(cr, main, 122, 124, main_direction(main_mark_value(1)), main_direction(main_mark_value(10)),
                  art::kWhite);

    art::text_centred(cr, main.x, 133, "TEMP", kTitle, art::kWhite);
    art::text_centred(cr, main.x, 184, "\u00B0C x 100", kLegend, art::kWhite);
    art::text_centred(cr, main.x, 212, "OFF", kOff, art::kWhite);

    // Sub-dial: graduated at tenths of the table's range (one turn); ten
    // digits round it would be too small to read on a panel, so it carries
    // the even ones.
    engine_art::sub_dial(cr, temp::kSubCentre, temp::kSubTable[1].value, {41.5, 33, 24, 19}, sub_direction);
}

// Needles: white, pointing right, pivot hub on the `offset` pixel (6, 8);
// the sub-dial needle reaches into the sub-dial's graduations.
void draw_main_needle(cairo_t* cr, int w, int /*h*/) { engine_art::main_needle(cr, w, {6, 8}); }
void draw_sub_needle(cairo_t* cr, int w, int h)      { engine_art::sub_needle(cr, h, {6, 8}, w - 8.5); }

const std::vector<art::Picture> kPictures = {
    /* id                      w    h    depth  draw */
    {temp::kDialImage,        302, 302, 24,    draw_dial},
    {temp::kMainNeedleImage,  112,  17, 24,    draw_main_needle},
    {temp::kSubNeedleImage,    47,  13, 24,    draw_sub_needle},
};

}  // namespace

ART_MODULE({"corvan_temp1", kPictures});
ART_MODULE({"corvan_temp2", kPictures});
