// Pictures of the systems server: three 1 x 1 pictures, left see-through
// (pure black), since the gauge has no visible face.
#include "systems/hubserv.h"
#include "artwork/art.h"

namespace {

void draw_nothing(cairo_t* /*cr*/, int /*width*/, int /*height*/) {}

const std::vector<art::Picture> kPictures = {
    /* id                            w  h  depth  draw */
    {hubserv::kRootImage,            1, 1, 24,    draw_nothing},
    {hubserv::kSamplerImage,         1, 1, 24,    draw_nothing},
    {hubserv::kSamplerImageOther,    1, 1, 24,    draw_nothing},
};

}  // namespace

ART_MODULE({"hubserv", kPictures});
