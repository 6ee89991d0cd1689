// Artwork of the engine torque gauge (both engines share it).
//
// The dial's graduations sit where the needles point for their values: each
// mark is placed at the direction the calibration table gives for the mark's
// value, seen from the needle's pivot, by the same rule the host turns the
// needle with.  The two engines share one dial, drawn from engine 1's
// calibration; engine 2's needles land within five degrees of it.
//
// Main scale, 0 to 100 (times 10): the 0, 50 and 100 marks sit at the host
// values the scale anchors give (0, 1450, 2700); the marks between are even
// in value between neighbouring anchors.  A yellow band leads to a red mark
// at 100.
//
// Sub-dial: one turn of its needle over the table's 0..1000, graduated at
// tenths of that range, 0 at the bottom, 5 at the top, rising clockwise.
// Ten digits round it would be too small to read on a panel, so it carries
// the even ones, large enough to read on a dial shown at 160 pixels.
#include "engine/engine_art.h"
#include "engine/trq.h"
#include "artwork/art.h"

namespace {

using art::Point;

constexpr trq::EngineRow kDrawn = trq::kEngines[0];   // the engine the dial is drawn from

// Host value that puts the main needle on mark k (0..100) of the scale.
double mark_value(double k)
{
    const auto& a = trq::kScaleAnchors;
    size_t i = 0;
    while (i + 2 < std::size(a) && k > a[i + 1].mark) ++i;
    const double t = (k - a[i].mark) / double(a[i + 1].mark - a[i].mark);
    return a[i].value + t * (a[i + 1].value - a[i].value);
}

double main_direction(double value) { return art::table_direction(kDrawn.main_centre, kDrawn.main_table, value); }
double sub_direction(double value) { return art::table_direction(trq::kSubCentre, kDrawn.sub_table, value); }

const art::Font kNumerals = {art::kSans, 18, 700};
const art::Font kTitle    = {art::kSans, 18, 700};
const art::Font kLegend   = {art::kSans, 20, 700};

void draw_dial(cairo_t* cr, int w, int h)
{
    engine_art::dial_face(cr, w, h);

    const Point main = art::to_point(kDrawn.main_centre);
    art::arc_band(cr, main, 112, 123, main_direction(mark_value(90)), main_direction(mark_value(100)), art::kYellow);
    for (int k = 0; k <= 100; k += 10) {
        const double dir = main_direction(mark_value(k));
        art::tick(cr, main, dir, 102, 123, 3.5, k == 100 ? art::kRed : art::kWhite);
        char label[8];
        engine_art::mark_label(label, k);
        art::numeral(cr, main, dir, 86, label, kNumerals, art::kWhite);
        if (k < 100) art::tick(cr, main, main_direction(mark_value(k + 5)), 111, 123, 2, art::kWhite);
    }
    art::arc_band(cr, main, 122, 124, main_direction(mark_value(0)), main_direction(mark_value(90)), art::kWhite);

    art::text_centred(cr, main.x, 196, "TORQUE", kTitle, art::kWhite);
    art::text_centred(cr, main.x, 218, "x 10", kLegend, art::kWhite);

    engine_art::sub_dial(cr, trq::kSubCentre, kDrawn.sub_table[1].value, {35, 29, 20, 16}, sub_direction);
}

void draw_main_needle(cairo_t* cr, int w, int /*h*/) { engine_art::main_needle(cr, w, {6, 8}); }
void draw_sub_needle(cairo_t* cr, int /*w*/, int h) { engine_art::sub_needle(cr, h, {5, 6}, 31); }

const std::vector<art::Picture> kPictures = {
    /* id                     w    h    depth  draw */
    {trq::kDialImage,        302, 302, 24,    draw_dial},
    {trq::kMainNeedleImage,  112,  17, 24,    draw_main_needle},
    {trq::kSubNeedleImage,    47,  13, 24,    draw_sub_needle},
};

}  // namespace

ART_MODULE({"corvan_trq1", kPictures});
ART_MODULE({"corvan_trq2", kPictures});
