// Artwork of the engine temperature gauge (both engines share it).
#include "engine/temp.h"
#include "tools/artwork/art.h"

namespace {

void draw_dial(cairo_t* cr, int w, int h)
{
    cairo_set_source_rgb(cr, 0.06, 0.06, 0.06);
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0 - 1, 0, 6.2832);
    cairo_fill(cr);
}

void draw_needle(cairo_t* cr, int w, int h)
{
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
    cairo_rectangle(cr, 0, h / 2.0 - 2, w, 4);
    cairo_fill(cr);
}

const std::vector<art::Picture> kPictures = {
    /* id                      w    h    depth  draw */
    {temp::kDialImage,        302, 302, 24,    draw_dial},
    {temp::kMainNeedleImage,  112,  17, 24,    draw_needle},
    {temp::kSubNeedleImage,    47,  13, 24,    draw_needle},
};

}  // namespace

ART_MODULE({"corvan_temp1", kPictures});
ART_MODULE({"corvan_temp2", kPictures});
