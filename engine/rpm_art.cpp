// Artwork of the engine rpm gauge (both engines share it).
//
// The dial's graduations sit where the pointers point for their values: each
// mark is placed at the direction the calibration table gives for the mark's
// value, seen from the pointer's pivot, by the same rule the host turns the
// pointer with.  The two engines share one dial, drawn from engine 1's
// calibration; engine 2's pointer reaches 100 one degree further on.
//
// Main scale, percent rpm: 0 at 12 o'clock to 100 just below 9 o'clock,
// numbered every 10, the 100 graduation an orange line.
//
// Sub-dial, upper left: one turn of its pointer over the table's 0..20
// percent, graduated at tenths of that range, 0 at the bottom, 5 at the top,
// rising clockwise.  It is kept small enough to leave the blank face to its
// right, where the two click spots lie, clear; ten digits round it would be
// too small to read on a panel, so it carries the even ones.
#include "engine/engine_art.h"
#include "engine/rpm.h"
#include "artwork/art.h"

namespace {

using art::Point;

constexpr rpm::EngineRow kDrawn = rpm::kEngines[0];   // the engine the dial is drawn from

double main_direction(double value) { return art::table_direction(rpm::kMainCentre, kDrawn.main_table, value); }
double sub_direction(double value) { return art::table_direction(rpm::kSubCentre, kDrawn.sub_table, value); }

const art::Font kNumerals = {art::kSans, 20, 700};
const art::Font kTitle    = {art::kSans, 17, 700};

void draw_dial(cairo_t* cr, int w, int h)
{
    engine_art::dial_face(cr, w, h);

    const Point main = art::to_point(rpm::kMainCentre);
    const double full = kDrawn.main_table[1].value;   // 100 percent
    art::arc_band(cr, main, 122, 124, main_direction(0), main_direction(full), art::kWhite);
    for (int k = 0; k <= 100; k += 10) {
        const double dir = main_direction(k);
        art::tick(cr, main, dir, 102, 123, 3.5, k == 100 ? art::kOrange : art::kWhite);
        char label[8];
        engine_art::mark_label(label, k);
        art::numeral(cr, main, dir, 86, label, kNumerals, art::kWhite);
        if (k == 100) continue;
        art::tick(cr, main, main_direction(k + 5), 109, 123, 2, art::kWhite);
        for (int minor : {1, 2, 3, 4, 6, 7, 8, 9})
            art::tick(cr, main, main_direction(k + minor), 115, 123, 1, art::kWhite);
    }

    art::text_centred(cr, main.x + 10, 188, "PERCENT", kTitle, art::kWhite);
    art::text_centred(cr, main.x + 10, 210, "RPM", kTitle, art::kWhite);

    engine_art::sub_dial(cr, rpm::kSubCentre, kDrawn.sub_table[1].value, {25, 20, 13, 14}, sub_direction);
}

void draw_main_needle(cairo_t* cr, int w, int /*h*/) { engine_art::main_needle(cr, w, {6, 7}); }
void draw_sub_needle(cairo_t* cr, int /*w*/, int h) { engine_art::sub_needle(cr, h, {5, 6}, 21); }

const std::vector<art::Picture> kPictures = {
    /* id                     w    h    depth  draw */
    {rpm::kDialImage,        302, 302,  8,    draw_dial},
    {rpm::kMainNeedleImage,  112,  17,  8,    draw_main_needle},
    {rpm::kSubNeedleImage,    47,  13,  8,    draw_sub_needle},
};

}  // namespace

ART_MODULE({"corvan_rpm1", kPictures});
ART_MODULE({"corvan_rpm2", kPictures});
