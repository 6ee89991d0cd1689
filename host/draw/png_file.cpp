// png_file.cpp - canvases as PNG files and bytes.
//
// The file is put together here (signature, IHDR, IDAT, IEND) around a
// zlib stream at a chosen compression level, rows unfiltered (see
// render.h): opaque pictures as RGB, others as RGBA, each pixel's colour
// taken back out of cairo's premultiplied form.
//
// A large picture is compressed in horizontal strips side by side.  Each
// strip is a raw deflate stream primed with the 32 KiB of picture bytes
// before it (so that matches reach across the seam as they would in one
// stream), ended on a byte boundary by a sync flush (the last one is
// finished instead); the strips' bytes follow one another as the one zlib
// stream of the picture, whose checksum is the strips' checksums combined.
// Where the strips fall depends only on the picture's size, so the bytes
// written do not depend on how many threads ran them.
#include "host/core/files.h"
#include "host/draw/render.h"

#include <zlib.h>

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace panel {

namespace {

// The most strips a picture is cut into, and the fewest bytes of rows a
// strip holds: below that, starting a thread costs more than it saves.
constexpr int    kMaxStrips     = 8;
constexpr size_t kMinStripBytes = 256 * 1024;
// The most threads that compress one picture.
constexpr int kMaxThreads = 4;
// deflate's window: the bytes before a strip that prime it.
constexpr size_t kWindowBytes = 32 * 1024;
// The most data one chunk carries (the format allows 2^31 - 1).
constexpr size_t kMaxChunkBytes = size_t{1} << 30;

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

// One canvas row as PNG bytes: R, G, B (and A), not premultiplied.
void pack_row(const uint32_t* in, int width, bool with_alpha, unsigned char* out)
{
    if (!with_alpha) {  // every pixel opaque: its colour as it is
        for (int x = 0; x < width; ++x, out += 3) {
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

void put_u32(std::string& out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

// Appends `data` as chunks of `type` (one, unless it is over the limit).
void put_chunks(std::string& out, const char* type, const unsigned char* data, size_t size)
{
    do {
        const size_t n = std::min(size, kMaxChunkBytes);
        put_u32(out, static_cast<uint32_t>(n));
        out.append(type, 4);
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
        if (n > 0) {
            out.append(reinterpret_cast<const char*>(data), n);
            crc = crc32_z(crc, data, n);
        }
        put_u32(out, static_cast<uint32_t>(crc));
        data += n;
        size -= n;
    } while (size > 0);
}

// The picture's rows as PNG lays them out: each row its filter byte (0, none)
// and its packed pixels.
struct Rows {
    const Canvas* canvas;
    bool          with_alpha;
    size_t        bytes;  // one row's, the filter byte included

    // Rows [from, to) packed into `out` (which holds that many).
    void pack(int from, int to, unsigned char* out) const
    {
        for (int y = from; y < to; ++y, out += bytes) {
            out[0] = 0;
            pack_row(canvas->argb.data() + static_cast<size_t>(y) * static_cast<size_t>(canvas->width),
                     canvas->width, with_alpha, out + 1);
        }
    }
};

struct Strip {
    int                        first = 0, end = 0;  // its rows
    std::vector<unsigned char> deflated;             // its part of the stream
    uLong                      adler = 1;            // of its raw bytes
    uLong                      raw_bytes = 0;
    bool                       failed = false;
};

// Compresses one strip (the last one finishes the stream).  Its rows are
// packed a few at a time into a buffer that stays in the cache, and the
// output grows as it comes: neither is ever the size of the picture.
void deflate_strip(const Rows& rows, int level, bool last, Strip& strip)
{
    const int batch = static_cast<int>(std::max<size_t>(1, kWindowBytes / rows.bytes));
    std::vector<unsigned char> raw(static_cast<size_t>(batch) * rows.bytes);
    unsigned char out[16 * 1024];
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        strip.failed = true;
        return;
    }
    // The rows before the strip that fill deflate's window only prime it.
    if (strip.first > 0) {
        const int from = std::max(0, strip.first - batch);
        rows.pack(from, strip.first, raw.data());
        const size_t primed = static_cast<size_t>(strip.first - from) * rows.bytes;
        const size_t window = std::min(primed, kWindowBytes);
        if (deflateSetDictionary(&z, raw.data() + primed - window, static_cast<uInt>(window)) != Z_OK)
            strip.failed = true;
    }
    for (int y = strip.first; y < strip.end && !strip.failed; y += batch) {
        const int to = std::min(strip.end, y + batch);
        const size_t n = static_cast<size_t>(to - y) * rows.bytes;
        rows.pack(y, to, raw.data());
        strip.adler = adler32_z(strip.adler, raw.data(), n);
        strip.raw_bytes += static_cast<uLong>(n);
        const int flush = to < strip.end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(n);
        int status = Z_OK;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) strip.failed = true;
            strip.deflated.insert(strip.deflated.end(), out, out + (sizeof out - z.avail_out));
        } while (!strip.failed && (z.avail_out == 0 || z.avail_in > 0));
        if (flush == Z_FINISH && status != Z_STREAM_END) strip.failed = true;
    }
    deflateEnd(&z);
}

// The strips a picture is cut into: as many as its size pays for, at most
// kMaxStrips, of whole rows.
std::vector<Strip> strips_of(const Rows& rows, int height)
{
    const size_t total = rows.bytes * static_cast<size_t>(height);
    const int count = static_cast<int>(std::clamp<size_t>(total / kMinStripBytes, 1, kMaxStrips));
    std::vector<Strip> strips(static_cast<size_t>(std::min(count, height)));
    const int n = static_cast<int>(strips.size());
    for (int i = 0; i < n; ++i) {
        strips[static_cast<size_t>(i)].first = static_cast<int>(int64_t{height} * i / n);
        strips[static_cast<size_t>(i)].end = static_cast<int>(int64_t{height} * (i + 1) / n);
    }
    return strips;
}

// The processors this process may run on.
size_t processors()
{
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// Compresses every strip, on as many threads as there are strips when they
// can be started (the caller's among them), else on fewer.
void deflate_strips(const Rows& rows, int level, std::vector<Strip>& strips)
{
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < strips.size();) {
            try {
                deflate_strip(rows, level, i + 1 == strips.size(), strips[i]);
            } catch (const std::bad_alloc&) {
                strips[i].failed = true;
            }
        }
    };
    std::vector<std::thread> helpers;
    const size_t threads = std::min({strips.size(), static_cast<size_t>(kMaxThreads), processors()});
    for (size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads started, and this one, do the rest
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
}

// Puts the zlib stream's two header bytes (deflate, a 32 KiB window, the
// level as zlib itself marks it) at the head of `deflated`.
void put_zlib_header(std::vector<unsigned char>& deflated, int level)
{
    const unsigned cmf = 0x78;
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    const unsigned char header[2] = {static_cast<unsigned char>(cmf), static_cast<unsigned char>(flg)};
    deflated.insert(deflated.begin(), header, header + 2);
}

// The canvas as a PNG file's bytes in `png`; "" on success, else the reason.
std::string encode(const Canvas& canvas, int level, std::string& png)
{
    const bool with_alpha = !opaque(canvas);
    const Rows rows = {&canvas, with_alpha, 1 + static_cast<size_t>(canvas.width) * (with_alpha ? 4 : 3)};
    std::vector<Strip> strips = strips_of(rows, canvas.height);
    deflate_strips(rows, std::clamp(level, 0, 9), strips);

    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(reinterpret_cast<const char*>(kSignature), sizeof kSignature);
    std::string header;
    put_u32(header, static_cast<uint32_t>(canvas.width));
    put_u32(header, static_cast<uint32_t>(canvas.height));
    // 8 bits a channel, RGB (2) or RGBA (6), deflate, filters of method 0, not interlaced.
    header += {8, static_cast<char>(with_alpha ? 6 : 2), 0, 0, 0};
    put_chunks(png, "IHDR", reinterpret_cast<const unsigned char*>(header.data()), header.size());

    for (const Strip& strip : strips)
        if (strip.failed) return "cannot compress the picture (out of memory?)";
    put_zlib_header(strips.front().deflated, level);
    uLong adler = 1;
    for (Strip& strip : strips) {
        adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.raw_bytes));
        if (&strip == &strips.back())
            for (int shift = 24; shift >= 0; shift -= 8)
                strip.deflated.push_back(static_cast<unsigned char>(adler >> shift));
        put_chunks(png, "IDAT", strip.deflated.data(), strip.deflated.size());
        std::vector<unsigned char>().swap(strip.deflated);
    }
    put_chunks(png, "IEND", nullptr, 0);
    return "";
}

bool drawable(const Canvas& canvas)
{
    return canvas.width > 0 && canvas.height > 0 &&
           canvas.argb.size() == static_cast<size_t>(canvas.width) * static_cast<size_t>(canvas.height);
}

}  // namespace

std::string write_png(const Canvas& canvas, const std::string& path)
{
    if (!drawable(canvas)) return path + ": nothing to write (the picture is empty)";
    // Encoded in memory, then written whole: a failed write leaves an
    // earlier picture of that name as it was.
    std::string png;
    if (const std::string bad = encode(canvas, kPngLevel, png); !bad.empty()) return path + ": cannot write: " + bad;
    if (const std::string bad = write_whole_file(path, png); !bad.empty()) return path + ": cannot write: " + bad;
    return "";
}

std::string encode_png(const Canvas& canvas) { return encode_png(canvas, kPngLevel); }

std::string encode_png(const Canvas& canvas, int level)
{
    std::string png;
    if (!drawable(canvas)) return png;
    if (!encode(canvas, level, png).empty()) png.clear();
    return png;
}

}  // namespace panel
