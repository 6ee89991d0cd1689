// Artwork of the marker and GPS toggle switches: an opaque black ground the
// size of the switch and the lever pointing down (picture 0) and up
// (picture 1), each at the size and depth of its switch.
#include "autopilot/toggle.h"
#include "artwork/art.h"
#include "artwork/draw.h"

namespace {

void draw_ground(cairo_t* cr, int w, int h) { art::rect(cr, 0, 0, w, h, art::kOpaqueBlack); }
void draw_lever_down(cairo_t* cr, int w, int h) { art::lever(cr, w, h, false); }
void draw_lever_up(cairo_t* cr, int w, int h) { art::lever(cr, w, h, true); }

art::Module artwork(const toggle::Switch& s)
{
    const int w = s.size.width;
    const int h = s.size.height;
    return {s.gauge_name, {
        /* id                   w  h  depth    draw */
        {s.background_image,    w, h, s.depth, draw_ground},
        {s.lever_image,         w, h, s.depth, draw_lever_down},
        {s.lever_image + 1,     w, h, s.depth, draw_lever_up},
    }};
}

}  // namespace

ART_MODULE(artwork(toggle::kSwitches[0]));
ART_MODULE(artwork(toggle::kSwitches[1]));
