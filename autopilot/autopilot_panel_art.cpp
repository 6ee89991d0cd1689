// Artwork of the autopilot mode panel: a grey bezel with four corner screws
// and two columns of four dark button wells, and for each button its face
// with the label unlit (white) and lit (yellow).  The wells sit under the
// icon positions of the button table, so the faces land in them.
#include "autopilot/autopilot_panel.h"
#include "artwork/art.h"
#include "artwork/draw.h"

#include <cstddef>
#include <utility>

namespace {

using autopilot::kButtons;

constexpr uint32_t kBezelGrey = 0x8A8D90;
constexpr uint32_t kBezelEdge = 0x5A5C5E;
constexpr uint32_t kWell      = 0x1C1C1E;

const art::Font kLabelFont = {art::kSans, 9.0, 700};

void draw_bezel(cairo_t* cr, int w, int h)
{
    art::rounded_rect(cr, 0, 0, w, h, 4, kBezelEdge);
    art::rounded_rect(cr, 1, 1, w - 2, h - 2, 3.5, kBezelGrey);
    const double inset = 5.5;
    const art::Point corners[] = {
        {inset, inset}, {w - inset, inset}, {inset, h - inset}, {w - inset, h - inset}};
    double slot = 30;
    for (art::Point c : corners) {
        art::screw(cr, c, 3.2, slot);
        slot += 50;
    }
    for (const autopilot::Button& b : kButtons)
        art::rounded_rect(cr, b.position.x - 1.5, b.position.y - 1.5, autopilot::kButtonSize.width + 3,
                          autopilot::kButtonSize.height + 3, 3.5, kWell);
}

template <size_t K, bool Lit>
void draw_button(cairo_t* cr, int w, int h)
{
    art::button(cr, 0, 0, w, h, kButtons[K].label, Lit, kLabelFont);
}

template <size_t... K>
std::vector<art::Picture> pictures(std::index_sequence<K...>)
{
    const int bw = autopilot::kButtonSize.width;
    const int bh = autopilot::kButtonSize.height;
    std::vector<art::Picture> list = {
        /* id                   w                               h                                depth  draw */
        {autopilot::kBezelImage, autopilot::kBezelSize.width,   autopilot::kBezelSize.height,   24,    draw_bezel},
    };
    (list.push_back({kButtons[K].image,     bw, bh, 24, draw_button<K, false>}), ...);
    (list.push_back({kButtons[K].image + 1, bw, bh, 24, draw_button<K, true>}), ...);
    return list;
}

}  // namespace

ART_MODULE({"corvan_autopilot", pictures(std::make_index_sequence<std::size(kButtons)>{})});
