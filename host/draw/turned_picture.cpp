// turned_picture.cpp - a picture turned, shifted or scaled onto an image by
// a plain loop over the pixels it covers, row by row, instead of cairo's
// general transformed compositing (several times slower a pixel for needles
// and compass cards).  Each image pixel is the average of the picture over
// a square footprint about the point under its centre: one picture pixel
// wide (bilinear) for needles, as wide as a picture pixel is small on the
// image for textures shown shrunk, so that a shrunk card does not alias.
#include "host/draw/render_state.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>
#include <cstdio>
#include <cstdlib>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace panel {

namespace {

// Where along a row the picture can reach: the x (device pixel) interval on
// which `base + x * step` lies strictly between `low` and `high`.
void narrow_span(double base, double step, double low, double high, double& x0, double& x1)
{
    if (step == 0.0) {
        if (!(base > low && base < high)) x1 = x0;   // nothing on this row
        return;
    }
    double a = (low - base) / step, b = (high - base) / step;
    if (a > b) std::swap(a, b);
    x0 = std::max(x0, a);
    x1 = std::min(x1, b);
}

// The most picture pixels a footprint reaches along an axis.
constexpr int kMaxTaps = 18;

// Pixels are mixed two channels at a time: blue and red, then green and
// alpha, each in the low byte of a 16-bit lane, weights out of 256.
inline uint32_t lanes_br(uint32_t p) { return p & 0x00FF00FFu; }
inline uint32_t lanes_ga(uint32_t p) { return (p >> 8) & 0x00FF00FFu; }

// Sum of pixels times weights (out of 256, adding up to at most 256).
struct Mix {
    uint32_t br = 0, ga = 0;
    void add(uint32_t p, uint32_t w)
    {
        br += lanes_br(p) * w;
        ga += lanes_ga(p) * w;
    }
    uint32_t pixel() const
    {
        return (((br + 0x00800080u) >> 8) & 0x00FF00FFu) | ((ga + 0x00800080u) & 0xFF00FF00u);
    }
};

// Every channel of p times a / 255, rounded.
inline uint32_t scale(uint32_t p, uint32_t a)
{
    uint32_t br = lanes_br(p) * a + 0x00800080u;
    uint32_t ga = lanes_ga(p) * a + 0x00800080u;
    br = ((br + ((br >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ga = (ga + ((ga >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return br | ga;
}

// A weight out of 256.
inline uint32_t weight_of(double w) { return static_cast<uint32_t>(w * 256.0 + 0.5); }

// The picture pixel (x, y); see-through beyond the picture.
inline uint32_t texel(const PixelsView& src, int x, int y)
{
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return 0;
    return src.data[static_cast<size_t>(y) * src.stride + static_cast<size_t>(x)];
}

// How much of a pixel at distance d inside an edge is inside (out of 256).
inline uint32_t inside(double d) { return d >= 0.5 ? 256u : d <= -0.5 ? 0u : weight_of(d + 0.5); }

// The four pixels about a point mixed: across by wu (out of 256), then the
// top and bottom rows weighted `top` and `bottom` (adding up to at most
// 256), each step rounded to 8 bits a channel.  With SSE2 all four channels
// of a pixel are mixed at once in 16-bit lanes, to the same values.
inline uint32_t mix_four(uint32_t t00, uint32_t t10, uint32_t t01, uint32_t t11, uint32_t wu, uint32_t top,
                         uint32_t bottom)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    const auto w_left = static_cast<short>(256 - wu), w_right = static_cast<short>(wu);
    const __m128i across = _mm_set_epi16(w_right, w_right, w_right, w_right, w_left, w_left, w_left, w_left);
    // Lanes 0-3 the left pixel's channels, 4-7 the right one's.
    const __m128i upper = _mm_mullo_epi16(
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t00)),
                                             _mm_cvtsi32_si128(static_cast<int>(t10))), zero), across);
    const __m128i lower = _mm_mullo_epi16(
        _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(t01)),
                                             _mm_cvtsi32_si128(static_cast<int>(t11))), zero), across);
    const __m128i row_top = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(upper, _mm_srli_si128(upper, 8)), half), 8);
    const __m128i row_bottom =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(lower, _mm_srli_si128(lower, 8)), half), 8);
    const __m128i mixed =
        _mm_add_epi16(_mm_mullo_epi16(row_top, _mm_set1_epi16(static_cast<short>(top))),
                      _mm_mullo_epi16(row_bottom, _mm_set1_epi16(static_cast<short>(bottom))));
    const __m128i rounded = _mm_srli_epi16(_mm_add_epi16(mixed, half), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(rounded, zero)));
#else
    Mix upper, lower, both;
    upper.add(t00, 256 - wu);
    upper.add(t10, wu);
    lower.add(t01, 256 - wu);
    lower.add(t11, wu);
    both.add(upper.pixel(), top);
    both.add(lower.pixel(), bottom);
    return both.pixel();
#endif
}

// Whether all four taps of the point (at_u, at_v) lie inside the picture.
inline bool taps_inside(const PixelsView& src, int64_t at_u, int64_t at_v)
{
    const auto i = static_cast<int>(at_u >> 32), j = static_cast<int>(at_v >> 32);
    return i >= 0 && j >= 0 && i + 1 < src.width && j + 1 < src.height;
}

// The picture bilinear about the point (at_u, at_v) + half a pixel, in
// fixed point with 32 fractional bits.  A needle's picture edge is
// antialiased as a filled rectangle's: the share of the pixel inside it,
// along each axis.
inline uint32_t sample_bilinear(const PixelsView& src, int64_t at_u, int64_t at_v, bool needle)
{
    const auto i = static_cast<int>(at_u >> 32), j = static_cast<int>(at_v >> 32);
    const auto wu = static_cast<uint32_t>((at_u >> 24) & 0xFF), wv = static_cast<uint32_t>((at_v >> 24) & 0xFF);
    uint32_t t00, t10, t01, t11, cover = 256;
    if (taps_inside(src, at_u, at_v)) {
        const uint32_t* p = src.data + static_cast<size_t>(j) * src.stride + static_cast<size_t>(i);
        t00 = p[0];
        t10 = p[1];
        t01 = p[src.stride];
        t11 = p[src.stride + 1];
    } else {
        t00 = texel(src, i, j);
        t10 = texel(src, i + 1, j);
        t01 = texel(src, i, j + 1);
        t11 = texel(src, i + 1, j + 1);
        if (needle) {
            const double u = static_cast<double>(at_u) / 4294967296.0 + 0.5;
            const double v = static_cast<double>(at_v) / 4294967296.0 + 0.5;
            cover = (inside(u) * inside(src.width - u) >> 8) * (inside(v) * inside(src.height - v) >> 8) >> 8;
        }
    }
    if ((t00 | t10 | t01 | t11) == 0) return 0;
    return mix_four(t00, t10, t01, t11, wu, (256 - wv) * cover >> 8, wv * cover >> 8);
}

// A footprint fu x fv picture pixels wide, in fixed point with 32
// fractional bits (`span_u`, `span_v`), and a whole picture pixel's weight
// (256 / f, truncated, and in 16.16 fixed point).
struct Footprint {
    int64_t  span_u = 0, span_v = 0;
    uint32_t whole_u = 256, whole_v = 256;
    uint64_t whole16_u = 0, whole16_v = 0;
};

// The weights (out of 256) of the picture pixels a footprint from `low`
// (its low edge, 32 fractional bits) `span` wide covers along one axis,
// each the share of the footprint over that pixel; returns the first
// pixel's index.  Whole pixels weigh 1/f, the first what of it is
// covered, the last the rest: the weights add up to 256 exactly.
inline int footprint(int64_t low, int64_t span, uint32_t whole, uint64_t whole16, uint32_t* weight, int& count)
{
    const auto first = static_cast<int>(low >> 32);
    count = std::min(static_cast<int>((low + span) >> 32) + 1 - first, kMaxTaps);
    uint32_t given = 0;
    if (count > 1) {
        const uint64_t covered = (uint64_t{1} << 32) - static_cast<uint32_t>(low);   // of the first pixel
        given = weight[0] = static_cast<uint32_t>(((covered >> 16) * whole16) >> 32);
        for (int k = 1; k + 1 < count; ++k) {
            weight[k] = whole;
            given += whole;
        }
    }
    weight[count - 1] = 256 - std::min(given, 256u);
    return first;
}

#if defined(__SSE2__)
// The weights of at most three picture pixels a footprint covers along one
// axis, as `footprint` gives them (the ones beyond it 0), in registers.
struct ThreeTaps {
    int      first = 0, count = 0;
    uint32_t w0 = 0, w1 = 0, w2 = 0;
};
inline ThreeTaps three_taps(int64_t low, int64_t span, uint32_t whole, uint64_t whole16)
{
    // Without branches: whether a footprint reaches two or three pixels
    // changes from one image pixel to the next at random.
    ThreeTaps t;
    t.first = static_cast<int>(low >> 32);
    t.count = static_cast<int>((low + span) >> 32) + 1 - t.first;
    const uint64_t covered = (uint64_t{1} << 32) - static_cast<uint32_t>(low);
    const auto part = static_cast<uint32_t>(((covered >> 16) * whole16) >> 32);
    t.w0 = t.count > 1 ? part : 256u;
    t.w1 = t.count == 2 ? 256 - std::min(part, 256u) : t.count == 3 ? whole : 0u;
    t.w2 = t.count == 3 ? 256 - std::min(part + whole, 256u) : 0u;
    return t;
}

// One row of three picture pixels times their weights, summed and rounded
// to 8 bits a channel, in the low four 16-bit lanes.
inline __m128i across_three(const uint32_t* line, __m128i first_two, __m128i third)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pair =
        _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line)), zero), first_two);
    const __m128i last = _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(line[2])), zero), third);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(pair, _mm_srli_si128(pair, 8)), last);
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(0x80)), 8);
}
#endif

// The picture averaged over the footprint whose low corner is (low_u,
// low_v) (32 fractional bits).
inline uint32_t sample_box(const PixelsView& src, int64_t low_u, int64_t low_v, const Footprint& f)
{
#if defined(__SSE2__)
    {
        // A texture shrunk by less than half (the compass card) reaches at
        // most three pixels a side: always three rows of three read, those
        // beyond the footprint weighted 0, to the same sums as below
        // (16-bit sums do not depend on their order).
        const ThreeTaps u = three_taps(low_u, f.span_u, f.whole_u, f.whole16_u);
        const ThreeTaps v = three_taps(low_v, f.span_v, f.whole_v, f.whole16_v);
        if (u.count <= 3 && v.count <= 3 && u.first >= 0 && v.first >= 0 && u.first + 3 <= src.width &&
            v.first + 3 <= src.height) {
            const auto w0 = static_cast<short>(u.w0), w1 = static_cast<short>(u.w1);
            const __m128i first_two = _mm_set_epi16(w1, w1, w1, w1, w0, w0, w0, w0);
            const __m128i third = _mm_set1_epi16(static_cast<short>(u.w2));
            const uint32_t* line = src.data + static_cast<size_t>(v.first) * src.stride + u.first;
            __m128i down = _mm_mullo_epi16(across_three(line, first_two, third), _mm_set1_epi16(static_cast<short>(v.w0)));
            down = _mm_add_epi16(down, _mm_mullo_epi16(across_three(line + src.stride, first_two, third),
                                                       _mm_set1_epi16(static_cast<short>(v.w1))));
            down = _mm_add_epi16(down, _mm_mullo_epi16(across_three(line + 2 * src.stride, first_two, third),
                                                       _mm_set1_epi16(static_cast<short>(v.w2))));
            down = _mm_srli_epi16(_mm_add_epi16(down, _mm_set1_epi16(0x80)), 8);
            return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(down, _mm_setzero_si128())));
        }
    }
#endif
    uint32_t wu[kMaxTaps], wv[kMaxTaps];
    int nu = 0, nv = 0;
    const int iu = footprint(low_u, f.span_u, f.whole_u, f.whole16_u, wu, nu);
    const int iv = footprint(low_v, f.span_v, f.whole_v, f.whole16_v, wv, nv);
    const int i0 = std::max(0, -iu), i1 = std::min(nu, src.width - iu);
    const int j0 = std::max(0, -iv), j1 = std::min(nv, src.height - iv);
#if defined(__SSE2__)
    // All four channels at once in 16-bit lanes, to the same sums as the
    // scalar mix.
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i down = zero;
    for (int j = j0; j < j1; ++j) {
        const uint32_t* line = src.data + static_cast<size_t>(iv + j) * src.stride + iu;
        __m128i across = zero;
        for (int i = i0; i < i1; ++i)
            across = _mm_add_epi16(across, _mm_mullo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(line[i])), zero),
                                                           _mm_set1_epi16(static_cast<short>(wu[i]))));
        across = _mm_srli_epi16(_mm_add_epi16(across, half), 8);
        down = _mm_add_epi16(down, _mm_mullo_epi16(across, _mm_set1_epi16(static_cast<short>(wv[j]))));
    }
    down = _mm_srli_epi16(_mm_add_epi16(down, half), 8);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(down, zero)));
#else
    Mix down;
    for (int j = j0; j < j1; ++j) {
        const uint32_t* line = src.data + static_cast<size_t>(iv + j) * src.stride;
        Mix across;
        for (int i = i0; i < i1; ++i) across.add(line[iu + i], wu[i]);
        down.add(across.pixel(), wv[j]);
    }
    return down.pixel();
#endif
}

// The most convex pieces a picture's outline is made of, and the most
// edges of each that a row is narrowed by.
constexpr int kPieces = 4;
constexpr int kOutlineEdges = 24;

// A point of a picture: `along` its longer side, `across` it.
struct Corner {
    double along, across;
};

// The convex hull of `points`, sorted by along, then across, by the
// monotone chain (the points are whole numbers, so the turns are exact).
void hull_of(const std::vector<Corner>& points, std::vector<Corner>& hull)
{
    hull.assign(2 * points.size(), Corner{});
    if (points.size() < 3) {
        std::copy(points.begin(), points.end(), hull.begin());
        hull.resize(points.size());
        return;
    }
    const auto turn = [](const Corner& o, const Corner& a, const Corner& b) {
        return (a.along - o.along) * (b.across - o.across) - (a.across - o.across) * (b.along - o.along);
    };
    size_t k = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);   // the last is the first again
}

// What turning a convex piece costs, roughly the pixels it visits: its
// area and, as a row is widened by about a pixel beyond it, its perimeter.
double cost_of(const std::vector<Corner>& hull)
{
    double twice_area = 0, perimeter = 0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const Corner& a = hull[i];
        const Corner& b = hull[(i + 1) % hull.size()];
        twice_area += a.along * b.across - a.across * b.along;
        perimeter += std::hypot(b.along - a.along, b.across - a.across);
    }
    return std::abs(twice_area) / 2 + perimeter;
}

// A picture's visible pixels line by line along its longer side (columns
// of a picture wider than tall, else rows): each line's visible extent
// across, from its first visible pixel to past its last (none: from == to).
struct Lines {
    bool             columns = true;
    std::vector<int> from, to;
    std::vector<int> shown;   // visible pixels of the lines before each
    // The hull's candidates among the corners of the visible pixels of
    // lines [t0, t1), in order: at each boundary between lines, the
    // lowest and the highest corner of the lines either side.
    void points(int t0, int t1, std::vector<Corner>& out) const
    {
        out.clear();
        for (int x = t0; x <= t1; ++x) {
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (const int t : {x - 1, x})
                if (t >= t0 && t < t1 && from[t] < to[t]) {
                    lo = std::min(lo, from[t]);
                    hi = std::max(hi, to[t]);
                }
            if (lo > hi) continue;
            out.push_back({static_cast<double>(x), static_cast<double>(lo)});
            out.push_back({static_cast<double>(x), static_cast<double>(hi)});
        }
    }
};

// Lines [t0, t1) of a picture as one convex piece, and how it splits best
// in two (at `split`, costing `split_cost`; no split: split == t0).
struct Piece {
    int                 t0 = 0, t1 = 0;
    std::vector<Corner> hull;
    double              cost = 0;
    int                 split = 0;
    double              split_cost = 0;
};

// A piece is split only where that leaves at most this share of its cost:
// each piece more costs a little on every row.
constexpr double kSplitSaves = 0.9;

// The cost of the hull of the visible pixels of lines 0 to m - 1 for
// every m from 0 to n: `from(i)` and `to(i)` line i's extent across, the
// lines in order along.  One pass of the monotone chain: the lower and
// upper chains of lines 0 to m - 1 less their last boundary, with their
// shoelace sums and lengths at every point, and where that boundary's
// two corners would join them.
template <typename From, typename To>
std::vector<double> hull_costs(int n, From from, To to)
{
    struct Chain {
        std::vector<Corner> at;
        std::vector<double> sum, length;   // up to each point
    };
    const auto turn = [](const Corner& o, const Corner& a, const Corner& b) {
        return (a.along - o.along) * (b.across - o.across) - (a.across - o.across) * (b.along - o.along);
    };
    // How many of a chain's points stay when p joins it (the lower chain
    // turns left at every point, the upper right).
    const auto kept = [&](const Chain& c, const Corner& p, bool lower) {
        size_t k = c.at.size();
        while (k >= 2 && (lower ? turn(c.at[k - 2], c.at[k - 1], p) <= 0 : turn(c.at[k - 2], c.at[k - 1], p) >= 0)) --k;
        return k;
    };
    const auto term = [](const Corner& a, const Corner& b) { return a.along * b.across - a.across * b.along; };
    const auto gap = [](const Corner& a, const Corner& b) { return std::hypot(b.along - a.along, b.across - a.across); };
    // The chain's sum and length were p to join it.
    const auto joined = [&](const Chain& c, const Corner& p, bool lower, double& sum, double& length) {
        const size_t k = kept(c, p, lower);
        sum = c.sum[k - 1] + term(c.at[k - 1], p);
        length = c.length[k - 1] + gap(c.at[k - 1], p);
    };
    const auto push = [&](Chain& c, const Corner& p, bool lower) {
        double sum = 0, length = 0;
        if (!c.at.empty()) joined(c, p, lower, sum, length);
        const size_t k = c.at.empty() ? 0 : kept(c, p, lower);
        c.at.resize(k);
        c.sum.resize(k);
        c.length.resize(k);
        c.at.push_back(p);
        c.sum.push_back(sum);
        c.length.push_back(length);
    };
    Chain lower, upper;
    std::vector<double> cost(static_cast<size_t>(n) + 1, 0.0);
    for (int m = 1; m <= n; ++m) {
        // The boundary before line m - 1, between it and the line before.
        const int x = m - 1;
        int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
        for (const int t : {x - 1, x})
            if (t >= 0 && from(t) < to(t)) {
                lo = std::min(lo, from(t));
                hi = std::max(hi, to(t));
            }
        if (lo < hi)
            for (const Corner& p : {Corner{static_cast<double>(x), static_cast<double>(lo)},
                                    Corner{static_cast<double>(x), static_cast<double>(hi)}}) {
                push(lower, p, true);
                push(upper, p, false);
            }
        if (lower.at.empty()) continue;   // nothing visible yet
        double lower_sum = lower.sum.back(), lower_length = lower.length.back();
        double upper_sum = upper.sum.back(), upper_length = upper.length.back();
        if (from(x) < to(x)) {
            // The boundary after line m - 1: its low corner joins the
            // lower chain, then its high one; the high one alone is what
            // the upper chain keeps.
            const Corner low{static_cast<double>(m), static_cast<double>(from(x))};
            const Corner high{static_cast<double>(m), static_cast<double>(to(x))};
            joined(lower, low, true, lower_sum, lower_length);
            lower_sum += term(low, high);
            lower_length += gap(low, high);
            joined(upper, high, false, upper_sum, upper_length);
        }
        cost[static_cast<size_t>(m)] = std::abs(lower_sum - upper_sum) / 2 + lower_length + upper_length;
    }
    return cost;
}

Piece piece_of(const Lines& lines, int t0, int t1)
{
    Piece p{t0, t1, {}, 0, t0, 0};
    std::vector<Corner> points;
    lines.points(t0, t1, points);
    hull_of(points, p.hull);
    p.cost = cost_of(p.hull);
    p.split_cost = p.cost;
    // Pieces cost at least the pixels they hold: a piece nearly all
    // visible (a compass card) is not worth the search.
    if (lines.shown[t1] - lines.shown[t0] >= kSplitSaves * p.cost) return p;
    const int n = t1 - t0;
    const std::vector<double> before = hull_costs(
        n, [&](int i) { return lines.from[t0 + i]; }, [&](int i) { return lines.to[t0 + i]; });
    const std::vector<double> after = hull_costs(
        n, [&](int i) { return lines.from[t1 - 1 - i]; }, [&](int i) { return lines.to[t1 - 1 - i]; });
    for (int s = t0 + 1; s < t1; ++s) {
        const double cost = before[static_cast<size_t>(s - t0)] + after[static_cast<size_t>(t1 - s)];
        if (cost < p.split_cost) {
            p.split = s;
            p.split_cost = cost;
        }
    }
    return p;
}

// The smallest box holding every pixel of a picture that is not
// see-through, and an outline holding those pixels (each a unit square):
// at most kPieces convex pieces, each the hull of the visible pixels of a
// run of lines along the picture's longer side (a needle's hub and its
// shaft apart), each piece's edges three numbers an edge as
// PixelsView::outline holds them and its count of edges in `pieces`.
// Edges on the box are left out; of more than kOutlineEdges edges of a
// piece some are left out (the piece then holds more, never less).
PixBox seen_outline(const uint32_t* argb, int width, int height, std::vector<double>& outline,
                    std::vector<int>& pieces)
{
    outline.clear();
    pieces.clear();
    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = argb + static_cast<size_t>(y) * static_cast<size_t>(width);
        int l = 0, r = width;
        while (l < width && row[l] == 0) ++l;
        if (l == width) continue;
        while (row[r - 1] == 0) --r;
        x0 = std::min(x0, l);
        x1 = std::max(x1, r);
        y0 = std::min(y0, y);
        y1 = y + 1;
    }
    if (x0 >= x1) return PixBox{0, 0, 0, 0};
    Lines lines;
    lines.columns = x1 - x0 >= y1 - y0;
    const int count = lines.columns ? width : height, across = lines.columns ? height : width;
    lines.from.assign(static_cast<size_t>(count), across);
    lines.to.assign(static_cast<size_t>(count), 0);
    lines.shown.assign(static_cast<size_t>(count) + 1, 0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] != 0) {
                const int t = lines.columns ? x : y, a = lines.columns ? y : x;
                lines.from[t] = std::min(lines.from[t], a);
                lines.to[t] = std::max(lines.to[t], a + 1);
                ++lines.shown[static_cast<size_t>(t) + 1];
            }
    for (size_t t = 1; t < lines.shown.size(); ++t) lines.shown[t] += lines.shown[t - 1];
    // Split the piece whose split saves most, while it saves enough.
    std::vector<Piece> split{piece_of(lines, lines.columns ? x0 : y0, lines.columns ? x1 : y1)};
    while (split.size() < kPieces) {
        size_t best = 0;
        for (size_t i = 1; i < split.size(); ++i)
            if (split[i].cost - split[i].split_cost > split[best].cost - split[best].split_cost) best = i;
        const Piece p = split[best];
        if (p.split == p.t0 || p.split_cost > kSplitSaves * p.cost) break;
        split[best] = piece_of(lines, p.t0, p.split);
        split.insert(split.begin() + static_cast<std::ptrdiff_t>(best) + 1, piece_of(lines, p.split, p.t1));
    }
    for (const Piece& p : split) {
        if (p.hull.size() < 3) continue;   // no visible pixel
        // Each edge's outward unit normal and its distance: the hull's
        // centre lies inside every edge.
        struct Point {
            double u, v;
        };
        std::vector<Point> hull;
        for (const Corner& c : p.hull)
            hull.push_back(lines.columns ? Point{c.along, c.across} : Point{c.across, c.along});
        double cu = 0, cv = 0;
        for (const Point& c : hull) {
            cu += c.u;
            cv += c.v;
        }
        cu /= static_cast<double>(hull.size());
        cv /= static_cast<double>(hull.size());
        std::vector<double> edges;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Point& a = hull[i];
            const Point& b = hull[(i + 1) % hull.size()];
            if ((a.u == b.u && (a.u == x0 || a.u == x1)) || (a.v == b.v && (a.v == y0 || a.v == y1))) continue;
            double nu = b.v - a.v, nv = a.u - b.u;
            const double length = std::hypot(nu, nv);
            nu /= length;
            nv /= length;
            double c = nu * a.u + nv * a.v;
            if (nu * cu + nv * cv > c) {
                nu = -nu;
                nv = -nv;
                c = -c;
            }
            edges.insert(edges.end(), {nu, nv, c});
        }
        const size_t n = edges.size() / 3, kept = std::min<size_t>(n, kOutlineEdges);
        for (size_t i = 0; i < kept; ++i) {
            const size_t from = n <= kOutlineEdges ? i : i * n / kOutlineEdges;
            outline.insert(outline.end(), edges.begin() + 3 * from, edges.begin() + 3 * from + 3);
        }
        pieces.push_back(static_cast<int>(kept));
    }
    return PixBox{x0, y0, x1 - x0, y1 - y0};
}

// The picture's outline seen from the image: each edge of each piece a
// bound on the pixels x of row y that may show that piece, x <= at +
// per_row * y (upper) or x >= (lower), or where the edge lies along the
// rows, a bound on the rows themselves, per_row * y <= at.  Widened by how
// far a pixel's footprint reaches (half of it) and a little more, so that
// the fixed-point stepping along the row cannot take a pixel beyond them
// that shows anything.
struct RowBounds {
    struct Bound {
        double at, per_row;
    };
    struct Piece {
        Bound upper[kOutlineEdges], lower[kOutlineEdges], rows[kOutlineEdges];
        int   uppers = 0, lowers = 0, row_bounds = 0;
    };
    Piece piece[kPieces];
    int   pieces = 1;   // none known: one without bounds
};

void bounds_of(const PixelsView& src, const cairo_matrix_t& back, double fu, double fv, RowBounds& b)
{
    constexpr double kRoom = 1.0 / 1024;   // far more than the stepping's rounding, far less than a pixel
    // Without pieces, the outline is one.
    const int one = src.outline_edges;
    const int pieces = src.pieces > 0 ? std::min(src.pieces, kPieces) : 1;
    const double* edge = src.outline;
    b.pieces = pieces;
    for (int p = 0; p < pieces; ++p) {
        RowBounds::Piece& piece = b.piece[p];
        const int edges = src.pieces > 0 ? src.piece_edges[p] : one;
        for (int k = 0; k < std::min(edges, kOutlineEdges); ++k) {
            const double nu = edge[3 * k], nv = edge[3 * k + 1];
            const double c = edge[3 * k + 2] + std::abs(nu) * (fu / 2 + kRoom) + std::abs(nv) * (fv / 2 + kRoom);
            // nu * u + nv * v <= c at the centre of pixel (x, y).
            const double m = nu * back.xx + nv * back.yx, q = nu * back.xy + nv * back.yy;
            const double r = c - nu * ((back.xx + back.xy) / 2 + back.x0) - nv * ((back.yx + back.yy) / 2 + back.y0);
            if (m > 1e-9)
                piece.upper[piece.uppers++] = {r / m, -q / m};
            else if (m < -1e-9)
                piece.lower[piece.lowers++] = {r / m, -q / m};
            else
                piece.rows[piece.row_bounds++] = {r, q};   // |m x| stays far below kRoom
        }
        edge += 3 * edges;
    }
}

// Narrows [first, last) of row y to the pixels the bounds leave: from the
// first any piece leaves to the last any leaves.
inline void narrow_row(const RowBounds& b, int y, int& first, int& last)
{
    const double row = y;
    int from = last, to = first;
    for (int p = 0; p < b.pieces; ++p) {
        const RowBounds::Piece& piece = b.piece[p];
        bool misses = false;
        for (int k = 0; k < piece.row_bounds; ++k) misses = misses || piece.rows[k].per_row * row > piece.rows[k].at;
        if (misses) continue;
        double lo = first - 1, hi = last;
        for (int k = 0; k < piece.lowers; ++k) lo = std::max(lo, piece.lower[k].at + piece.lower[k].per_row * row);
        for (int k = 0; k < piece.uppers; ++k) hi = std::min(hi, piece.upper[k].at + piece.upper[k].per_row * row);
        // Pixels strictly between lo and hi (both held within the row, so
        // that they convert).
        const int f = std::max(first, static_cast<int>(std::floor(std::min(lo, static_cast<double>(last)))) + 1);
        const int l = std::min(last, static_cast<int>(std::ceil(std::max(hi, static_cast<double>(f - 1)))));
        if (f >= l) continue;
        from = std::min(from, f);
        to = std::max(to, l);
    }
    if (from >= to) {
        last = first;
        return;
    }
    first = from;
    last = to;
}

// Composites premultiplied p over the pixel at `to`.
inline void put(uint32_t& to, uint32_t p)
{
    const uint32_t alpha = p >> 24;
    if (alpha == 0) return;
    if (alpha == 0xFF) {   // opaque: the channels are bytes, none above the alpha
        to = p;
        return;
    }
    // Premultiplied: no channel above the alpha.
    const uint32_t b = std::min(p & 0xFF, alpha), g = std::min((p >> 8) & 0xFF, alpha);
    const uint32_t r = std::min((p >> 16) & 0xFF, alpha);
    to = ((alpha << 24) | (r << 16) | (g << 8) | b) + scale(to, 255 - alpha);
}

#if defined(__SSE2__)
// Every channel of x (16-bit lanes) times a / 255, rounded as `scale`.
inline __m128i times_255(__m128i x, __m128i a)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, a), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Each pixel's alpha in all four of its bytes.
inline __m128i alphas_of(__m128i p)
{
    const __m128i alpha = _mm_srli_epi32(p, 24);
    const __m128i spread = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    return _mm_or_si128(spread, _mm_slli_epi32(spread, 8));
}

// Four premultiplied pixels composited over the four at `to`, each as `put`
// does it.  Four that are all opaque are copied and four all see-through
// leave `to` as it is: most of a gauge's picture is one or the other.
inline void over_four(uint32_t* to, __m128i p)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_srli_epi32(p, 24);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_set1_epi32(0xFF))) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), p);
        return;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) return;
    // Mixed (an edge): each channel held at most at its alpha, plus what is
    // there times 255 - alpha, rounded as `scale` (which keeps what is
    // there exactly at alpha 0 and clears it at 255).
    const __m128i alphas = alphas_of(p);
    const __m128i held = _mm_min_epu8(p, alphas);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_unpacklo_epi8(alphas, zero));
    const __m128i keep_high = _mm_sub_epi16(_mm_set1_epi16(255), _mm_unpackhi_epi8(alphas, zero));
    const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
    const __m128i kept = _mm_packus_epi16(times_255(_mm_unpacklo_epi8(there, zero), keep),
                                          times_255(_mm_unpackhi_epi8(there, zero), keep_high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_add_epi8(held, kept));
}

// The mask's four pixels from x (all shown without a mask); false where
// all four are hidden.
inline bool shown_four(const uint32_t* mask_row, int x, __m128i& seen)
{
    if (mask_row == nullptr) {
        seen = _mm_set1_epi32(-1);
        return true;
    }
    seen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask_row + x));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(seen, 24), _mm_setzero_si128())) != 0xFFFF;
}

// Four turned pixels laid down from x: each times what the mask shows of
// it (255 keeps it, 0 clears it, as `scale`), then composited.
inline void lay_four(uint32_t* row, const uint32_t* mask_row, int x, __m128i p, __m128i seen)
{
    // Where the mask shows all four wholly, they stay as they are.
    if (mask_row != nullptr && (_mm_movemask_epi8(_mm_cmpeq_epi8(seen, _mm_set1_epi32(-1))) & 0x8888) != 0x8888) {
        const __m128i alphas = alphas_of(seen);
        const __m128i zero = _mm_setzero_si128();
        p = _mm_packus_epi16(times_255(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(alphas, zero)),
                             times_255(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(alphas, zero)));
    }
    over_four(row + x, p);
}
#endif

// One image pixel of a bilinear row: where the mask hides it, the picture
// is not sampled at all.
inline void turn_one(const PixelsView& src, bool needle, uint32_t* row, const uint32_t* mask_row, int x, int64_t at_u,
                     int64_t at_v)
{
    const uint32_t seen = mask_row != nullptr ? mask_row[x] >> 24 : 0xFF;
    if (seen == 0) return;
    uint32_t p = sample_bilinear(src, at_u, at_v, needle);
    if (seen != 0xFF) p = scale(p, seen);
    put(row[x], p);
}

// One image pixel of a texture shown shrunk, as `turn_one`.
inline void box_one(const PixelsView& src, const Footprint& box, uint32_t* row, const uint32_t* mask_row, int x,
                    int64_t low_u, int64_t low_v)
{
    const uint32_t seen = mask_row != nullptr ? mask_row[x] >> 24 : 0xFF;
    if (seen == 0) return;
    uint32_t p = sample_box(src, low_u, low_v, box);
    if (seen != 0xFF) p = scale(p, seen);
    put(row[x], p);
}

#if defined(__SSE2__)
// Whether the bilinear turning may take four image pixels a step in AVX2
// (allow_wide_turning); `__builtin_cpu_init` first, as this runs before
// main and must not depend on the library's own detection having run.
const bool kTurnsFours = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
std::atomic<bool> wide_turning{true};

// One row's two taps of a point (its 64 bits spread to 16-bit lanes) mixed
// across by their weights, rounded to 8 bits a channel, in the low 64 bits
// of each 128-bit half.
__attribute__((target("avx2"))) inline __m256i mix_across(__m256i unpacked, __m256i w)
{
    const __m256i m = _mm256_mullo_epi16(unpacked, w);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(m, _mm256_srli_si256(m, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Four points' taps mixed, each point a 64-bit lane of u (its position
// across, 32 fractional bits) and of `top` and `bottom` (its rows'
// weights): each row's two taps across (`upper` and `lower`, a point's two
// taps a 64-bit lane, the left one low), then the two rows, with the
// rounding of `mix_four`.
__attribute__((target("avx2"))) inline __m128i mix_points(__m256i upper, __m256i lower, __m256i u, __m256i top,
                                                          __m256i bottom)
{
    const __m256i zero = _mm256_setzero_si256();
    // A 16-bit weight in each 64-bit lane spread over a pixel's four
    // channels: the low lane's for the first pixel of a 128-bit half, the
    // high lane's for the second; `pair` gives two weights (left, right)
    // of the one pixel in the low or high lane.
    const __m256i spread_both = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1,
                                                 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    const __m256i pair_low = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 0, 1, 0, 1, 0, 1, 0,
                                              1, 2, 3, 2, 3, 2, 3, 2, 3);
    const __m256i pair_high = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11, 8, 9, 8, 9,
                                               8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11);
    const __m256i wu = _mm256_and_si256(_mm256_srli_epi64(u, 24), _mm256_set1_epi64x(0xFF));
    const __m256i across = _mm256_or_si256(_mm256_sub_epi64(_mm256_set1_epi64x(256), wu), _mm256_slli_epi64(wu, 16));
    const __m256i w_first = _mm256_shuffle_epi8(across, pair_low);    // points 0 and 2
    const __m256i w_second = _mm256_shuffle_epi8(across, pair_high);  // points 1 and 3
    // Points 0 and 1 in the low 128-bit half, 2 and 3 in the high one.
    const __m256i rows_top = _mm256_unpacklo_epi64(mix_across(_mm256_unpacklo_epi8(upper, zero), w_first),
                                                   mix_across(_mm256_unpackhi_epi8(upper, zero), w_second));
    const __m256i rows_bottom = _mm256_unpacklo_epi64(mix_across(_mm256_unpacklo_epi8(lower, zero), w_first),
                                                      mix_across(_mm256_unpackhi_epi8(lower, zero), w_second));
    const __m256i mixed = _mm256_add_epi16(_mm256_mullo_epi16(rows_top, _mm256_shuffle_epi8(top, spread_both)),
                                           _mm256_mullo_epi16(rows_bottom, _mm256_shuffle_epi8(bottom, spread_both)));
    const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(mixed, _mm256_set1_epi16(0x80)), 8);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, rounded), 0x08));
}

// A needle's edge cover along one axis at four points (the 64-bit lanes of
// `at`: each point less half a pixel, 32 fractional bits): `inside` of the
// point's distance in from the picture's low edge times `inside` of its
// distance in from the high edge (`size` pixels on), over 256.  In
// integers, to the values `inside` gives: (d + 0.5) * 256 + 0.5 rounded
// down is `at` in whole 256ths of a pixel, moved by one where the rest
// below a 256th reaches half of one.
__attribute__((target("avx2"))) inline __m128i inside_both(__m256i at, int size)
{
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m128i whole = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(at, 24), low_halves));
    const __m128i rest = _mm_and_si128(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(at, low_halves)),
                                       _mm_set1_epi32(0xFFFFFF));
    const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi32(256);
    // Held to 0-256, as `inside` holds d to -0.5..0.5.
    const __m128i from_low =
        _mm_sub_epi32(_mm_add_epi32(whole, all), _mm_cmpgt_epi32(rest, _mm_set1_epi32(0x7FFFFF)));
    const __m128i from_high = _mm_add_epi32(_mm_sub_epi32(_mm_set1_epi32(size * 256), whole),
                                            _mm_cmpgt_epi32(rest, _mm_set1_epi32(0x800000)));
    const __m128i low = _mm_min_epi32(_mm_max_epi32(from_low, zero), all);
    const __m128i high = _mm_min_epi32(_mm_max_epi32(from_high, zero), all);
    return _mm_srli_epi32(_mm_mullo_epi32(low, high), 8);
}

// Four points of a bilinear row any of whose taps may lie beyond the
// picture, each as `sample_bilinear` gives it: the taps inside gathered,
// those beyond see-through, a needle's edge antialiased.  False where a
// point lies too far off for 32-bit lanes; those go one by one.
__attribute__((target("avx2"))) inline bool bilinear_four_edge(const PixelsView& src, bool needle, __m256i u, __m256i v,
                                                               __m128i& out)
{
    const __m256i high_halves = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    const __m128i i = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(u, high_halves));
    const __m128i j = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, high_halves));
    // Within 2^20 pixels of the picture's corner, so that positions in
    // 1/256ths of a pixel and tap offsets fit in 32 bits.
    const __m128i near = _mm_set1_epi32(1 << 20);
    const __m128i off = _mm_or_si128(_mm_cmpgt_epi32(_mm_add_epi32(i, near), _mm_set1_epi32(2 << 20)),
                                     _mm_cmpgt_epi32(_mm_add_epi32(j, near), _mm_set1_epi32(2 << 20)));
    const __m128i under = _mm_or_si128(_mm_cmplt_epi32(_mm_add_epi32(i, near), _mm_setzero_si128()),
                                       _mm_cmplt_epi32(_mm_add_epi32(j, near), _mm_setzero_si128()));
    if (_mm_movemask_epi8(_mm_or_si128(off, under)) != 0) return false;
    // Each point's two taps of a row side by side, as the plain loads give
    // them: columns i, i + 1 of rows j and j + 1.
    const __m256i twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i xs =
        _mm256_add_epi32(_mm256_permutevar8x32_epi32(_mm256_castsi128_si256(i), twice), _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
    const __m256i ys = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(j), twice);
    const __m256i ys_below = _mm256_add_epi32(ys, _mm256_set1_epi32(1));
    const __m256i last_x = _mm256_set1_epi32(src.width - 1), last_y = _mm256_set1_epi32(src.height - 1);
    // Inside: 0 <= x <= last_x, compared unsigned.
    const __m256i in_x = _mm256_cmpeq_epi32(_mm256_min_epu32(xs, last_x), xs);
    const __m256i in_top = _mm256_and_si256(in_x, _mm256_cmpeq_epi32(_mm256_min_epu32(ys, last_y), ys));
    const __m256i in_bottom = _mm256_and_si256(in_x, _mm256_cmpeq_epi32(_mm256_min_epu32(ys_below, last_y), ys_below));
    const __m256i stride = _mm256_set1_epi32(static_cast<int>(src.stride));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(ys, stride), xs);
    const auto* base = reinterpret_cast<const int*>(src.data);
    const __m256i upper = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, in_top, 4);
    const __m256i lower =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, _mm256_add_epi32(at, stride), in_bottom, 4);
    const __m256i wv = _mm256_and_si256(_mm256_srli_epi64(v, 24), _mm256_set1_epi64x(0xFF));
    __m256i top = _mm256_sub_epi64(_mm256_set1_epi64x(256), wv), bottom = wv;
    if (needle) {
        // The share of the pixel inside the picture, both axes.
        const __m128i cover = _mm_srli_epi32(_mm_mullo_epi32(inside_both(u, src.width), inside_both(v, src.height)), 8);
        const __m256i cover64 = _mm256_cvtepu32_epi64(cover);
        top = _mm256_srli_epi64(_mm256_mul_epu32(top, cover64), 8);
        bottom = _mm256_srli_epi64(_mm256_mul_epu32(bottom, cover64), 8);
    }
    out = mix_points(upper, lower, u, top, bottom);
    return true;
}

// A bilinear row, four image pixels a step, each pixel as `turn_one`
// gives it.  A step whose first and last point have all their taps inside
// the picture has them for the two between too (the points lie on a
// line): their taps are read with plain loads.  Other steps (a needle's
// antialiased edge) gather the taps inside.  The mask and the compositing
// are done four at once; the row's last one to three pixels go one by one
// (under a lane mask, or sampled four at once and laid down one by one,
// they were slower).
__attribute__((target("avx2"))) void turn_row_fours(const PixelsView& src, bool needle, uint32_t* row,
                                                    const uint32_t* mask_row, int first, int last, int64_t at_u,
                                                    int64_t at_v, int64_t step_u, int64_t step_v)
{
    const __m256i whole = _mm256_set1_epi64x(256);
    // Offsets of taps into the picture gathered as 32-bit lanes.
    const bool small = static_cast<uint64_t>(src.height + 1) * src.stride < (uint64_t{1} << 31);
    // The four points, stepped along in 64-bit lanes.
    __m256i u = _mm256_setr_epi64x(at_u, at_u + step_u, at_u + 2 * step_u, at_u + 3 * step_u);
    __m256i v = _mm256_setr_epi64x(at_v, at_v + step_v, at_v + 2 * step_v, at_v + 3 * step_v);
    const __m256i four_u = _mm256_set1_epi64x(4 * step_u), four_v = _mm256_set1_epi64x(4 * step_v);
    int x = first;
    for (; x + 4 <= last; x += 4, at_u += 4 * step_u, at_v += 4 * step_v, u = _mm256_add_epi64(u, four_u),
                          v = _mm256_add_epi64(v, four_v)) {
        __m128i seen;
        if (!shown_four(mask_row, x, seen)) continue;   // all four hidden
        __m128i p;
        if (taps_inside(src, at_u, at_v) && taps_inside(src, at_u + 3 * step_u, at_v + 3 * step_v)) {
            // Each 64-bit lane a point's two taps of a row, left in the low half.
            const uint32_t* at[4];
            for (int k = 0; k < 4; ++k)
                at[k] = src.data + static_cast<size_t>((at_v + k * step_v) >> 32) * src.stride +
                        static_cast<size_t>((at_u + k * step_u) >> 32);
            const auto two = [](const uint32_t* t) {
                long long q;
                std::memcpy(&q, t, sizeof q);
                return q;
            };
            const __m256i upper = _mm256_setr_epi64x(two(at[0]), two(at[1]), two(at[2]), two(at[3]));
            const __m256i lower = _mm256_setr_epi64x(two(at[0] + src.stride), two(at[1] + src.stride),
                                                     two(at[2] + src.stride), two(at[3] + src.stride));
            const __m256i any = _mm256_or_si256(upper, lower);
            if (_mm256_testz_si256(any, any)) continue;   // all taps see-through
            const __m256i wv = _mm256_and_si256(_mm256_srli_epi64(v, 24), _mm256_set1_epi64x(0xFF));
            p = mix_points(upper, lower, u, _mm256_sub_epi64(whole, wv), wv);
        } else if (!small || !bilinear_four_edge(src, needle, u, v, p)) {
            p = _mm_setr_epi32(static_cast<int>(sample_bilinear(src, at_u, at_v, needle)),
                               static_cast<int>(sample_bilinear(src, at_u + step_u, at_v + step_v, needle)),
                               static_cast<int>(sample_bilinear(src, at_u + 2 * step_u, at_v + 2 * step_v, needle)),
                               static_cast<int>(sample_bilinear(src, at_u + 3 * step_u, at_v + 3 * step_v, needle)));
        }
        lay_four(row, mask_row, x, p, seen);
    }
    for (; x < last; ++x, at_u += step_u, at_v += step_v) turn_one(src, needle, row, mask_row, x, at_u, at_v);
}

// The weights of four footprints along one axis, as `three_taps` gives
// them, from their low edges (32 fractional bits, one a 64-bit lane):
// each footprint's first pixel and its three weights (32-bit lanes).
// False unless every footprint reaches at most three pixels, all from 0
// to below `limit`.
__attribute__((target("avx2"))) inline bool three_taps_four(__m256i low, int64_t span, uint32_t whole, uint64_t whole16,
                                                            int limit, __m128i& first, __m128i& w0, __m128i& w1,
                                                            __m128i& w2)
{
    const __m256i high_halves = _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7);
    first = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(low, high_halves));
    const __m128i end = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_add_epi64(low, _mm256_set1_epi64x(span)), high_halves));
    const __m128i count = _mm_sub_epi32(end, first);   // one less than the pixels reached
    const __m128i ok = _mm_andnot_si128(
        _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(count, _mm_set1_epi32(2)), _mm_cmpgt_epi32(_mm_setzero_si128(), first)),
                     _mm_cmpgt_epi32(_mm_add_epi32(first, _mm_set1_epi32(3)), _mm_set1_epi32(limit))),
        _mm_set1_epi32(-1));
    if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
    // The share of the first pixel covered, times the whole pixel's weight.
    const __m256i fraction = _mm256_and_si256(low, _mm256_set1_epi64x(0xFFFFFFFF));
    const __m256i covered = _mm256_srli_epi64(_mm256_sub_epi64(_mm256_set1_epi64x(int64_t{1} << 32), fraction), 16);
    const __m128i part = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_mul_epu32(covered, _mm256_set1_epi64x(static_cast<int64_t>(whole16))), high_halves));
    const __m128i all = _mm_set1_epi32(256), one_whole = _mm_set1_epi32(static_cast<int>(whole));
    const __m128i two = _mm_cmpeq_epi32(count, _mm_set1_epi32(1)), three = _mm_cmpeq_epi32(count, _mm_set1_epi32(2));
    w0 = _mm_blendv_epi8(all, part, _mm_or_si128(two, three));
    w1 = _mm_or_si128(_mm_and_si128(two, _mm_sub_epi32(all, _mm_min_epu32(part, all))), _mm_and_si128(three, one_whole));
    w2 = _mm_and_si128(three, _mm_sub_epi32(all, _mm_min_epu32(_mm_add_epi32(part, one_whole), all)));
    return true;
}

// Four footprints' row r mixed across, rounded to 8 bits a channel: the
// pixels at p[0] and p[2] (one a 128-bit half) weighted by a01 (the first
// two) and a2 (the third; the fourth pixel read weighs 0), those at p[1]
// and p[3] by b01 and b2; footprint 0 and 1 in the low half, 2 and 3 in
// the high one.
__attribute__((target("avx2"))) inline __m256i across_four(const uint32_t* const p[4], size_t r, __m256i a01,
                                                           __m256i a2, __m256i b01, __m256i b2)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ra = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[0] + r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[2] + r)), 1);
    const __m256i rb = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p[1] + r))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[3] + r)), 1);
    const __m256i ma = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(ra, zero), a01),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(ra, zero), a2));
    const __m256i mb = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(rb, zero), b01),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(rb, zero), b2));
    const __m256i sum = _mm256_unpacklo_epi64(_mm256_add_epi16(ma, _mm256_srli_si256(ma, 8)),
                                              _mm256_add_epi16(mb, _mm256_srli_si256(mb, 8)));
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(0x80)), 8);
}

// Four weights (32-bit lanes) each spread over the four channels of its
// pixel: 0 and 1 in the low 128-bit half, 2 and 3 in the high one.
__attribute__((target("avx2"))) inline __m256i spread_each(__m128i w)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1, 0, 1, 8,
                                            9, 8, 9, 8, 9, 8, 9);
    return _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(w), spread);
}

// Four footprints of a texture shrunk by less than half sampled at once,
// each as `sample_box` does it: every footprint's three rows of (four,
// the last weighted 0) texture pixels mixed across in 16-bit lanes, then
// down.  False where a footprint reaches beyond the texture or more than
// three pixels a side; those go one by one.
__attribute__((target("avx2"))) inline bool box_four(const PixelsView& src, __m256i u_low, __m256i v_low,
                                                     const Footprint& f, __m128i& out)
{
    __m128i fu, u0, u1, u2, fv, v0, v1, v2;
    if (!three_taps_four(u_low, f.span_u, f.whole_u, f.whole16_u, src.width, fu, u0, u1, u2) ||
        !three_taps_four(v_low, f.span_v, f.whole_v, f.whole16_v, src.height, fv, v0, v1, v2))
        return false;
    // Each row is read four pixels wide: the fourth must lie inside the
    // picture's memory (the next row's first pixel will do).
    const __m128i offset = _mm_add_epi32(_mm_mullo_epi32(fv, _mm_set1_epi32(static_cast<int>(src.stride))), fu);
    const int last_start = (src.height - 1) * static_cast<int>(src.stride) + src.width - 4;
    const int o0 = _mm_cvtsi128_si32(offset), o1 = _mm_extract_epi32(offset, 1), o2 = _mm_extract_epi32(offset, 2),
              o3 = _mm_extract_epi32(offset, 3);
    if (std::max(std::max(o0, o1), std::max(o2, o3)) + 2 * static_cast<int>(src.stride) > last_start) return false;
    // Register a holds footprints 0 and 2 (one a 128-bit half), b 1 and 3;
    // the weights across, in the order the unpacked pixels lie: picked
    // from the weights as 16-bit lanes (w0 of footprints 0-3, then w1; w2,
    // then 0), the same in both halves.
    const __m256i first_two = _mm256_broadcastsi128_si256(_mm_packus_epi32(u0, u1));
    const __m256i third = _mm256_broadcastsi128_si256(_mm_packus_epi32(u2, _mm_setzero_si128()));
    const __m256i a01 = _mm256_shuffle_epi8(
        first_two, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 4, 5, 4, 5, 4, 5, 4, 5, 12, 13, 12,
                                    13, 12, 13, 12, 13));
    const __m256i b01 = _mm256_shuffle_epi8(
        first_two, _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 10, 11, 10, 11, 10, 11, 10, 11, 6, 7, 6, 7, 6, 7, 6, 7, 14,
                                    15, 14, 15, 14, 15, 14, 15));
    const __m256i a2 = _mm256_shuffle_epi8(
        third, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 4, 5, 4, 5, 4, 5, 4, 5, 8, 9, 8, 9, 8,
                                9, 8, 9));
    const __m256i b2 = _mm256_shuffle_epi8(
        third, _mm256_setr_epi8(2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9, 8, 9, 8, 9, 6, 7, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8,
                                9, 8, 9));
    const __m256i half = _mm256_set1_epi16(0x80);
    const uint32_t* p0 = src.data + o0;
    const uint32_t* p1 = src.data + o1;
    const uint32_t* p2 = src.data + o2;
    const uint32_t* p3 = src.data + o3;
    const size_t stride = src.stride;
    const uint32_t* const at[4] = {p0, p1, p2, p3};
    __m256i down = _mm256_mullo_epi16(across_four(at, 0, a01, a2, b01, b2), spread_each(v0));
    down = _mm256_add_epi16(down, _mm256_mullo_epi16(across_four(at, stride, a01, a2, b01, b2), spread_each(v1)));
    down = _mm256_add_epi16(down, _mm256_mullo_epi16(across_four(at, 2 * stride, a01, a2, b01, b2), spread_each(v2)));
    down = _mm256_srli_epi16(_mm256_add_epi16(down, half), 8);
    out = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(down, down), 0x08));
    return true;
}

// A row of a texture shown shrunk, four image pixels a step: the mask
// first (four it hides are not sampled), the four footprints at once where
// `box_four` can take them, one by one otherwise, laid down four at once;
// the row's last one to three pixels one by one.
__attribute__((target("avx2"))) void box_row_fours(const PixelsView& src, const Footprint& box, uint32_t* row,
                                                   const uint32_t* mask_row, int first, int last, int64_t low_u,
                                                   int64_t low_v, int64_t step_u, int64_t step_v)
{
    // Offsets into the texture are 32-bit lanes.
    const bool small = static_cast<uint64_t>(src.height) * src.stride < (uint64_t{1} << 31);
    // The four footprints' low corners, stepped along in 64-bit lanes.
    __m256i u_low = _mm256_setr_epi64x(low_u, low_u + step_u, low_u + 2 * step_u, low_u + 3 * step_u);
    __m256i v_low = _mm256_setr_epi64x(low_v, low_v + step_v, low_v + 2 * step_v, low_v + 3 * step_v);
    const __m256i four_u = _mm256_set1_epi64x(4 * step_u), four_v = _mm256_set1_epi64x(4 * step_v);
    int x = first;
    for (; x + 4 <= last; x += 4, low_u += 4 * step_u, low_v += 4 * step_v, u_low = _mm256_add_epi64(u_low, four_u),
                          v_low = _mm256_add_epi64(v_low, four_v)) {
        __m128i seen;
        if (!shown_four(mask_row, x, seen)) continue;
        __m128i p;
        if (!small || !box_four(src, u_low, v_low, box, p)) {
            // sample_box is not inlined: calling it with the upper halves
            // of the registers in use made it four times slower.
            _mm256_zeroupper();
            p = _mm_setr_epi32(static_cast<int>(sample_box(src, low_u, low_v, box)),
                               static_cast<int>(sample_box(src, low_u + step_u, low_v + step_v, box)),
                               static_cast<int>(sample_box(src, low_u + 2 * step_u, low_v + 2 * step_v, box)),
                               static_cast<int>(sample_box(src, low_u + 3 * step_u, low_v + 3 * step_v, box)));
        }
        lay_four(row, mask_row, x, p, seen);
    }
    for (; x < last; ++x, low_u += step_u, low_v += step_v) box_one(src, box, row, mask_row, x, low_u, low_v);
}

// `times_255` in 256-bit registers.
__attribute__((target("avx2"))) inline __m256i times_255_wide(__m256i x, __m256i a)
{
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(0x80));
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}

// Eight premultiplied pixels composited over the eight at `to`, as
// `over_four` does four: eight all opaque copied, eight all see-through
// left, the rest mixed at once (exact at alpha 0 and 255 too).
__attribute__((target("avx2"))) inline void over_eight(uint32_t* to, __m256i p)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_srli_epi32(p, 24);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(0xFF))) == -1) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), p);
        return;
    }
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, zero)) == -1) return;
    const __m256i alphas = _mm256_shuffle_epi8(
        p, _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11,
                            11, 15, 15, 15, 15));
    const __m256i held = _mm256_min_epu8(p, alphas);
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i there = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
    const __m256i kept = _mm256_packus_epi16(
        times_255_wide(_mm256_unpacklo_epi8(there, zero), _mm256_sub_epi16(full, _mm256_unpacklo_epi8(alphas, zero))),
        times_255_wide(_mm256_unpackhi_epi8(there, zero), _mm256_sub_epi16(full, _mm256_unpackhi_epi8(alphas, zero))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_add_epi8(held, kept));
}

// composite_over eight pixels a step, then four, then one by one.
__attribute__((target("avx2"))) void composite_over_eights(uint32_t* to, const uint32_t* from, size_t n)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) over_eight(to + i, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i)));
    for (; i + 4 <= n; i += 4) over_four(to + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i < n; ++i) put(to[i], from[i]);
}
#endif

}  // namespace

void allow_wide_turning(bool allowed)
{
#if defined(__SSE2__)
    wide_turning.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

void composite_over(uint32_t* to, const uint32_t* from, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    if (kTurnsFours && n >= 8) {
        composite_over_eights(to, from, n);
        return;
    }
    for (; i + 4 <= n; i += 4) over_four(to + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    for (; i < n; ++i) put(to[i], from[i]);
}

PixelsView pixels_of(const PictureSurface& s)
{
    {
        // Gauges are drawn side by side: one thread works a picture's
        // outline out, the others wait for it (once known it never changes).
        static std::mutex working_out;
        const std::lock_guard<std::mutex> lock(working_out);
        if (!s.seen_known) {
            s.seen = seen_outline(s.data, s.width, s.height, s.outline, s.outline_pieces);
            s.seen_known = true;
        }
    }
    return {s.data,
            s.width,
            s.height,
            static_cast<size_t>(s.width),
            s.seen,
            s.outline.data(),
            static_cast<int>(s.outline.size() / 3),
            s.outline_pieces.data(),
            static_cast<int>(s.outline_pieces.size())};
}

bool plan_turn(TurnPlan& plan, const PixelsView& src, const cairo_matrix_t& to_device, TurnedAs as, int bx0, int by0,
               int bx1, int by1, const PixelsView* mask, int mask_x, int mask_y)
{
    if (src.seen.width <= 0 || src.seen.height <= 0) return false;   // nothing to see
    plan.src = src;
    plan.as = as;
    plan.back = to_device;
    if (cairo_matrix_invert(&plan.back) != CAIRO_STATUS_SUCCESS) return false;   // a flat picture covers nothing

    // The footprint of an image pixel on the picture: one picture pixel, or
    // as many as one image pixel spans when the picture is shown clearly
    // shrunk (by more than a quarter), at most kMaxTaps - 2.
    plan.fu = 1.0;
    plan.fv = 1.0;
    if (as == TurnedAs::texture) {
        const double fu = std::hypot(plan.back.xx, plan.back.xy);
        const double fv = std::hypot(plan.back.yx, plan.back.yy);
        plan.fu = fu < 4.0 / 3.0 ? 1.0 : std::min(fu, kMaxTaps - 2.0);
        plan.fv = fv < 4.0 / 3.0 ? 1.0 : std::min(fv, kMaxTaps - 2.0);
    }
    plan.mask_x = mask_x;
    plan.mask_y = mask_y;
    plan.has_mask = mask != nullptr;
    if (mask != nullptr) {
        plan.mask = *mask;
        bx0 = std::max(bx0, mask_x);
        by0 = std::max(by0, mask_y);
        bx1 = std::min(bx1, mask_x + mask->width);
        by1 = std::min(by1, mask_y + mask->height);
    }
    plan.x0 = bx0;
    plan.y0 = by0;
    plan.x1 = bx1;
    plan.y1 = by1;
    return bx0 < bx1 && by0 < by1;
}

namespace {

// The rows of a turn, compiled twice: for any processor, and for one with
// AVX2, where the rows' bounds are rounded by one instruction each (the
// same values; no fused multiply-add, which would round differently).
__attribute__((always_inline)) inline PixBox turn_rows_of(const TurnPlan& plan, uint32_t* pixels, size_t stride,
                                                          int from_y, int to_y)
{
    const PixelsView& src = plan.src;
    const cairo_matrix_t& back = plan.back;
    const double fu = plan.fu, fv = plan.fv;
    const int bx0 = plan.x0, bx1 = plan.x1;
    const int by0 = std::max(plan.y0, from_y), by1 = std::min(plan.y1, to_y);
    const PixelsView* mask = plan.has_mask ? &plan.mask : nullptr;
    int dirty_x0 = bx1, dirty_x1 = bx0;
    RowBounds bounds;
    bounds_of(src, back, fu, fv, bounds);
    // Points (bilinear: less half a pixel) or footprints' low corners are
    // stepped along a row in fixed point, 32 fractional bits (the span
    // keeps them within a pixel or two of the picture).
    constexpr double kOne = 4294967296.0;
    const int64_t step_u = std::llround(back.xx * kOne), step_v = std::llround(back.yx * kOne);
    const bool bilinear = fu == 1.0 && fv == 1.0, needle = plan.as == TurnedAs::needle;
    const double back_u = bilinear ? 0.5 : fu / 2, back_v = bilinear ? 0.5 : fv / 2;
    const Footprint box = {std::llround(fu * kOne), std::llround(fv * kOne),
                           static_cast<uint32_t>(256.0 / fu), static_cast<uint32_t>(256.0 / fv),
                           static_cast<uint64_t>(256.0 / fu * 65536.0), static_cast<uint64_t>(256.0 / fv * 65536.0)};
#if defined(__SSE2__)
    const bool wide = wide_turning.load(std::memory_order_relaxed);
    const bool fours = kTurnsFours && wide;
#endif
    for (int y = by0; y < by1; ++y) {
        // The picture point under each pixel centre of this row.
        const double py = y + 0.5;
        const double u0 = back.xx * 0.5 + back.xy * py + back.x0;
        const double v0 = back.yx * 0.5 + back.yy * py + back.y0;
        double x0 = bx0, x1 = bx1;
        narrow_span(u0, back.xx, src.seen.x - fu / 2, src.seen.x + src.seen.width + fu / 2, x0, x1);
        narrow_span(v0, back.yx, src.seen.y - fv / 2, src.seen.y + src.seen.height + fv / 2, x0, x1);
        if (!(x0 < x1)) continue;   // the picture misses this row (x0 and x1 now lie within the box)
        // Where the box lets the picture reach, then the pixels the
        // outline leaves; the points are stepped from the first as the box
        // gives it, whichever pixel is drawn first.
        const int from = std::max(bx0, static_cast<int>(std::floor(x0)));
        int first = from, last = std::min(bx1, static_cast<int>(std::ceil(x1)) + 1);
        narrow_row(bounds, y, first, last);
        if (first >= last) continue;
        dirty_x0 = std::min(dirty_x0, first);
        dirty_x1 = std::max(dirty_x1, last);
        uint32_t* row = pixels + static_cast<size_t>(y) * stride;
        const uint32_t* mask_row =
            mask != nullptr ? mask->data + static_cast<size_t>(y - plan.mask_y) * mask->stride - plan.mask_x : nullptr;
#if defined(__SSE2__)
        if (fours && (!bilinear || needle)) {
            // Whole steps of four: the pixels added beyond the span, inside
            // the box, show nothing of the picture and stay as they are.
            // (Windowed bilinear textures' long rows gained nothing by it.)
            const int whole = (last - first + 3) & ~3;
            if (whole <= bx1 - bx0) {
                last = std::min(bx1, first + whole);
                first = last - whole;
            }
        }
#endif
        const int64_t at_u = std::llround((u0 + back.xx * from - back_u) * kOne) + (first - from) * step_u;
        const int64_t at_v = std::llround((v0 + back.yx * from - back_v) * kOne) + (first - from) * step_v;
        if (bilinear) {
#if defined(__SSE2__)
            if (fours) {
                turn_row_fours(src, needle, row, mask_row, first, last, at_u, at_v, step_u, step_v);
                continue;
            }
#endif
            int64_t u = at_u, v = at_v;
            for (int x = first; x < last; ++x, u += step_u, v += step_v) turn_one(src, needle, row, mask_row, x, u, v);
            continue;
        }
        int64_t low_u = at_u, low_v = at_v;
        int x = first;
#if defined(__SSE2__)
        if (fours) {
            box_row_fours(src, box, row, mask_row, first, last, low_u, low_v, step_u, step_v);
            continue;
        }
        if (wide) {
            // Four at a time: the mask and the compositing without a branch
            // on each pixel's alpha.
            for (; x + 4 <= last; x += 4, low_u += 4 * step_u, low_v += 4 * step_v) {
                __m128i seen;
                if (!shown_four(mask_row, x, seen)) continue;
                const __m128i p = _mm_setr_epi32(
                    static_cast<int>(sample_box(src, low_u, low_v, box)),
                    static_cast<int>(sample_box(src, low_u + step_u, low_v + step_v, box)),
                    static_cast<int>(sample_box(src, low_u + 2 * step_u, low_v + 2 * step_v, box)),
                    static_cast<int>(sample_box(src, low_u + 3 * step_u, low_v + 3 * step_v, box)));
                lay_four(row, mask_row, x, p, seen);
            }
        }
#endif
        for (; x < last; ++x, low_u += step_u, low_v += step_v) box_one(src, box, row, mask_row, x, low_u, low_v);
    }
    return dirty_x0 < dirty_x1 ? PixBox{dirty_x0, by0, dirty_x1 - dirty_x0, by1 - by0} : PixBox{0, 0, 0, 0};
}

#if defined(__SSE2__)
__attribute__((target("avx2"))) PixBox turn_rows_avx2(const TurnPlan& plan, uint32_t* pixels, size_t stride,
                                                      int from_y, int to_y)
{
    return turn_rows_of(plan, pixels, stride, from_y, to_y);
}
#endif

}  // namespace

PixBox turn_rows(const TurnPlan& plan, uint32_t* pixels, size_t stride, int from_y, int to_y)
{
#if defined(__SSE2__)
    if (kTurnsFours) return turn_rows_avx2(plan, pixels, stride, from_y, to_y);
#endif
    return turn_rows_of(plan, pixels, stride, from_y, to_y);
}

bool draw_turned(cairo_t* cr, const PixelsView& src, const cairo_matrix_t& to_user, TurnedAs as,
                 const PixelsView* mask, int mask_x, int mask_y)
{
    cairo_matrix_t user;
    cairo_get_matrix(cr, &user);
    // Only a context that moves by whole pixels, over an ARGB32 image.
    if (user.xx != 1.0 || user.yy != 1.0 || user.xy != 0.0 || user.yx != 0.0 || user.x0 != std::floor(user.x0) ||
        user.y0 != std::floor(user.y0))
        return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    if (src.seen.width <= 0 || src.seen.height <= 0) return true;   // nothing to see
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(target, &dx, &dy);
    if (dx != 0.0 || dy != 0.0) return false;

    // Source pixels to device pixels.
    cairo_matrix_t forward;
    cairo_matrix_multiply(&forward, &to_user, &user);

    // Device pixels the drawing may touch: the clip (rectangles, as the
    // renderer clips) and the target, the mask's box when there is one.
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    const int bx0 = std::max(0, static_cast<int>(std::floor(cx0 + user.x0)));
    const int by0 = std::max(0, static_cast<int>(std::floor(cy0 + user.y0)));
    const int bx1 = std::min(cairo_image_surface_get_width(target), static_cast<int>(std::ceil(cx1 + user.x0)));
    const int by1 = std::min(cairo_image_surface_get_height(target), static_cast<int>(std::ceil(cy1 + user.y0)));
    TurnPlan plan;
    if (!plan_turn(plan, src, forward, as, bx0, by0, bx1, by1, mask, mask_x, mask_y)) return true;

    cairo_surface_flush(target);
    auto* pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
    const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(target)) / 4;
    const PixBox dirty = turn_rows(plan, pixels, stride, plan.y0, plan.y1);
    if (dirty.width > 0) cairo_surface_mark_dirty_rectangle(target, dirty.x, dirty.y, dirty.width, dirty.height);
    return true;
}

}  // namespace panel
