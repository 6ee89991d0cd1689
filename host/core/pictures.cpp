// Module pictures: decoding the picture note the platform finds in the
// loaded module (module_file.h).
#include "host/core/pictures.h"

#include "host/core/module_file.h"

#include "runtime/pictures.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace panel {

const Picture* find_picture(const Module& module, int32_t id)
{
    auto it = std::lower_bound(module.pictures.begin(), module.pictures.end(), id,
                               [](const Picture& p, int32_t v) { return p.id < v; });
    return it != module.pictures.end() && it->id == id ? &*it : nullptr;
}

namespace {

constexpr uint32_t kMaxSide = 8192;   // pixels; larger sides are refused as damage

uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t argb_of(uint8_t r, uint8_t g, uint8_t b)
{
    const uint32_t rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    return rgb == 0 ? 0u : 0xFF000000u | rgb;
}

std::string hex(int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

// The pixels of one picture whose data was found to fit: 24-bit colours,
// or 8-bit indices into a palette of 256 colours before them.
void decode_pixels(const uint8_t* src, uint32_t depth, std::vector<uint32_t>& argb)
{
    const size_t pixels = argb.size();
    if (depth == 24) {
        for (size_t k = 0; k < pixels; ++k) argb[k] = argb_of(src[k * 3], src[k * 3 + 1], src[k * 3 + 2]);
        return;
    }
    const uint8_t* palette = src;
    const uint8_t* index = src + 256 * 3;
    for (size_t k = 0; k < pixels; ++k) {
        const uint8_t* c = palette + size_t(index[k]) * 3;
        argb[k] = argb_of(c[0], c[1], c[2]);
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
        const std::string name = "pictures: picture " + hex(id) + ": ";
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
        const uint64_t expected = depth == 24 ? pixels * 3 : 256 * 3 + pixels;
        if (bytes != expected || offset < table_end || uint64_t(offset) + bytes > size) {
            warnings.push_back(name + "data (offset " + std::to_string(offset) + ", " + std::to_string(bytes) +
                               " bytes) does not fit the note, dropped");
            continue;
        }
        if (std::any_of(pictures.begin(), pictures.end(), [id](const Picture& p) { return p.id == id; })) {
            warnings.push_back(name + "listed twice, the second dropped");
            continue;
        }
        Picture picture;
        picture.id = id;
        picture.width = static_cast<int>(width);
        picture.height = static_cast<int>(height);
        picture.depth = static_cast<int>(depth);
        picture.argb.resize(pixels);
        decode_pixels(data + offset, depth, picture.argb);
        pictures.push_back(std::move(picture));
    }
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.id < b.id; });
    return pictures;
}

std::vector<Picture> read_module_pictures(const void* address, std::vector<std::string>& warnings)
{
    const PictureNote note = find_picture_note(address, warnings);
    if (note.data == nullptr) return {};
    return decode_pictures(note.data, note.size, warnings);
}

}  // namespace panel
