// Artwork of the engine fuel-flow gauge (both engines share it).
//
// The dial's graduations sit where the pointer points for their values: each
// mark is placed at the direction the calibration table gives for the mark's
// host value, seen from the pointer's pivot, by the same rule the host turns
// the pointer with.  The scale is even, 0 to 80 in tens of pounds per hour,
// the host value 1300 at its 80, so 40 falls just short of 12 o'clock.
#include "engine/engine_art.h"
#include "engine/ff.h"
#include "artwork/art.h"

namespace {

using art::Point;

// Direction of the pointer at scale reading `reading` (0..80).
double reading_direction(double reading)
{
    return art::table_direction(ff::kCentre, ff::kTable, reading * ff::kValueAtEnd / ff::kScaleEnd);
}

const art::Font kNumerals = {art::kSans, 20, 700};
const art::Font kTitle    = {art::kSans, 18, 700};
const art::Font kLegend   = {art::kSans, 20, 700};

void draw_dial(cairo_t* cr, int w, int h)
{
    engine_art::dial_face(cr, w, h);

    const Point centre = art::to_point(ff::kCentre);
    const int end = static_cast<int>(ff::kScaleEnd);
    // The 0 graduation's inner end is the table's 0 point, 102 pixels out.
    art::arc_band(cr, centre, 122, 124, reading_direction(0), reading_direction(end), art::kWhite);
    for (int k = 0; k <= end; k += 10) {
        const double dir = reading_direction(k);
        art::tick(cr, centre, dir, 102, 123, 3.5, art::kWhite);
        char label[8];
        engine_art::mark_label(label, k);
        art::numeral(cr, centre, dir, 86, label, kNumerals, art::kWhite);
        if (k == end) continue;
        art::tick(cr, centre, reading_direction(k + 5), 110, 123, 2, art::kWhite);
        for (int minor : {1, 2, 3, 4, 6, 7, 8, 9})
            art::tick(cr, centre, reading_direction(k + minor), 115, 123, 1, art::kWhite);
    }

    // The unit over the title, in the face below the pivot that the needle
    // never sweeps, where it has room to be read on a panel.
    art::text_centred(cr, centre.x, 208, "lbs/hr x10", kLegend, art::kWhite);
    art::text_centred(cr, centre.x, 236, "FUEL FLOW", kTitle, art::kWhite);
}

void draw_needle(cairo_t* cr, int w, int /*h*/) { engine_art::main_needle(cr, w, {6, 8}); }

const std::vector<art::Picture> kPictures = {
    /* id                w    h    depth  draw */
    {ff::kDialImage,    302, 302,  8,    draw_dial},
    {ff::kNeedleImage,  112,  17,  8,    draw_needle},
};

}  // namespace

ART_MODULE({"corvan_ff1", kPictures});
ART_MODULE({"corvan_ff2", kPictures});
