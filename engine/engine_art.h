// engine_art.h - artwork shared by the engine dials drawn by the torque, rpm
// and fuel-flow gauges: their two needle pictures and their small sub-dial.
//
// The engine gauges' needles are one design: a broad white lance pointing right
// (towards three o'clock) from a pale hub on the pivot pixel, in a 112 x 17
// picture for the main scale and a 47 x 13 picture for the sub-dial.  Only
// the pivot (the element's `offset`) and, on the sub-dial, the reach differ.
#pragma once

#include "artwork/draw.h"

#include <cmath>
#include <cstdio>

namespace engine_art {

// A main-scale needle whose hub sits on pixel `pivot` of its picture and
// whose tip reaches the picture's right end.
inline void main_needle(cairo_t* cr, int width, PixPoint pivot)
{
    art::NeedleStyle s;
    s.pivot      = art::to_point(pivot);
    s.tail_x     = 0.5;
    s.tip_x      = width - 1.0;
    s.width      = 8;      // about 4 panel pixels on a dial shown at 160
    s.tip_width  = 3;
    s.hub_radius = std::fmin(8.0, s.pivot.y - 0.5);
    s.colour     = 0xFFFFFF;
    s.hub_colour = 0xE8E8E8;
    art::needle(cr, s);
    art::disc(cr, s.pivot, 2.5, 0x505050);
}

// A sub-dial needle whose hub sits on pixel `pivot` and whose tip lies
// `reach` pixels from the pivot's centre (the sub-dial's graduations).  The
// hub keeps within the rows of the picture below the pivot.
inline void sub_needle(cairo_t* cr, int height, PixPoint pivot, double reach)
{
    art::NeedleStyle s;
    s.pivot      = art::to_point(pivot);
    s.tail_x     = 1.5;
    s.tip_x      = s.pivot.x + reach;
    s.width      = 4.5;
    s.tip_width  = 2;
    s.colour     = 0xFFFFFF;
    s.hub_radius = std::fmin(4.5, std::fmin(s.pivot.y, height - s.pivot.y) - 0.5);
    s.hub_colour = 0xD8D8D8;
    art::needle(cr, s);
    art::disc(cr, s.pivot, 1.5, 0x505050);
}

// Radii of a sub-dial, from its pivot: the ring, its graduations, its digits.
struct SubDialSize {
    double ring;         // outer edge of the ring
    double tick_inner;   // inner end of the digit graduations
    double digit_radius; // centre of the digits
    double digit_size;   // pixels
};

// A small sub-dial: a grey ring graduated where the sub-dial needle points
// for tenths and twentieths of `full_turn`, the value over which the needle
// turns once round (0 at the bottom, rising clockwise).  It carries the even
// digits only: ten round so small a ring would be too small to read on a
// panel.  `direction` gives the needle's direction for a value, from the
// gauge's own table.
template <class DirectionFn>
void sub_dial(cairo_t* cr, PixPoint pivot, double full_turn, const SubDialSize& size,
              DirectionFn direction)
{
    const art::Point centre = art::to_point(pivot);
    const art::Font digits = {art::kSans, size.digit_size, 700};
    art::ring(cr, centre, size.ring - 1.5, size.ring, 0x9A9A9A);
    for (int d = 0; d < 10; ++d) {
        const double dir = direction(full_turn * d / 10.0);
        art::tick(cr, centre, dir, size.tick_inner, size.ring - 1.0, 1.8, art::kWhite);
        art::tick(cr, centre, direction(full_turn * (d + 0.5) / 10.0),
                  (size.tick_inner + size.ring) / 2.0, size.ring - 1.0, 1, art::kWhite);
        if (d % 2 != 0) continue;
        const char digit[2] = {static_cast<char>('0' + d), 0};
        art::numeral(cr, centre, dir, size.digit_radius, digit, digits, art::kWhite);
    }
    art::disc(cr, centre, 1.0, 0x505050);
}

// The face of a 302 x 302 engine dial: a shaded bezel round an opaque black
// face.
inline void dial_face(cairo_t* cr, int width, int height)
{
    const art::Point face = {width / 2.0, height / 2.0};
    art::bezel(cr, face, width / 2.0, 9, 0xB8B8B8, 0x3C3C3C);
    art::disc(cr, face, width / 2.0 - 10, art::kOpaqueBlack);
}

// The label of a scale mark: its number as text.
inline void mark_label(char (&text)[8], int number)
{
    std::snprintf(text, sizeof text, "%d", number);
}

}  // namespace engine_art
