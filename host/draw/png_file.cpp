// png_file.cpp - canvases as PNG (see render.h): opaque pictures as RGB,
// others as RGBA, each pixel's colour taken back out of cairo's
// premultiplied form, rows unfiltered, deflated by zlib or ISA-L at a
// chosen level.
//
// The rows are deflated in strips side by side: each strip is a raw deflate
// stream primed with the 8 KiB of rows before it (so it finds most of the
// matches one stream would have found there), ended on a byte boundary by a sync
// flush, the last strip finished.  One after another the strips are the
// picture's deflate stream; the zlib header before them and the checksum
// after them (combined from the strips' own) make it the zlib stream a PNG
// holds.  libpng frames the file: signature and header, the stream as IDAT
// chunks, the end.
#include "host/core/files.h"
#include "host/draw/render.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <png.h>
#include <sched.h>
#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace panel {

namespace {

// Whether every pixel is opaque: the pixels of a block are ANDed together
// (a loop the compiler vectorises), so the answer comes a block at a time.
bool opaque(const Canvas& canvas)
{
    constexpr size_t kBlock = 1024;
    const uint32_t* pixels = canvas.argb.data();
    const size_t n = canvas.argb.size();
    for (size_t from = 0; from < n; from += kBlock) {
        const size_t to = std::min(n, from + kBlock);
        uint32_t all = 0xFF000000u;
        for (size_t i = from; i < to; ++i) all &= pixels[i];
        if ((all >> 24) != 0xFF) return false;
    }
    return true;
}

#if defined(__x86_64__)
const bool kHasShuffles = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));

// Opaque pixels' colours as R, G, B, four pixels a step: one shuffle puts
// each pixel's three colour bytes (B, G, R in memory) in order and drops
// its alpha, and the step's 12 bytes are stored as 16, the last 4 written
// over by the next step; the last two to five pixels are left to the
// caller, so nothing is written past the row.  Returns the pixels done.
__attribute__((target("ssse3"))) int pack_opaque_fours(const uint32_t* in, int width, unsigned char* out)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int x = 0;
    for (; x + 6 <= width; x += 4, out += 12)   // the 16 bytes stored end within the row
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), order));
    return x;
}
#endif

// One canvas row as PNG bytes: R, G, B (and A), not premultiplied.
void pack_row(const uint32_t* in, int width, bool with_alpha, unsigned char* out)
{
    if (!with_alpha) {  // every pixel opaque: its colour as it is
        int x = 0;
#if defined(__x86_64__)
        if (kHasShuffles) x = pack_opaque_fours(in, width, out);
        out += 3 * x;
#endif
        for (; x < width; ++x, out += 3) {
            out[0] = static_cast<unsigned char>(in[x] >> 16);
            out[1] = static_cast<unsigned char>(in[x] >> 8);
            out[2] = static_cast<unsigned char>(in[x]);
        }
        return;
    }
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const uint32_t a = p >> 24;
        uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (a != 0xFF && a != 0) {
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
        } else if (a == 0) {
            r = g = b = 0;
        }
        *out++ = static_cast<unsigned char>(r);
        *out++ = static_cast<unsigned char>(g);
        *out++ = static_cast<unsigned char>(b);
        *out++ = static_cast<unsigned char>(a);
    }
}

// The zlib checksum (Adler-32) of the stored rows, by libdeflate, which
// sums them with the widest vector instructions the processor has (about
// 8 % of the PNG's processor time with zlib's own loop).
uLong rows_checksum(uLong adler, const unsigned char* p, size_t n)
{
    return libdeflate_adler32(static_cast<uint32_t>(adler), p, n);
}

constexpr size_t kWindow = 32768;             // deflate's window: how far back a match may reach
constexpr size_t kStripBytes = 256 * 1024;    // a strip holds at least this much (less only when the picture does)
constexpr int    kMostStrips = 8;
constexpr int    kMostThreads = 4;
constexpr size_t kChunkBytes = 64 * 1024;     // rows are packed about this much at a time

// How the picture's rows are stored and cut.
struct Layout {
    const Canvas* canvas = nullptr;
    bool          with_alpha = false;
    size_t        row_bytes = 0;        // a stored row: its filter byte (0, none) and its pixels
    int           strip_rows = 0;       // rows a strip (the last may have fewer)
    int           strips = 0;
    int           level = 0;
    PngRowFilter  filter = PngRowFilter::none;
    int           strategy = Z_DEFAULT_STRATEGY;
    int           primed_kib = 0;
    PngDeflater   deflater = PngDeflater::zlib;
};

int zlib_strategy(PngMatches m)
{
    switch (m) {
    case PngMatches::filtered: return Z_FILTERED;
    case PngMatches::runs: return Z_RLE;
    case PngMatches::none: return Z_HUFFMAN_ONLY;
    case PngMatches::usual: break;
    }
    return Z_DEFAULT_STRATEGY;
}

Layout layout_of(const Canvas& canvas, const PngWay& way)
{
    Layout l;
    l.canvas = &canvas;
    l.with_alpha = !opaque(canvas);
    l.row_bytes = 1 + static_cast<size_t>(canvas.width) * (l.with_alpha ? 4 : 3);
    const size_t total = l.row_bytes * static_cast<size_t>(canvas.height);
    const size_t strips = std::clamp<size_t>(total / kStripBytes, 1, kMostStrips);
    l.strip_rows = static_cast<int>((static_cast<size_t>(canvas.height) + strips - 1) / strips);
    l.strips = (canvas.height + l.strip_rows - 1) / l.strip_rows;
    l.level = way.level;
    l.filter = way.filter;
    l.strategy = zlib_strategy(way.matches);
    l.primed_kib = std::clamp(way.primed_kib, 0, 32);
    l.deflater = way.deflater;
    return l;
}

// A worker's room for packing rows: the stored rows, and a filter's
// unfiltered row and the one above it.
struct Packing {
    std::vector<unsigned char> rows, row, above;
};

// Rows [from, to) as stored (filter byte, then the row's bytes as the
// filter leaves them), into `p.rows` from its start.  The filters are
// plain loops over separate rows, which the compiler vectorises.
void store_rows(const Layout& l, int from, int to, Packing& p)
{
    const Canvas& c = *l.canvas;
    const auto pixels_of = [&](int y) { return c.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(c.width); };
    p.rows.resize(std::max(p.rows.size(), static_cast<size_t>(to - from) * l.row_bytes));
    unsigned char* out = p.rows.data();
    if (l.filter == PngRowFilter::none) {
        for (int y = from; y < to; ++y, out += l.row_bytes) {
            out[0] = 0;
            pack_row(pixels_of(y), c.width, l.with_alpha, out + 1);
        }
        return;
    }
    const size_t n = l.row_bytes - 1, bpp = l.with_alpha ? 4 : 3;
    p.row.resize(n);
    p.above.resize(n);
    if (l.filter == PngRowFilter::up) {
        // The row above the first is the one before the range, or none
        // (zeros) at the top of the picture.
        if (from > 0) pack_row(pixels_of(from - 1), c.width, l.with_alpha, p.above.data());
        else std::fill(p.above.begin(), p.above.end(), 0);
    }
    for (int y = from; y < to; ++y, out += l.row_bytes) {
        const unsigned char* raw = p.row.data();
        pack_row(pixels_of(y), c.width, l.with_alpha, p.row.data());
        unsigned char* f = out + 1;
        if (l.filter == PngRowFilter::sub) {
            out[0] = 1;
            const size_t lead = std::min(bpp, n);
            for (size_t i = 0; i < lead; ++i) f[i] = raw[i];
            for (size_t i = lead; i < n; ++i) f[i] = static_cast<unsigned char>(raw[i] - raw[i - bpp]);
        } else {
            out[0] = 2;
            const unsigned char* up = p.above.data();
            for (size_t i = 0; i < n; ++i) f[i] = static_cast<unsigned char>(raw[i] - up[i]);
            p.row.swap(p.above);
        }
    }
}

// A strip's deflate stream and the checksum of the rows it holds.
struct Strip {
    std::vector<unsigned char> bytes;   // the first strip's begins with the zlib header
    size_t                     used = 0;
    uLong                      adler = 1;
    size_t                     stored = 0;  // bytes of rows it holds
    bool                       done = false;
};

// How a strip's last rows end its stream: not yet (more rows follow), on a
// byte boundary (another strip follows), or finished (the picture's last).
enum class Ending { more, aligned, finished };

// A worker's deflate stream, by zlib or by ISA-L's deflate (whose level
// takes a room of its own for the matches it has found).  One stream
// deflates the worker's strips one after another, reset between them.
struct Deflater {
    PngDeflater                   library = PngDeflater::zlib;
    z_stream                      z{};
    bool                          z_open = false;
    // Both large (the window and look-ahead; the matches found), and
    // neither filled when made: ISA-L sets up what it reads, so only the
    // pages it reaches are taken from the system.
    std::unique_ptr<isal_zstream> isal;
    std::unique_ptr<uint8_t[]>    isal_room;
};

size_t isal_room_for(int level)
{
    switch (level) {
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    case 3: return ISAL_DEF_LVL3_DEFAULT;
    default: return ISAL_DEF_LVL0_DEFAULT;
    }
}

bool open_deflater(const Layout& l, Deflater& d)
{
    d.library = l.deflater;
    if (l.deflater == PngDeflater::zlib) {
        d.z_open = deflateInit2(&d.z, l.level, Z_DEFLATED, -15, 8, l.strategy) == Z_OK;
        return d.z_open;
    }
    // ISA-L has levels 0 to 3 and one way of finding matches.
    if (l.level < ISAL_DEF_MIN_LEVEL || l.level > ISAL_DEF_MAX_LEVEL || l.strategy != Z_DEFAULT_STRATEGY) return false;
    d.isal.reset(new isal_zstream);
    isal_deflate_init(d.isal.get());
    const size_t room = isal_room_for(l.level);
    if (room > 0) d.isal_room.reset(new uint8_t[room]);
    d.isal->level = static_cast<uint32_t>(l.level);
    d.isal->level_buf = d.isal_room.get();
    d.isal->level_buf_size = static_cast<uint32_t>(room);
    d.isal->gzip_flag = IGZIP_DEFLATE;   // a raw stream: the zlib header and checksum are written here
    return true;
}

void close_deflater(Deflater& d)
{
    if (d.z_open) deflateEnd(&d.z);
    d.z_open = false;
}

// Starts a new raw stream, primed with `dictionary` when it has bytes.
bool restart(Deflater& d, const unsigned char* dictionary, size_t n)
{
    if (d.library == PngDeflater::zlib) {
        if (deflateReset(&d.z) != Z_OK) return false;
        return n == 0 || deflateSetDictionary(&d.z, dictionary, static_cast<uInt>(n)) == Z_OK;
    }
    isal_deflate_reset(d.isal.get());
    return n == 0 ||
           isal_deflate_set_dict(d.isal.get(), const_cast<uint8_t*>(dictionary), static_cast<uint32_t>(n)) == COMP_OK;
}

// Deflates `n` bytes at `in` into the strip, growing its output as it
// fills, until the stream has taken them all (and ended as `ending` asks).
bool deflate_into(Deflater& d, const unsigned char* in, size_t n, Ending ending, Strip& out)
{
    const auto room = [&out] {
        if (out.bytes.size() - out.used < 64) out.bytes.resize(std::max<size_t>(out.bytes.size() * 2, 4096));
        return std::min<size_t>(out.bytes.size() - out.used, 1u << 30);
    };
    if (d.library == PngDeflater::zlib) {
        z_stream& z = d.z;
        const int flush = ending == Ending::more ? Z_NO_FLUSH : ending == Ending::aligned ? Z_SYNC_FLUSH : Z_FINISH;
        z.next_in = const_cast<unsigned char*>(in);
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            z.avail_out = static_cast<uInt>(room());
            z.next_out = out.bytes.data() + out.used;
            const int rc = deflate(&z, flush);
            out.used = static_cast<size_t>(z.next_out - out.bytes.data());
            if (rc == Z_STREAM_ERROR) return false;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return true;
        }
    }
    isal_zstream& z = *d.isal;
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uint32_t>(n);
    z.flush = ending == Ending::aligned ? SYNC_FLUSH : NO_FLUSH;
    z.end_of_stream = ending == Ending::finished ? 1 : 0;
    for (;;) {
        z.avail_out = static_cast<uint32_t>(room());
        z.next_out = out.bytes.data() + out.used;
        const int rc = isal_deflate(&z);
        out.used = static_cast<size_t>(z.next_out - out.bytes.data());
        if (rc != COMP_OK) return false;
        // Output room left over means the input is taken and, for a
        // flush, the block ended on a byte boundary.
        if (ending == Ending::finished ? z.internal_state.state == ZSTATE_END : z.avail_in == 0 && z.avail_out != 0)
            return true;
    }
}

// Deflates strip `s` with `d` (restarted here); `p` is the worker's
// packing room.
bool deflate_strip(const Layout& l, int s, Deflater& d, Packing& p, Strip& out)
{
    const int height = l.canvas->height;
    const int from = s * l.strip_rows, to = std::min(height, from + l.strip_rows);
    const int chunk_rows = static_cast<int>(std::max<size_t>(1, kChunkBytes / l.row_bytes));
    const unsigned char* dictionary = nullptr;
    size_t primed = 0;
    if (from > 0 && l.primed_kib > 0) {
        // Primed with the rows just before the strip.
        const size_t priming = std::min(kWindow, static_cast<size_t>(l.primed_kib) * 1024);
        const int back = std::min(from, static_cast<int>((priming + l.row_bytes - 1) / l.row_bytes));
        store_rows(l, from - back, from, p);
        const size_t n = static_cast<size_t>(back) * l.row_bytes;
        primed = std::min(n, priming);
        dictionary = p.rows.data() + n - primed;
    }
    if (!restart(d, dictionary, primed)) return false;
    out.bytes.resize(std::max<size_t>(4096, static_cast<size_t>(to - from) * l.row_bytes / 8));
    if (s == 0) {
        // The zlib header: deflate with a 32 KiB window, the level's class
        // as zlib marks it (the fastest for ISA-L's levels, and for runs or
        // codes alone), the check bits that make it a multiple of 31.
        const unsigned cmf = 0x78;
        const unsigned level_class = l.deflater == PngDeflater::isal || l.strategy >= Z_HUFFMAN_ONLY || l.level < 2 ? 0
                                     : l.level < 6                                                              ? 1
                                     : l.level == 6                                                             ? 2
                                                                                                                : 3;
        unsigned flg = level_class << 6;
        flg += 31 - (cmf * 256 + flg) % 31;
        out.bytes[0] = static_cast<unsigned char>(cmf);
        out.bytes[1] = static_cast<unsigned char>(flg);
        out.used = 2;
    }
    const bool last = s == l.strips - 1;
    for (int y = from; y < to; y += chunk_rows) {
        const int end = std::min(to, y + chunk_rows);
        const size_t n = static_cast<size_t>(end - y) * l.row_bytes;
        store_rows(l, y, end, p);
        out.adler = rows_checksum(out.adler, p.rows.data(), n);
        out.stored += n;
        const Ending ending = end < to ? Ending::more : last ? Ending::finished : Ending::aligned;
        if (!deflate_into(d, p.rows.data(), n, ending, out)) return false;
    }
    out.done = true;
    return true;
}

// The processors this process may run on (at least 1).
int allowed_processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Deflates every strip, on up to kMostThreads threads (no more than the
// processors this process may use); false when a stream failed.
bool deflate_strips(const Layout& l, std::vector<Strip>& strips)
{
    strips.assign(static_cast<size_t>(l.strips), Strip{});
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        Deflater d;
        try {
            if (!open_deflater(l, d)) {
                failed = true;
            } else {
                Packing packing;
                for (int s; !failed && (s = next.fetch_add(1)) < l.strips;)
                    if (!deflate_strip(l, s, d, packing, strips[static_cast<size_t>(s)])) failed = true;
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        close_deflater(d);
    };
    const int threads = std::min({l.strips, allowed_processors(), kMostThreads});
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;   // the threads already started and this one share the strips
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    if (failed) return false;
    // The zlib checksum of all the rows, after the last strip.
    uLong adler = strips[0].adler;
    for (size_t i = 1; i < strips.size(); ++i)
        adler = adler32_combine(adler, strips[i].adler, static_cast<z_off_t>(strips[i].stored));
    Strip& last = strips.back();
    last.bytes.resize(last.used + 4);
    for (int i = 0; i < 4; ++i) last.bytes[last.used++] = static_cast<unsigned char>(adler >> (24 - 8 * i));
    return std::all_of(strips.begin(), strips.end(), [](const Strip& s) { return s.done; });
}

void to_string(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// The canvas as a PNG file's bytes, appended to `out`; "" on success, else
// the reason.
std::string encode(const Canvas& canvas, const PngWay& way, std::string& out)
{
    const Layout l = layout_of(canvas, way);
    std::vector<Strip> strips;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return "cannot encode the picture";
    }
    png_set_write_fn(png, &out, to_string, flush_nothing);
    // The header first: a size libpng refuses fails before any row is
    // deflated.
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 l.with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    bool deflated = false;
    try {
        deflated = deflate_strips(l, strips);
    } catch (const std::bad_alloc&) {
        // reported below
    }
    if (!deflated) {
        png_destroy_write_struct(&png, &info);
        return "cannot compress the picture";
    }
    size_t total = 12;   // the end chunk
    for (const Strip& s : strips) total += s.used + 12;
    out.reserve(out.size() + total);
    static const png_byte kIdat[5] = "IDAT";
    static const png_byte kIend[5] = "IEND";
    for (const Strip& s : strips) png_write_chunk(png, kIdat, s.bytes.data(), s.used);
    // png_write_end refuses a file whose IDAT chunks it did not write
    // itself; the end chunk is written as the others are.
    png_write_chunk(png, kIend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return "";
}

bool drawable(const Canvas& canvas)
{
    return canvas.width > 0 && canvas.height > 0 &&
           canvas.argb.size() == static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
}

}  // namespace

std::string encode_png_file(const Canvas& canvas, const std::string& path, std::string& png)
{
    png.clear();
    if (!drawable(canvas)) return path + ": nothing to write (the picture is empty)";
    if (const std::string bad = encode(canvas, PngWay{}, png); !bad.empty()) return path + ": cannot write: " + bad;
    return "";
}

std::string write_png_file(const std::string& png, const std::string& path)
{
    if (const std::string bad = write_whole_file(path, png); !bad.empty()) return path + ": cannot write: " + bad;
    return "";
}

std::string write_png(const Canvas& canvas, const std::string& path)
{
    // Encoded in memory, then written whole: a failed write leaves an
    // earlier picture of that name as it was.
    std::string png;
    if (const std::string bad = encode_png_file(canvas, path, png); !bad.empty()) return bad;
    return write_png_file(png, path);
}

std::string encode_png(const Canvas& canvas) { return encode_png(canvas, PngWay{}); }

std::string encode_png(const Canvas& canvas, int level) { return encode_png(canvas, PngWay{PngDeflater::zlib, level}); }

std::string encode_png(const Canvas& canvas, const PngWay& way)
{
    std::string png;
    if (!drawable(canvas)) return png;
    if (!encode(canvas, way, png).empty()) png.clear();
    return png;
}

}  // namespace panel
