// Module pictures: decoding the picture note the platform finds in the
// loaded module (module_file.h), and the bitmap resources of a Windows
// module.
#include "host/core/pictures.h"

#include "runtime/pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace panel {

// Decodes pictures to ARGB pixels and finds them by id. decode_pictures checks a note's directory,
// then each entry's depth, size and data range before decode_pixels reads the data; bad entries
// are dropped with a warning, and the rest are sorted by id, the order the binary search in
// find_picture needs. decode_bitmap reads one bitmap resource and returns an error text, empty on
// success. Both decoders colour pixels through argb_of, so black is see-through in either.
const Picture* find_picture(const Module& module, int32_t id)
{
    auto it = std::lower_bound(module.pictures.begin(), module.pictures.end(), id,
                               [](const Picture& p, int32_t v) { return p.id < v; });
    // lower_bound may stop at a larger id, hence the second comparison. The returned pointer leads
    // into module.pictures and holds only until that vector changes.
    return it != module.pictures.end() && it->id == id ? &*it : nullptr;
}

namespace {

constexpr uint32_t kMaxSide = 8192;   // pixels; larger sides are refused as damage

uint32_t read_u32(const uint8_t* p)
{
    // Joins single bytes, lowest first, so the result depends neither on the alignment of p nor on
    // the host's byte order.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t argb_of(uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    // Only exact black becomes see-through; 0x000001 stays opaque.
    return rgb == 0 ? 0u : 0xFF000000u | rgb;
}

}  // namespace

std::string picture_number_text(int32_t id)
{
    char text[16];
    // A negative id prints as its unsigned bits, -1 as 0xFFFFFFFF; with the closing null that
    // takes 11 of the 16 characters.
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

std::string decode_bitmap(int32_t id, const uint8_t* data, size_t size, Picture& out)
{
    // Must come first: the fixed header fields are read below without further checks.
    if (size < 40) return "shorter than a bitmap header (" + std::to_string(size) + " bytes)";
    const uint32_t header = read_u32(data);
    const auto width = static_cast<int32_t>(read_u32(data + 4));
    const auto height = static_cast<int32_t>(read_u32(data + 8));
    const uint16_t planes = read_u16(data + 12), bits = read_u16(data + 14);
    const uint32_t compression = read_u32(data + 16), colours = read_u32(data + 32);
    if (header < 40 || header > size) return "bitmap header of " + std::to_string(header) + " bytes";
    if (planes != 1 || (bits != 8 && bits != 24) || compression != 0)
        return "not an uncompressed 8-bit or 24-bit bitmap (" + std::to_string(bits) + " bits)";
    // A negative height marks rows stored top-down. Negating as unsigned is defined even for the
    // lowest int32_t, which the side limit then refuses.
    const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    if (width <= 0 || rows == 0 || static_cast<uint32_t>(width) > kMaxSide || rows > kMaxSide)
        return "size " + std::to_string(width) + " x " + std::to_string(height) + " out of range";
    const uint32_t palette_count = bits == 8 ? (colours == 0 ? 256u : colours) : 0u;
    if (palette_count > 256) return "palette of " + std::to_string(palette_count) + " colours";
    // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits take 15 bytes, stored as
    // 16.
    const uint64_t row_bytes = (uint64_t(width) * (bits / 8) + 3) & ~uint64_t(3);
    const uint64_t pixels_at = uint64_t(header) + 4u * palette_count;
    // Covers header, palette and all rows at once, so the loops below need no bounds check on
    // data. The side limit keeps the product far within 64 bits.
    if (pixels_at + row_bytes * rows > size)
        return "rows run past the resource (" + std::to_string(size) + " bytes)";

    out.id = id;
    out.width = width;
    out.height = static_cast<int>(rows);
    out.depth = bits;
    out.argb.resize(size_t(width) * rows);
    const uint8_t* palette = data + header;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint32_t stored = height < 0 ? y : rows - 1 - y;   // bottom-up unless negative
        const uint8_t* row = data + pixels_at + row_bytes * stored;
        uint32_t* target = out.argb.data() + size_t(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            // Bitmap colours are stored blue, green, red, and palette entries take four bytes; the
            // note's pictures have red first and three bytes.
            if (bits == 24) {
                target[x] = argb_of(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
            } else {
                const uint8_t index = row[x];
                // Possible only with a palette of fewer than 256 colours. By now out is partly
                // filled, so its content counts only when the returned text is empty.
                if (index >= palette_count) return "pixel beyond the palette";
                const uint8_t* c = palette + 4u * index;
                target[x] = argb_of(c[2], c[1], c[0]);
            }
        }
    }
    return "";
}

namespace {

// The `pixels` pixels of one picture whose data was found to fit: 24-bit
// colours, or 8-bit indices into a palette of 256 colours before them.
// Appended to room reserved for them, so that each pixel is written once
// (not zero-filled first).
void decode_pixels(const uint8_t* src, uint32_t depth, size_t pixels, std::vector<uint32_t>& argb)
{
    argb.reserve(pixels);
    if (depth == 24) {
        for (size_t k = 0; k < pixels; ++k) argb.push_back(argb_of(src[k * 3], src[k * 3 + 1], src[k * 3 + 2]));
        return;
    }
    const uint8_t* palette = src;
    // Any 8-bit index lies within the 256 palette entries, so no check is needed here.
    const uint8_t* index = src + 256 * 3;
    for (size_t k = 0; k < pixels; ++k) {
        const uint8_t* c = palette + size_t(index[k]) * 3;
        argb.push_back(argb_of(c[0], c[1], c[2]));
    }
}

}  // namespace

std::vector<Picture> decode_pictures(const uint8_t* data, size_t size, std::vector<std::string>& warnings)
{
    std::vector<Picture> pictures;
    constexpr size_t kDir = sizeof(PictureDirectory), kEntry = sizeof(PictureEntry);
    if (data == nullptr || size < kDir) {
        warnings.push_back("pictures: directory is cut short");
        return pictures;
    }
    const uint32_t magic = read_u32(data), format = read_u32(data + 4), count = read_u32(data + 8);
    if (magic != PICTURE_MAGIC || format != PICTURE_FORMAT) {
        warnings.push_back("pictures: not a picture directory of format 1");
        return pictures;
    }
    // Computed in 64 bits so that a huge count cannot wrap and pass the check; no entry is read
    // before it.
    const uint64_t table_end = kDir + uint64_t(count) * kEntry;
    if (table_end > size) {
        warnings.push_back("pictures: directory of " + std::to_string(count) +
                           " entries runs past the note (" + std::to_string(size) + " bytes)");
        return pictures;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = data + kDir + size_t(i) * kEntry;
        const auto id = static_cast<int32_t>(read_u32(e));
        const uint32_t width = read_u32(e + 4), height = read_u32(e + 8), depth = read_u32(e + 12);
        const uint32_t offset = read_u32(e + 16), bytes = read_u32(e + 20);
        const std::string name = "pictures: picture " + picture_number_text(id) + ": ";
        if (depth != 8 && depth != 24) {
            warnings.push_back(name + "unknown depth " + std::to_string(depth) + ", dropped");
            continue;
        }
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
            warnings.push_back(name + "size " + std::to_string(width) + " x " + std::to_string(height) +
                               " out of range, dropped");
            continue;
        }
        const uint64_t pixels = uint64_t(width) * height;
        // The size must match exactly: 10 x 4 pixels take 120 bytes at depth 24, or 768 + 40 = 808
        // at depth 8.
        const uint64_t expected = depth == 24 ? pixels * 3 : 256 * 3 + pixels;
        // Data may not start inside the directory, and the end is summed in 64 bits so that a
        // large offset cannot wrap.
        if (bytes != expected || offset < table_end || uint64_t(offset) + bytes > size) {
            warnings.push_back(name + "data (offset " + std::to_string(offset) + ", " + std::to_string(bytes) +
                               " bytes) does not fit the note, dropped");
            continue;
        }
        // Compares with kept pictures only, so an entry dropped as damaged does not block a later
        // good one of the same id.
        if (std::any_of(pictures.begin(), pictures.end(), [id](const Picture& p) { return p.id == id; })) {
            warnings.push_back(name + "listed twice, the second dropped");
            continue;
        }
        Picture picture;
        picture.id = id;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.depth = static_cast<int>(depth);
        // Within the size limit, also on a 32-bit host.
        decode_pixels(data + offset, depth, static_cast<size_t>(pixels), picture.argb);
        pictures.push_back(std::move(picture));
    }
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.id < b.id; });
    return pictures;
}

}  // namespace panel
