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

// The smallest box holding every pixel of a picture that is not see-through.
PixBox seen_box(const uint32_t* argb, int width, int height)
{
    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = argb + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            if (row[x] == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x + 1);
            y0 = std::min(y0, y);
            y1 = y + 1;
        }
    }
    return x0 < x1 ? PixBox{x0, y0, x1 - x0, y1 - y0} : PixBox{0, 0, 0, 0};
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
    if (mask_row != nullptr) {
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

// A bilinear row, four image pixels a step: the four points' taps read by
// index, the mix in 16-bit lanes with the rounding of `mix_four`, the
// mask and the compositing four at once, so each pixel comes out as
// `turn_one` gives it.  A step whose first and last point have all their
// taps inside the picture has them for the two between too (the points
// lie on a line); any other step, and the row's end, go pixel by pixel.
__attribute__((target("avx2"))) void turn_row_fours(const PixelsView& src, bool needle, uint32_t* row,
                                                    const uint32_t* mask_row, int first, int last, int64_t at_u,
                                                    int64_t at_v, int64_t step_u, int64_t step_v)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i low_byte = _mm256_set1_epi64x(0xFF);
    const __m256i whole = _mm256_set1_epi64x(256);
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
    int x = first;
    for (; x + 4 <= last; x += 4, at_u += 4 * step_u, at_v += 4 * step_v) {
        __m128i seen;
        if (!shown_four(mask_row, x, seen)) continue;   // all four hidden
        if (!taps_inside(src, at_u, at_v) || !taps_inside(src, at_u + 3 * step_u, at_v + 3 * step_v)) {
            lay_four(row, mask_row, x,
                     _mm_setr_epi32(static_cast<int>(sample_bilinear(src, at_u, at_v, needle)),
                                    static_cast<int>(sample_bilinear(src, at_u + step_u, at_v + step_v, needle)),
                                    static_cast<int>(sample_bilinear(src, at_u + 2 * step_u, at_v + 2 * step_v, needle)),
                                    static_cast<int>(sample_bilinear(src, at_u + 3 * step_u, at_v + 3 * step_v, needle))),
                     seen);
            continue;
        }
        const __m256i u = _mm256_setr_epi64x(at_u, at_u + step_u, at_u + 2 * step_u, at_u + 3 * step_u);
        const __m256i v = _mm256_setr_epi64x(at_v, at_v + step_v, at_v + 2 * step_v, at_v + 3 * step_v);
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
        const __m256i wu = _mm256_and_si256(_mm256_srli_epi64(u, 24), low_byte);
        const __m256i wv = _mm256_and_si256(_mm256_srli_epi64(v, 24), low_byte);
        const __m256i across = _mm256_or_si256(_mm256_sub_epi64(whole, wu), _mm256_slli_epi64(wu, 16));
        const __m256i w_first = _mm256_shuffle_epi8(across, pair_low);    // points 0 and 2
        const __m256i w_second = _mm256_shuffle_epi8(across, pair_high);  // points 1 and 3
        // Points 0 and 1 in the low 128-bit half, 2 and 3 in the high one.
        const __m256i top = _mm256_unpacklo_epi64(mix_across(_mm256_unpacklo_epi8(upper, zero), w_first),
                                                  mix_across(_mm256_unpackhi_epi8(upper, zero), w_second));
        const __m256i bottom = _mm256_unpacklo_epi64(mix_across(_mm256_unpacklo_epi8(lower, zero), w_first),
                                                     mix_across(_mm256_unpackhi_epi8(lower, zero), w_second));
        const __m256i w_top = _mm256_shuffle_epi8(_mm256_sub_epi64(whole, wv), spread_both);
        const __m256i w_bottom = _mm256_shuffle_epi8(wv, spread_both);
        const __m256i mixed = _mm256_add_epi16(_mm256_mullo_epi16(top, w_top), _mm256_mullo_epi16(bottom, w_bottom));
        const __m256i rounded = _mm256_srli_epi16(_mm256_add_epi16(mixed, half), 8);
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(rounded, rounded), 0x08);
        lay_four(row, mask_row, x, _mm256_castsi256_si128(packed), seen);
    }
    for (; x < last; ++x, at_u += step_u, at_v += step_v) turn_one(src, needle, row, mask_row, x, at_u, at_v);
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
    for (; i + 4 <= n; i += 4) over_four(to + i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    for (; i < n; ++i) put(to[i], from[i]);
}

PixelsView pixels_of(const PictureSurface& s)
{
    if (!s.seen_known) {
        s.seen = seen_box(s.data, s.width, s.height);
        s.seen_known = true;
    }
    return {s.data, s.width, s.height, static_cast<size_t>(s.width), s.seen};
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

PixBox turn_rows(const TurnPlan& plan, uint32_t* pixels, size_t stride, int from_y, int to_y)
{
    const PixelsView& src = plan.src;
    const cairo_matrix_t& back = plan.back;
    const double fu = plan.fu, fv = plan.fv;
    const int bx0 = plan.x0, bx1 = plan.x1;
    const int by0 = std::max(plan.y0, from_y), by1 = std::min(plan.y1, to_y);
    const PixelsView* mask = plan.has_mask ? &plan.mask : nullptr;
    int dirty_x0 = bx1, dirty_x1 = bx0;
    for (int y = by0; y < by1; ++y) {
        // The picture point under each pixel centre of this row.
        const double py = y + 0.5;
        const double u0 = back.xx * 0.5 + back.xy * py + back.x0;
        const double v0 = back.yx * 0.5 + back.yy * py + back.y0;
        double x0 = bx0, x1 = bx1;
        narrow_span(u0, back.xx, src.seen.x - fu / 2, src.seen.x + src.seen.width + fu / 2, x0, x1);
        narrow_span(v0, back.yx, src.seen.y - fv / 2, src.seen.y + src.seen.height + fv / 2, x0, x1);
        if (!(x0 < x1)) continue;   // the picture misses this row (x0 and x1 now lie within the box)
        const int first = std::max(bx0, static_cast<int>(std::floor(x0)));
        const int last = std::min(bx1, static_cast<int>(std::ceil(x1)) + 1);
        if (first >= last) continue;
        dirty_x0 = std::min(dirty_x0, first);
        dirty_x1 = std::max(dirty_x1, last);
        uint32_t* row = pixels + static_cast<size_t>(y) * stride;
        const uint32_t* mask_row =
            mask != nullptr ? mask->data + static_cast<size_t>(y - plan.mask_y) * mask->stride - plan.mask_x : nullptr;
        if (fu == 1.0 && fv == 1.0) {
            // Bilinear: the point less half a pixel, stepped along the row
            // in fixed point (32 fractional bits; the span keeps it within
            // a pixel or two of the picture).
            constexpr double kOne = 4294967296.0;
            int64_t at_u = std::llround((u0 + back.xx * first - 0.5) * kOne);
            int64_t at_v = std::llround((v0 + back.yx * first - 0.5) * kOne);
            const int64_t step_u = std::llround(back.xx * kOne), step_v = std::llround(back.yx * kOne);
            const bool needle = plan.as == TurnedAs::needle;
#if defined(__SSE2__)
            if (kTurnsFours && wide_turning.load(std::memory_order_relaxed)) {
                turn_row_fours(src, needle, row, mask_row, first, last, at_u, at_v, step_u, step_v);
                continue;
            }
#endif
            for (int x = first; x < last; ++x, at_u += step_u, at_v += step_v)
                turn_one(src, needle, row, mask_row, x, at_u, at_v);
            continue;
        }
        // The footprint's low corner stepped along the row in fixed point.
        constexpr double kOne = 4294967296.0;
        const Footprint box = {std::llround(fu * kOne), std::llround(fv * kOne),
                               static_cast<uint32_t>(256.0 / fu), static_cast<uint32_t>(256.0 / fv),
                               static_cast<uint64_t>(256.0 / fu * 65536.0), static_cast<uint64_t>(256.0 / fv * 65536.0)};
        int64_t low_u = std::llround((u0 + back.xx * first - fu / 2) * kOne);
        int64_t low_v = std::llround((v0 + back.yx * first - fv / 2) * kOne);
        const int64_t step_u = std::llround(back.xx * kOne), step_v = std::llround(back.yx * kOne);
        int x = first;
#if defined(__SSE2__)
        if (wide_turning.load(std::memory_order_relaxed)) {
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
        for (; x < last; ++x, low_u += step_u, low_v += step_v) {
            const uint32_t seen = mask_row != nullptr ? mask_row[x] >> 24 : 0xFF;
            if (seen == 0) continue;
            uint32_t p = sample_box(src, low_u, low_v, box);
            if (seen != 0xFF) p = scale(p, seen);
            put(row[x], p);
        }
    }
    return dirty_x0 < dirty_x1 ? PixBox{dirty_x0, by0, dirty_x1 - dirty_x0, by1 - by0} : PixBox{0, 0, 0, 0};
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
