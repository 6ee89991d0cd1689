// png_file.cpp - canvases as PNG, written with libpng at a chosen zlib
// compression level, rows unfiltered (see render.h): opaque pictures as RGB, others as RGBA,
// each pixel's colour taken back out of cairo's premultiplied form.
#include "host/core/files.h"
#include "host/draw/render.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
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

void to_string(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// Writes the canvas through `write` (whose closure is `io`); "" on success,
// else libpng's reason.
std::string write(const Canvas& canvas, int level, png_rw_ptr write_fn, void* io)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return "out of memory";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return "out of memory";
    }
    const bool with_alpha = !opaque(canvas);
    std::vector<unsigned char> row(static_cast<size_t>(canvas.width) * (with_alpha ? 4 : 3));
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return "cannot encode the picture";
    }
    png_set_write_fn(png, io, write_fn, flush_nothing);
    png_set_compression_level(png, level);
    // Rows unfiltered: a panel of flat faces and antialiased edges packs as
    // small that way, and choosing a filter per row costs more than zlib.
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y) {
        pack_row(canvas.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(canvas.width), canvas.width,
                 with_alpha, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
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
    if (const std::string bad = write(canvas, kPngLevel, to_string, &png); !bad.empty())
        return path + ": cannot write: " + bad;
    if (const std::string bad = write_whole_file(path, png); !bad.empty()) return path + ": cannot write: " + bad;
    return "";
}

std::string encode_png(const Canvas& canvas) { return encode_png(canvas, kPngLevel); }

std::string encode_png(const Canvas& canvas, int level)
{
    std::string png;
    if (!drawable(canvas)) return png;
    if (!write(canvas, level, to_string, &png).empty()) png.clear();
    return png;
}

}  // namespace panel
