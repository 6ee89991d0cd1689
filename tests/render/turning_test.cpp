// Pictures turned four pixels a step against the pixel-by-pixel loop, byte
// for byte, where the default panel seldom or never goes: pictures a pixel
// or two wide, needles enlarged and shrunk (steps of a fraction of a pixel
// and of several), textures whose footprints reach their last row and
// column or more than three pixels, windows with soft edges, turns by right
// angles (rows along which the picture does not move one way) and
// pictures partly off the image.  Each picture is held in memory of exactly its size,
// so the sanitizer build finds any read beyond it.
#include "host/draw/render_state.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kImage = 160;   // the image turned onto, square

struct Picture {
    int                   width = 0, height = 0;
    std::vector<uint32_t> argb;   // premultiplied, exactly width x height
    panel::PixelsView view() const
    {
        int x0 = width, y0 = height, x1 = 0, y1 = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (argb[static_cast<size_t>(y) * width + x] != 0) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y + 1);
                }
        const PixBox seen = x0 < x1 ? PixBox{x0, y0, x1 - x0, y1 - y0} : PixBox{0, 0, 0, 0};
        return {argb.data(), width, height, static_cast<size_t>(width), seen};
    }
};

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a << 24) | (r * a / 255 << 16) | (g * a / 255 << 8) | (b * a / 255);
}

// What of a picture is visible: all of it within the margin, a needle
// tapering from its full height at the left to a point at the right, a
// disc (a compass card), a band three pixels wide along the diagonal, the
// pixels below a slope of one in two, a needle of a round hub at the left
// and a thin shaft, or a bar with a round weight at either end.  The
// diagonal and the slope touch their outline's slanted edges with a pixel
// corner on every row; the last two have outlines of several pieces.
enum class Shape { box, tapered, round, diagonal, slope, hub, weights };

// A picture of random colours: opaque inside, a ring of partly see-through
// pixels, a see-through margin of `margin` pixels round it (so that the
// picture's visible box is smaller than the picture), see-through beyond
// its shape.
Picture picture(int width, int height, int margin, unsigned seed, Shape shape = Shape::box)
{
    Picture p{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0u)};
    std::mt19937 random(seed);
    for (int y = margin; y < height - margin; ++y)
        for (int x = margin; x < width - margin; ++x) {
            const double across = (y + 0.5 - height / 2.0) / (height / 2.0 - margin);   // -1 to 1
            const double along = (x + 0.5 - width / 2.0) / (width / 2.0 - margin);
            if (shape == Shape::tapered && std::abs(across) > (1 - along) / 2 + 0.05) continue;
            if (shape == Shape::round && std::hypot(across, along) > 1) continue;
            if (shape == Shape::diagonal && std::abs(x - y) > 1) continue;
            if (shape == Shape::slope && x > 2 * y) continue;
            const double r = (height - 2 * margin) / 2.0, h = x + 0.5 - margin - r, w = width - margin - r - x - 0.5;
            const bool shaft = std::abs(across) < 0.25;
            if (shape == Shape::hub && !shaft && std::hypot(h, across * r) > r) continue;
            if (shape == Shape::weights && !shaft && std::hypot(h, across * r) > r && std::hypot(w, across * r) > r)
                continue;
            const bool rim = x == margin || y == margin || x == width - margin - 1 || y == height - margin - 1;
            const uint32_t a = rim ? random() % 256 : 255;
            p.argb[static_cast<size_t>(y) * width + x] = premultiplied(a, random() % 256, random() % 256, random() % 256);
        }
    return p;
}

// A round window: shown inside, hidden outside, a soft edge between.
Picture window(int size)
{
    Picture w{size, size, std::vector<uint32_t>(static_cast<size_t>(size) * size, 0u)};
    const double centre = size / 2.0, radius = size * 0.4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const double shown = std::clamp((radius - d) / 3.0 + 0.5, 0.0, 1.0);
            w.argb[static_cast<size_t>(y) * size + x] = static_cast<uint32_t>(std::lround(shown * 255)) << 24;
        }
    return w;
}

struct Case {
    const char*     name;
    int             width, height, margin;
    panel::TurnedAs as;
    double          scale;   // the picture's size on the image over its own
    bool            masked;  // seen through a round window
    Shape           shape = Shape::box;
};

// The picture turned by `degrees` about its centre, scaled, its centre at
// (cx, cy) of the image.
cairo_matrix_t placed(const Case& c, double degrees, double cx, double cy)
{
    cairo_matrix_t m;
    cairo_matrix_init_translate(&m, cx, cy);
    cairo_matrix_rotate(&m, degrees * M_PI / 180.0);
    cairo_matrix_scale(&m, c.scale, c.scale);
    cairo_matrix_translate(&m, -c.width / 2.0, -c.height / 2.0);
    return m;
}

// The image after turning the picture onto a background of random
// colours (some see-through, some partly), with the wide paths allowed or
// not, in bands of rows as the renderer's threads draw them.
std::vector<uint32_t> turned(const panel::PixelsView& p, const Picture* mask, const Case& c, const cairo_matrix_t& m,
                             bool wide, bool& drawn)
{
    std::vector<uint32_t> image(static_cast<size_t>(kImage) * kImage);
    std::mt19937 random(7);
    for (uint32_t& px : image) {
        const uint32_t a = random() % 3 == 0 ? 0u : random() % 2 == 0 ? 255u : random() % 256;
        px = premultiplied(a, random() % 256, random() % 256, random() % 256);
    }
    const std::vector<uint32_t> before = image;
    const panel::PixelsView mask_view = mask != nullptr ? mask->view() : panel::PixelsView{};
    panel::TurnPlan plan;
    panel::allow_wide_turning(wide);
    if (panel::plan_turn(plan, p, m, c.as, 0, 0, kImage, kImage, mask != nullptr ? &mask_view : nullptr, 10, 6))
        for (int y = 0; y < kImage; y += 13) panel::turn_rows(plan, image.data(), kImage, y, y + 13);
    panel::allow_wide_turning(true);
    drawn = image != before;
    return image;
}

// Where two images first differ, as a message; empty if they are the same.
std::string first_difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t i = 0;
    while (i < a.size() && a[i] == b[i]) ++i;
    if (i == a.size()) return {};
    std::ostringstream s;
    s << "first differs at (" << i % kImage << ", " << i / kImage << "): " << std::hex << a[i] << " against " << b[i];
    return s.str();
}

using panel::TurnedAs;
const Case kCases[] = {
    {"needle", 112, 17, 0, TurnedAs::needle, 1.0, false},
    {"needle with a see-through margin", 60, 9, 2, TurnedAs::needle, 1.0, false},
    {"needle one pixel wide", 1, 40, 0, TurnedAs::needle, 1.0, false},
    {"needle two pixels", 2, 1, 0, TurnedAs::needle, 1.0, false},
    {"needle three by two", 3, 2, 0, TurnedAs::needle, 1.0, false},
    {"needle enlarged", 30, 5, 0, TurnedAs::needle, 3.7, false},
    {"needle shrunk", 200, 20, 0, TurnedAs::needle, 0.3, false},
    {"tapered needle", 112, 17, 0, TurnedAs::needle, 1.0, false, Shape::tapered},
    {"tapered needle with a margin, enlarged", 40, 9, 1, TurnedAs::needle, 2.3, false, Shape::tapered},
    {"tapered needle shrunk", 200, 20, 0, TurnedAs::needle, 0.3, false, Shape::tapered},
    {"needle along a diagonal", 40, 40, 0, TurnedAs::needle, 1.0, false, Shape::diagonal},
    {"needle along a diagonal, enlarged", 20, 20, 0, TurnedAs::needle, 2.6, false, Shape::diagonal},
    {"needle with a hub", 112, 17, 0, TurnedAs::needle, 1.0, false, Shape::hub},
    {"needle with a hub, standing", 15, 90, 1, TurnedAs::needle, 1.0, false, Shape::hub},
    {"needle with a hub, enlarged", 50, 11, 0, TurnedAs::needle, 2.2, false, Shape::hub},
    {"bar with weights, shrunk", 180, 24, 2, TurnedAs::needle, 0.45, false, Shape::weights},
    {"texture of a bar with weights, shrunk", 150, 30, 0, TurnedAs::texture, 0.6, false, Shape::weights},
    {"texture of a slope, bilinear", 60, 30, 0, TurnedAs::texture, 1.0, false, Shape::slope},
    {"texture of a slope, shrunk", 80, 40, 0, TurnedAs::texture, 0.6, false, Shape::slope},
    {"texture bilinear, windowed", 90, 70, 0, TurnedAs::texture, 0.9, true},
    {"card-like texture, windowed", 230, 230, 0, TurnedAs::texture, 0.63, true},
    {"card-like texture", 230, 200, 3, TurnedAs::texture, 0.63, false},
    {"texture of five by four, shrunk", 5, 4, 0, TurnedAs::texture, 0.6, false},
    {"texture three pixels tall, shrunk", 200, 3, 0, TurnedAs::texture, 0.6, false},
    {"texture shrunk, visible to its last column", 120, 40, 0, TurnedAs::texture, 0.6, false},
    {"texture shrunk by more than half", 150, 120, 0, TurnedAs::texture, 0.4, true},
    {"round card, windowed", 230, 230, 0, TurnedAs::texture, 0.63, true, Shape::round},
    {"round texture, bilinear", 90, 90, 0, TurnedAs::texture, 0.9, false, Shape::round},
    {"round texture shrunk by more than half", 150, 150, 2, TurnedAs::texture, 0.4, false, Shape::round},
    {"round texture of seven by seven, shrunk", 7, 7, 0, TurnedAs::texture, 0.6, false, Shape::round},
};

// Every case turned every way: the four right angles among them; the
// second centre puts the points, turned by right angles, half-way between
// two of the 256ths a pixel's weights are in (a tie to round); the last
// has the picture mostly off the image.  `check` gets the picture as the
// renderer sees it (its outline known), then as a view of its box alone.
template <typename Check>
void each_turn(Check check)
{
    const Picture round = window(140);
    const double angles[] = {0, 90, 180, 270, 3, 31, 45, 77, 129, 200, 251, 333};
    const double centres[][2] = {{80, 80}, {80 + 1 / 512.0, 79 - 1 / 512.0}, {80.37, 79.81}, {3.2, 150.6}};
    for (size_t k = 0; k < std::size(kCases); ++k) {
        const Case& c = kCases[k];
        const Picture p = picture(c.width, c.height, c.margin, static_cast<unsigned>(k + 1), c.shape);
        panel::PictureSurface surface;
        surface.data = p.argb.data();
        surface.width = p.width;
        surface.height = p.height;
        const panel::PixelsView outlined = panel::pixels_of(surface);
        bool any_drawn = false;
        for (double degrees : angles)
            for (const auto& at : centres) {
                std::ostringstream where;
                where << c.name << ", turned " << degrees << " degrees, centre at " << at[0] << ", " << at[1];
                check(outlined, p.view(), c.masked ? &round : nullptr, c, placed(c, degrees, at[0], at[1]), where.str(),
                      any_drawn);
            }
        EXPECT_TRUE(any_drawn) << c.name << ": nothing drawn";
    }
}

TEST(Turning, FourAStepDrawsAsPixelByPixel)
{
    each_turn([](const panel::PixelsView& p, const panel::PixelsView&, const Picture* mask, const Case& c,
                 const cairo_matrix_t& m, const std::string& where, bool& any_drawn) {
        bool drawn_wide = false, drawn_narrow = false;
        const std::vector<uint32_t> wide = turned(p, mask, c, m, true, drawn_wide);
        const std::vector<uint32_t> narrow = turned(p, mask, c, m, false, drawn_narrow);
        any_drawn = any_drawn || drawn_narrow;
        const std::string differs = first_difference(wide, narrow);
        ASSERT_TRUE(differs.empty()) << where << ": " << differs;
    });
}

// Rows are narrowed to what the picture's outline leaves of them: the same
// pixels as rows as wide as the picture's box, shaped pictures included
// (their outlines have slanted edges, some are of several pieces), one by
// one and four a step.
TEST(Turning, OutlineLeavesEveryPixelThatShows)
{
    int slanted = 0, pieces = 0;
    each_turn([&](const panel::PixelsView& p, const panel::PixelsView& box, const Picture* mask, const Case& c,
                  const cairo_matrix_t& m, const std::string& where, bool& any_drawn) {
        slanted = std::max(slanted, p.outline_edges);
        pieces = std::max(pieces, p.pieces);
        for (const bool wide : {true, false}) {
            bool drawn = false, drawn_box = false;
            const std::vector<uint32_t> narrowed = turned(p, mask, c, m, wide, drawn);
            const std::vector<uint32_t> whole = turned(box, mask, c, m, wide, drawn_box);
            any_drawn = any_drawn || drawn_box;
            const std::string differs = first_difference(narrowed, whole);
            ASSERT_TRUE(differs.empty()) << where << (wide ? ", four a step: " : ", one by one: ") << differs;
        }
    });
    EXPECT_GT(slanted, 4) << "no picture has an outline narrower than its box";
    EXPECT_GT(pieces, 2) << "no picture has an outline of three pieces or more";
}

}  // namespace
