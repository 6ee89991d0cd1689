// gauge_scaler.cpp - gauges shown on the panel at another size than their
// own: drawn at their own size where their elements changed, and only what
// that reaches filtered again into the scaled picture.
#include "host/draw/render_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#endif

#include <atomic>

namespace panel {

namespace {

// The filter taps of an axis of `from` own-size pixels shown as `to`.
void make_taps(FilterTaps& taps, int from, int to)
{
    const double s = static_cast<double>(to) / from;
    taps.count = std::min(from, s < 1.0 ? static_cast<int>(std::ceil(1.0 / s)) + 1 : 2);
    taps.first.assign(static_cast<size_t>(to), 0);
    taps.weight.assign(static_cast<size_t>(to) * static_cast<size_t>(taps.count), 0);
    std::vector<double> exact(static_cast<size_t>(taps.count));
    for (int i = 0; i < to; ++i) {
        // Shrunk: the own-size pixels [a, b) covers, weighted by how much;
        // enlarged: the two whose centres lie either side of u.
        const double a = s < 1.0 ? i / s : (i + 0.5) / s - 0.5;
        const double b = (i + 1) / s;
        const int lo = static_cast<int>(std::floor(a));
        const int n = s < 1.0 ? std::min(static_cast<int>(std::ceil(b)) - lo, taps.count) : 2;
        const int first = std::clamp(lo, 0, from - taps.count);
        taps.first[static_cast<size_t>(i)] = first;
        std::fill(exact.begin(), exact.end(), 0.0);
        for (int k = 0; k < n; ++k) {
            const int j = lo + k;
            if (j < 0 || j >= from || j - first >= taps.count) continue;   // beyond the picture: see-through
            exact[static_cast<size_t>(j - first)] = s < 1.0 ? (std::min(b, j + 1.0) - std::max(a, static_cast<double>(j))) * s
                                                            : (k == 0 ? 1.0 - (a - lo) : a - lo);
        }
        // Rounded along the running sum, so that the weights add up to
        // their exact sum rounded.
        int16_t* weights = taps.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.count);
        double sum = 0;
        long given = 0;
        for (int k = 0; k < taps.count; ++k) {
            sum += exact[static_cast<size_t>(k)];
            const long upto = std::lround(sum * kTapOne);
            weights[k] = static_cast<int16_t>(upto - given);
            given = upto;
        }
    }
    taps.padded_count = (taps.count + 3) / 4 * 4;
    taps.padded.assign(static_cast<size_t>(to) * static_cast<size_t>(taps.padded_count), 0);
    for (int i = 0; i < to; ++i)
        std::copy_n(taps.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.count), taps.count,
                    taps.padded.data() + static_cast<size_t>(i) * static_cast<size_t>(taps.padded_count));
}

bool usable(cairo_surface_t* s) { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }

const cairo_user_data_key_t kOwnPixels = {};

// An ARGB surface whose pixels are not filled when made.  A gauge's
// pictures need none: its first drawing (the whole gauge, until it has
// been drawn once) clears its own-size picture whole before drawing on it,
// and filters that into every pixel of its scaled picture, both on the
// pool's threads, before either is read; zero-filling them here, one gauge
// after another, only wrote the pixels once more.  The pixels are cut
// from `room` (in large pages) while it has room for them, else taken
// from the heap.  Null when no memory is to be had.
cairo_surface_t* unfilled_surface(PageRoom* room, int width, int height)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    if (stride <= 0 || height <= 0) return nullptr;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    const Block block = take_block(room, bytes);
    void* const pixels = block.at;
    void (*const give_back)(void*) = block.give_back;
    if (pixels == nullptr) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                                             width, height, stride);
    if (!usable(s) || cairo_surface_set_user_data(s, &kOwnPixels, pixels, give_back) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        give_back(pixels);
        return nullptr;
    }
    return s;
}

// The scaled pixels [a, b) along an axis whose filter taps reach the
// own-size pixels [lo, hi) (the taps' first pixels only grow along it).
void reach_of(const FilterTaps& taps, int lo, int hi, int& a, int& b)
{
    const auto begin = taps.first.begin(), end = taps.first.end();
    a = static_cast<int>(std::partition_point(begin, end, [&](int32_t f) { return f + taps.count <= lo; }) - begin);
    b = static_cast<int>(std::partition_point(begin, end, [&](int32_t f) { return f < hi; }) - begin);
}

}  // namespace

// Filters the own-size picture into `part` of the scaled picture.  Every
// scaled pixel is worked out the same way whatever part is filtered, so
// filtering a part gives what filtering the whole does.

void filter_scaled(ScaledGauge& sg, const PixBox& part, FilterRoom& room)
{
    const auto* src = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(sg.own));
    const size_t src_stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.own)) / 4;
    auto* dst = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(sg.scaled));
    const size_t dst_stride = static_cast<size_t>(cairo_image_surface_get_stride(sg.scaled)) / 4;
    filter_part(sg, src, src_stride, {0, 0, sg.width, sg.height}, part,
                dst + static_cast<size_t>(part.y) * dst_stride + static_cast<size_t>(part.x), dst_stride, room, nullptr);
}

namespace {

// Rounding of a pixel's channel sums across (weights out of kTapOne) to
// kAcrossBits fractional bits, and of the sums down to a byte.
constexpr int kAcrossShift = kTapBits - kAcrossBits;
constexpr int kDownShift   = kTapBits + kAcrossBits;

// One scaled pixel across: taps k0 to k1 of `wt` over the pixels from `p`
// (p[k] for tap k), as four channel sums in the across form.
inline void across_taps(const uint32_t* p, const int16_t* wt, int k0, int k1, int16_t* out)
{
    int32_t b = 0, g = 0, r = 0, a = 0;
    for (int k = k0; k < k1; ++k) {
        const uint32_t v = p[k];
        const int32_t w = wt[k];
        b += w * static_cast<int32_t>(v & 0xFF);
        g += w * static_cast<int32_t>((v >> 8) & 0xFF);
        r += w * static_cast<int32_t>((v >> 16) & 0xFF);
        a += w * static_cast<int32_t>(v >> 24);
    }
    constexpr int32_t half = 1 << (kAcrossShift - 1);
    out[0] = static_cast<int16_t>((b + half) >> kAcrossShift);
    out[1] = static_cast<int16_t>((g + half) >> kAcrossShift);
    out[2] = static_cast<int16_t>((r + half) >> kAcrossShift);
    out[3] = static_cast<int16_t>((a + half) >> kAcrossShift);
}

// Whether the processor has SSSE3's byte shuffles, asked once (while
// statics are made, so its features are read first), and whether they
// and AVX2 may be used (allow_wide_filter).
const bool kHasShuffles = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
std::atomic<bool> wide_allowed{true};

#if defined(__SSE2__)
// The same for all `count` taps, two at a time in 16-bit lanes.
inline void across_all(const uint32_t* p, const int16_t* wt, int count, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    int k = 0;
    for (; k + 1 < count; k += 2) {
        // b0 b1 g0 g1 r0 r1 a0 a1, times w0 w1 w0 w1 ...
        const __m128i two = _mm_unpacklo_epi8(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p[k])), _mm_cvtsi32_si128(static_cast<int>(p[k + 1]))),
            zero);
        const __m128i w = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(wt[k]) |
                                                          (static_cast<uint32_t>(static_cast<uint16_t>(wt[k + 1])) << 16)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(two, w));
    }
    if (k < count) {
        const __m128i one =
            _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(p[k])), zero), zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(one, _mm_set1_epi32(static_cast<uint16_t>(wt[k]))));
    }
    sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (kAcrossShift - 1))), kAcrossShift);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(sum, sum));
}

// Scaled pixels [lo, hi) of a row across, each of whose `padded` taps
// (four at a time, those beyond its own taps weighted 0) lie on the row:
// four pixels read at once and spread into the two pairs of 16-bit lanes
// that across_all makes one pixel at a time, to the same sums (32-bit sums
// do not depend on their order).
__attribute__((target("ssse3"))) void across_fours(const uint32_t* row, const int32_t* first,
                                                   const int16_t* weights, int padded, int lo, int hi, int16_t* out)
{
    // b0 b1 g0 g1 r0 r1 a0 a1 of pixels 0 and 1, and of pixels 2 and 3.
    const __m128i low_pair = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i high_pair = _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m128i half = _mm_set1_epi32(1 << (kAcrossShift - 1));
    for (int i = lo; i < hi; ++i) {
        const uint32_t* p = row + first[i];
        const int16_t* wt = weights + static_cast<size_t>(i) * static_cast<size_t>(padded);
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < padded; k += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            int32_t w01 = 0, w23 = 0;
            std::memcpy(&w01, wt + k, sizeof w01);
            std::memcpy(&w23, wt + k + 2, sizeof w23);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_shuffle_epi8(four, low_pair), _mm_set1_epi32(w01)));
            sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_shuffle_epi8(four, high_pair), _mm_set1_epi32(w23)));
        }
        sum = _mm_srai_epi32(_mm_add_epi32(sum, half), kAcrossShift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i - lo) * 4), _mm_packs_epi32(sum, sum));
    }
}

// The same two scaled pixels at a time, one in each 128-bit half of AVX2's
// lanes, and the last alone as above.
__attribute__((target("avx2"))) void across_fours_avx2(const uint32_t* row, const int32_t* first,
                                                       const int16_t* weights, int padded, int lo, int hi, int16_t* out)
{
    const __m256i low_pair = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,
                                              0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i high_pair = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,
                                               8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const __m256i half = _mm256_set1_epi32(1 << (kAcrossShift - 1));
    int i = lo;
    for (; i + 2 <= hi; i += 2) {
        const uint32_t* a = row + first[i];
        const uint32_t* b = row + first[i + 1];
        const int16_t* wa = weights + static_cast<size_t>(i) * static_cast<size_t>(padded);
        const int16_t* wb = wa + padded;
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < padded; k += 4) {
            const __m256i four = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)), 1);
            int32_t a01 = 0, a23 = 0, b01 = 0, b23 = 0;
            std::memcpy(&a01, wa + k, sizeof a01);
            std::memcpy(&a23, wa + k + 2, sizeof a23);
            std::memcpy(&b01, wb + k, sizeof b01);
            std::memcpy(&b23, wb + k + 2, sizeof b23);
            const __m256i w01 = _mm256_setr_epi32(a01, a01, a01, a01, b01, b01, b01, b01);
            const __m256i w23 = _mm256_setr_epi32(a23, a23, a23, a23, b23, b23, b23, b23);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(four, low_pair), w01));
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(four, high_pair), w23));
        }
        sum = _mm256_srai_epi32(_mm256_add_epi32(sum, half), kAcrossShift);
        const __m256i words = _mm256_packs_epi32(sum, sum);
        int16_t* to = out + static_cast<size_t>(i - lo) * 4;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(words));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 4), _mm256_extracti128_si256(words, 1));
    }
    if (i < hi) across_fours(row, first, weights, padded, i, hi, out + static_cast<size_t>(i - lo) * 4);
}

// The same for scaled pixels of two taps (enlarged, or shrunk a little):
// both pixels read at once and spread into one pair of 16-bit lanes.
__attribute__((target("ssse3"))) void across_twos(const uint32_t* row, const int32_t* first,
                                                  const int16_t* weights, int lo, int hi, int16_t* out)
{
    const __m128i pair = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m128i half = _mm_set1_epi32(1 << (kAcrossShift - 1));
    for (int i = lo; i < hi; ++i) {
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first[i]));
        int32_t w01 = 0;
        std::memcpy(&w01, weights + static_cast<size_t>(i) * 2, sizeof w01);
        __m128i sum = _mm_madd_epi16(_mm_shuffle_epi8(two, pair), _mm_set1_epi32(w01));
        sum = _mm_srai_epi32(_mm_add_epi32(sum, half), kAcrossShift);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + static_cast<size_t>(i - lo) * 4), _mm_packs_epi32(sum, sum));
    }
}

// Every channel held at most at its pixel's alpha (premultiplied), four
// pixels at once.
inline __m128i at_most_alpha(__m128i v)
{
    const __m128i alpha = _mm_srli_epi32(v, 24);
    const __m128i all = _mm_or_si128(_mm_or_si128(alpha, _mm_slli_epi32(alpha, 8)),
                                     _mm_or_si128(_mm_slli_epi32(alpha, 16), _mm_slli_epi32(alpha, 24)));
    return _mm_min_epu8(v, all);
}
#endif

#if defined(__SSE2__)
// Whether the processor has AVX2, asked once.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

// Scaled pixels from `i` of one row down, four at a time while four are
// left before `hi`, in the 256-bit lanes of AVX2: each 128-bit half sums
// two pixels as down_row's SSE2 loop does, to the same values.  Returns
// the first pixel not done.
__attribute__((target("avx2"))) size_t down_fours(const int16_t* in, size_t channels, const int16_t* wt, int count,
                                                  size_t i, size_t hi, uint32_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(1 << (kDownShift - 1));
    for (; i + 4 <= hi; i += 4) {
        // Pixels i and i + 2 (the halves' first), i + 1 and i + 3.
        __m256i first = zero, second = zero;
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<size_t>(k) * channels + i * 4));
            const __m256i b =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<size_t>(k + 1) * channels + i * 4));
            const __m256i w = _mm256_set1_epi32(static_cast<int>(static_cast<uint16_t>(wt[k]) |
                                                                 (static_cast<uint32_t>(static_cast<uint16_t>(wt[k + 1])) << 16)));
            first = _mm256_add_epi32(first, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            second = _mm256_add_epi32(second, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        if (k < count) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + static_cast<size_t>(k) * channels + i * 4));
            const __m256i w = _mm256_set1_epi32(static_cast<uint16_t>(wt[k]));
            first = _mm256_add_epi32(first, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), w));
            second = _mm256_add_epi32(second, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), w));
        }
        first = _mm256_srai_epi32(_mm256_add_epi32(first, half), kDownShift);
        second = _mm256_srai_epi32(_mm256_add_epi32(second, half), kDownShift);
        // Each half: its two pixels' bytes in its low eight; those of the
        // two halves side by side.
        const __m256i words = _mm256_packs_epi32(first, second);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), at_most_alpha(_mm256_castsi256_si128(bytes)));
    }
    return i;
}
#endif

// Scaled pixels [lo, hi) of one row down: the rows `in` (kAcross form, `channels`
// values apart) weighted by `wt`, each channel rounded to a byte and held
// at most at the alpha.
void down_row(const int16_t* in, size_t channels, const int16_t* wt, int count, size_t lo, size_t hi, uint32_t* out)
{
    size_t i = lo;
#if defined(__SSE2__)
    if (kHasAvx2 && wide_allowed.load(std::memory_order_relaxed)) i = down_fours(in, channels, wt, count, i, hi, out);
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kDownShift - 1));
    for (; i + 2 <= hi; i += 2) {
        __m128i first = zero, second = zero;   // the two pixels' channel sums
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(k) * channels + i * 4));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(k + 1) * channels + i * 4));
            const __m128i w = _mm_set1_epi32(static_cast<int>(static_cast<uint16_t>(wt[k]) |
                                                              (static_cast<uint32_t>(static_cast<uint16_t>(wt[k + 1])) << 16)));
            first = _mm_add_epi32(first, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            second = _mm_add_epi32(second, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        if (k < count) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + static_cast<size_t>(k) * channels + i * 4));
            const __m128i w = _mm_set1_epi32(static_cast<uint16_t>(wt[k]));
            first = _mm_add_epi32(first, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), w));
            second = _mm_add_epi32(second, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), w));
        }
        first = _mm_srai_epi32(_mm_add_epi32(first, half), kDownShift);
        second = _mm_srai_epi32(_mm_add_epi32(second, half), kDownShift);
        const __m128i words = _mm_packs_epi32(first, second);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), at_most_alpha(_mm_packus_epi16(words, words)));
    }
#endif
    for (; i < hi; ++i) {
        int32_t c[4] = {0, 0, 0, 0};
        for (int k = 0; k < count; ++k) {
            const int16_t* q = in + static_cast<size_t>(k) * channels + i * 4;
            for (int ch = 0; ch < 4; ++ch) c[ch] += static_cast<int32_t>(wt[k]) * q[ch];
        }
        uint32_t v[4];
        for (int ch = 0; ch < 4; ++ch)
            v[ch] = static_cast<uint32_t>(std::clamp((c[ch] + (1 << (kDownShift - 1))) >> kDownShift, 0, 255));
        // Premultiplied: no channel above the alpha.
        out[i] = (v[3] << 24) | (std::min(v[2], v[3]) << 16) | (std::min(v[1], v[3]) << 8) | std::min(v[0], v[3]);
    }
}

}  // namespace

void allow_wide_filter(bool allowed) { wide_allowed.store(allowed, std::memory_order_relaxed); }

void filter_part(const ScaledGauge& sg, const uint32_t* src, size_t src_stride, const PixBox& src_box,
                 const PixBox& part, uint32_t* dst, size_t dst_stride, FilterRoom& room, int32_t* out_spans)
{
    int16_t* across = room.rows.data();
    int32_t* spans = room.spans.data();
    const int x0 = part.x, y0 = part.y, x1 = part.x + part.width, y1 = part.y + part.height;
    const size_t width = static_cast<size_t>(part.width);
    const int cx = sg.columns.count, cy = sg.rows.count;
    const int sx0 = src_box.x, sx1 = src_box.x + src_box.width;

    // Across: each own-size row the scaled rows read, filtered to the
    // scaled columns, as four channel sums a pixel.
    const int r0 = sg.rows.first[static_cast<size_t>(y0)];
    const int r1 = sg.rows.first[static_cast<size_t>(y1 - 1)] + cy;
    const size_t channels = width * 4;
    for (int r = r0; r < r1; ++r) {
        int16_t* out = across + static_cast<size_t>(r - r0) * channels;
        int32_t* span = spans + static_cast<size_t>(r - r0) * 2;
        span[0] = span[1] = 0;
        std::fill(out, out + channels, int16_t{0});   // see-through, beyond the pixels given and where they show nothing
        if (r < src_box.y || r >= src_box.y + src_box.height) continue;
        const uint32_t* row = src + static_cast<size_t>(r - src_box.y) * src_stride - sx0;
        // Only the columns that reach what the row shows are summed (an
        // element's image is mostly see-through), and their span kept.
        int seen0 = sx0, seen1 = sx1;
#if defined(__SSE2__)
        // Eight see-through pixels at a time from either end first: most
        // of a band's rows are mostly see-through at their ends.
        const auto eight_clear = [&](int at) {
            const __m128i both = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at)),
                                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at + 4)));
            return _mm_movemask_epi8(_mm_cmpeq_epi32(both, _mm_setzero_si128())) == 0xFFFF;
        };
        while (seen0 + 8 <= seen1 && eight_clear(seen0)) seen0 += 8;
        while (seen1 - 8 >= seen0 && eight_clear(seen1 - 8)) seen1 -= 8;
#endif
        while (seen0 < seen1 && row[seen0] == 0) ++seen0;
        while (seen1 > seen0 && row[seen1 - 1] == 0) --seen1;
        if (seen0 >= seen1) continue;
        // The scaled columns whose taps reach what the row shows, and
        // within them those whose taps all lie on it.
        const auto begin = sg.columns.first.begin() + x0, end = sg.columns.first.begin() + x1;
        const auto index = [&](auto it) { return static_cast<int>(it - sg.columns.first.begin()); };
        const int i_lo = index(std::partition_point(begin, end, [&](int32_t f) { return f + cx <= seen0; }));
        const int i_hi = index(std::partition_point(begin, end, [&](int32_t f) { return f < seen1; }));
        if (i_lo >= i_hi) continue;
        int inner_lo = i_hi, inner_hi = i_hi;
#if defined(__SSE2__)
        inner_lo = std::max(i_lo, index(std::partition_point(begin, end, [&](int32_t f) { return f < seen0; })));
        inner_hi = std::max(inner_lo, std::min(i_hi, index(std::partition_point(begin, end, [&](int32_t f) { return f + cx <= seen1; }))));
#endif
        const auto edge = [&](int i) {
            const int c0 = sg.columns.first[static_cast<size_t>(i)];
            across_taps(row + c0, sg.columns.weight.data() + static_cast<size_t>(i) * static_cast<size_t>(cx),
                        std::max(0, seen0 - c0), std::min(cx, seen1 - c0), out + static_cast<size_t>(i - x0) * 4);
        };
        for (int i = i_lo; i < inner_lo; ++i) edge(i);
#if defined(__SSE2__)
        const int16_t* weights = sg.columns.weight.data();
        if (cx > 2 && kHasShuffles && wide_allowed.load(std::memory_order_relaxed)) {
            // Four taps read at a time, as far as the row's pixels reach
            // four at a time from each column's first tap (two taps, the
            // enlarged gauges' and those shrunk a little, are read two at
            // a time below: four would be half zeros).
            const int pc = sg.columns.padded_count;
            int fours_hi = inner_hi;
            while (fours_hi > inner_lo && sg.columns.first[static_cast<size_t>(fours_hi - 1)] + pc > sx1) --fours_hi;
            (kHasAvx2 ? across_fours_avx2 : across_fours)(row, sg.columns.first.data(), sg.columns.padded.data(), pc,
                                                          inner_lo, fours_hi, out + static_cast<size_t>(inner_lo - x0) * 4);
            inner_lo = fours_hi;
        }
        if (cx == 2 && kHasShuffles && wide_allowed.load(std::memory_order_relaxed)) {
            across_twos(row, sg.columns.first.data(), weights, inner_lo, inner_hi, out + static_cast<size_t>(inner_lo - x0) * 4);
            inner_lo = inner_hi;
        }
        if (cx == 2)
            for (int i = inner_lo; i < inner_hi; ++i)
                across_all(row + sg.columns.first[static_cast<size_t>(i)], weights + static_cast<size_t>(i) * 2, 2,
                           out + static_cast<size_t>(i - x0) * 4);
        else
            for (int i = inner_lo; i < inner_hi; ++i)
                across_all(row + sg.columns.first[static_cast<size_t>(i)], weights + static_cast<size_t>(i) * static_cast<size_t>(cx),
                           cx, out + static_cast<size_t>(i - x0) * 4);
#endif
        for (int i = inner_hi; i < i_hi; ++i) edge(i);
        span[0] = i_lo - x0;
        span[1] = i_hi - x0;
    }
    // Down: each scaled row from those rows, over the columns some of its
    // rows reach.
    for (int j = y0; j < y1; ++j) {
        const int16_t* wt = sg.rows.weight.data() + static_cast<size_t>(j) * static_cast<size_t>(cy);
        const size_t first_row = static_cast<size_t>(sg.rows.first[static_cast<size_t>(j)] - r0);
        const int16_t* in = across + first_row * channels;
        uint32_t* out = dst + static_cast<size_t>(j - y0) * dst_stride;
        int lo = part.width, hi = 0;
        for (int k = 0; k < cy; ++k) {
            const int32_t* span = spans + (first_row + static_cast<size_t>(k)) * 2;
            if (span[0] >= span[1] || wt[k] == 0) continue;
            lo = std::min(lo, span[0]);
            hi = std::max(hi, span[1]);
        }
        if (out_spans != nullptr) {
            out_spans[(j - y0) * 2] = lo < hi ? lo : 0;
            out_spans[(j - y0) * 2 + 1] = lo < hi ? hi : 0;
        }
        if (lo >= hi) {
            std::fill(out, out + width, 0u);
            continue;
        }
        std::fill(out, out + lo, 0u);
        std::fill(out + hi, out + width, 0u);
        down_row(in, channels, wt, cy, static_cast<size_t>(lo), static_cast<size_t>(hi), out);
    }
}

void release(ScaledGauge& sg)
{
    if (sg.own_cr != nullptr) cairo_destroy(sg.own_cr);
    if (sg.own != nullptr) cairo_surface_destroy(sg.own);
    if (sg.scaled != nullptr) cairo_surface_destroy(sg.scaled);
    sg = {};
}

// The scaled picture of a gauge drawn at `width` x `height` on the panel,
// made (or made afresh) when the gauge or its place changed size.  Null
// when it cannot be made; the gauge is then drawn straight onto the panel.
ScaledGauge* scaled_gauge(Renderer& renderer, const HostGauge& gauge, int width, int height)
{
    if (gauge.size.width > kMaxImageSide || gauge.size.height > kMaxImageSide || width > kMaxImageSide ||
        height > kMaxImageSide)
        return nullptr;
    ScaledGauge& sg = renderer.state->scaled_gauges[&gauge];
    sg.used = renderer.state->frame;
    const bool fits = sg.scaled != nullptr && sg.width == gauge.size.width && sg.height == gauge.size.height &&
                      sg.panel_width == width && sg.panel_height == height && usable(sg.own) &&
                      usable(sg.scaled) && cairo_status(sg.own_cr) == CAIRO_STATUS_SUCCESS;
    if (fits) return &sg;
    release(sg);
    PageRoom* const pictures = renderer.state->picture_room;
    sg.used = renderer.state->frame;
    sg.width = gauge.size.width;
    sg.height = gauge.size.height;
    sg.panel_width = width;
    sg.panel_height = height;
    sg.own = unfilled_surface(pictures, sg.width, sg.height);
    if (sg.own == nullptr) {
        release(sg);
        return nullptr;
    }
    sg.own_cr = cairo_create(sg.own);
    bool made = cairo_status(sg.own_cr) == CAIRO_STATUS_SUCCESS;
    sg.scaled = unfilled_surface(pictures, width, height);
    made = made && sg.scaled != nullptr;
    if (!made) {
        release(sg);
        return nullptr;
    }
    make_taps(sg.columns, sg.width, width);
    make_taps(sg.rows, sg.height, height);
    // Room for every own-size row filtered across, and one scaled row's sums.
    const size_t need = (static_cast<size_t>(sg.height) + 1) * static_cast<size_t>(width) * 4;
    for (FilterRoom& room : renderer.state->filter_rows) {
        if (room.rows.size() < need) room.rows = {take_block_of<int16_t>(pictures, need), need};
        room.drawn.reserve(kGaugeDamageRoom);
        room.filtered.reserve(kGaugeDamageRoom);
        room.disjoint.edges.reserve(2 * kGaugeDamageRoom);
        room.disjoint.spans.reserve(kGaugeDamageRoom);
        room.disjoint.out.reserve(kGaugeDamageRoom);
        room.disjoint.above.reserve(kGaugeDamageRoom);
        room.disjoint.here.reserve(kGaugeDamageRoom);
        if (room.spans.size() < 2 * static_cast<size_t>(sg.height)) room.spans.resize(2 * static_cast<size_t>(sg.height));
    }
    return &sg;
}

namespace {

std::atomic<bool> own_compositing{true};

}  // namespace

void allow_own_compositing(bool allowed) { own_compositing.store(allowed, std::memory_order_relaxed); }

void composite_in_boxes(const OwnTarget& to, const uint32_t* src, size_t src_stride, int32_t x, int32_t y,
                        int32_t width, int32_t height)
{
    for (const PixBox& b : *to.boxes) {
        const int32_t x0 = std::max(b.x, x), x1 = std::min(b.x + b.width, x + width);
        const int32_t y0 = std::max(b.y, y), y1 = std::min(b.y + b.height, y + height);
        if (x0 >= x1) continue;
        for (int32_t row = y0; row < y1; ++row)
            composite_over(to.pixels + static_cast<size_t>(row) * to.stride + x0,
                           src + static_cast<size_t>(row - y) * src_stride + (x0 - x), static_cast<size_t>(x1 - x0));
    }
}

// Brings the scaled picture up to date: the own-size picture cleared and
// drawn again inside the damaged boxes (clipped there, so every other
// pixel keeps what the frame before drew); the scaled pixels they reach
// are then to be filtered again.
void update_scaled(Renderer& renderer, const HostGauge& gauge, ScaledGauge& sg, const std::vector<PixBox>& damage,
                   bool whole, std::vector<PixBox>& to_filter, FilterRoom& room)
{
    const PixBox all = {0, 0, sg.width, sg.height};
    room.drawn.clear();
    if (whole || !sg.filled) {
        room.drawn.push_back(all);
    } else {
        for (const PixBox& b : damage) {
            // Only what lies on the gauge's picture.
            const int32_t x0 = std::max(b.x, 0), y0 = std::max(b.y, 0);
            const int32_t x1 = std::min(b.x + b.width, sg.width), y1 = std::min(b.y + b.height, sg.height);
            if (x0 < x1 && y0 < y1) room.drawn.push_back({x0, y0, x1 - x0, y1 - y0});
        }
    }
    if (room.drawn.empty()) return;
    // Drawn once through all the boxes at once.
    cairo_t* own = sg.own_cr;
    cairo_save(own);
    cairo_identity_matrix(own);
    cairo_reset_clip(own);
    cairo_new_path(own);
    for (const PixBox& b : room.drawn) cairo_rectangle(own, b.x, b.y, b.width, b.height);
    cairo_clip(own);
    // Cleared first: a picture just made is cleared whole here (its
    // boxes are the whole picture until it has been drawn once).
    if (own_compositing.load(std::memory_order_relaxed)) {
        // Pictures and element images laid straight onto the pixels, as
        // cairo would composite them, without its work for each element
        // and each box of the clip.
        cairo_surface_flush(sg.own);
        const OwnTarget to = {sg.own, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(sg.own)),
                              static_cast<size_t>(cairo_image_surface_get_stride(sg.own)) / 4, &room.drawn};
        for (const PixBox& b : room.drawn)
            for (int32_t y = b.y; y < b.y + b.height; ++y) {
                uint32_t* row = to.pixels + static_cast<size_t>(y) * to.stride;
                std::fill(row + b.x, row + b.x + b.width, 0u);
            }
        draw_gauge(renderer, gauge, own, &to);
        cairo_surface_mark_dirty(sg.own);
    } else {
        cairo_set_operator(own, CAIRO_OPERATOR_CLEAR);
        cairo_paint(own);
        draw_gauge(renderer, gauge, own);
    }
    cairo_restore(own);
    cairo_surface_flush(sg.own);

    room.filtered.clear();
    for (const PixBox& b : room.drawn) {
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        reach_of(sg.columns, b.x, b.x + b.width, x0, x1);
        reach_of(sg.rows, b.y, b.y + b.height, y0, y1);
        if (x0 < x1 && y0 < y1) room.filtered.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    // The reaches of boxes side by side overlap by a pixel or two: made
    // into boxes that do not (rounding them to cells again would add more),
    // since their bands are filtered side by side.
    make_disjoint(room.filtered, room.disjoint);
    for (const PixBox& part : room.filtered) to_filter.push_back(part);
    // A frame that cairo could not draw whole is drawn whole next time.
    sg.filled = cairo_status(own) == CAIRO_STATUS_SUCCESS;
}

// Scaled pictures of gauges not drawn scaled for a while (removed gauges, or
// placed at their own size now) are let go now and then; called before the
// frame count moves on.
void prune_scaled_gauges(Renderer& renderer)
{
    if (((renderer.state->frame + 1) & 0xFF) != 0) return;
    for (auto it = renderer.state->scaled_gauges.begin(); it != renderer.state->scaled_gauges.end();) {
        if (renderer.state->frame - it->second.used > 0xFF) {
            release(it->second);
            it = renderer.state->scaled_gauges.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace panel
