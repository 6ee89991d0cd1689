// picture_resources - a module's pictures as Windows bitmap resources.
//
//   picture_resources PICTURES OUTDIR NAME
//
// Reads the picture directory that the artwork tool drew for a module (the
// same bytes the Linux module carries in its note, see runtime/pictures.h)
// and writes, into OUTDIR, one bitmap file per picture, "<number>.bmp", and
// the resource script "NAME.rc" that names each bitmap resource by its
// picture number.  The resource compiler turns the script into the module's
// resources.
//
// Bitmaps keep the picture's depth: an 8-bit picture becomes an 8-bit bitmap
// with its 256-colour palette, a 24-bit one a 24-bit bitmap.  Rows are stored
// bottom-up and padded to four bytes, colours as blue, green, red, as the
// system's bitmaps are.
#include "runtime/pictures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One picture as a bitmap file: file header, information header, palette
// (8-bit only), rows bottom-up.
std::vector<unsigned char> bitmap_file(const PictureEntry& entry, const unsigned char* data)
{
    const uint32_t bytes_per_pixel = entry.depth == 8 ? 1 : 3;
    const uint32_t row_bytes = (entry.width * bytes_per_pixel + 3u) & ~3u;
    const uint32_t palette_bytes = entry.depth == 8 ? 256u * 4u : 0u;
    const uint32_t pixels_at = 14u + 40u + palette_bytes;
    const uint32_t image_bytes = row_bytes * entry.height;

    std::vector<unsigned char> out;
    out.reserve(pixels_at + image_bytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, pixels_at + image_bytes);   // file size
    put32(out, 0);                         // reserved
    put32(out, pixels_at);                 // where the pixels start
    put32(out, 40);                        // information header size
    put32(out, entry.width);
    put32(out, entry.height);              // positive: rows bottom-up
    put16(out, 1);                         // planes
    put16(out, static_cast<uint16_t>(entry.depth));
    put32(out, 0);                         // no compression
    put32(out, image_bytes);
    put32(out, 2835);                      // 72 dots per inch, in dots per metre
    put32(out, 2835);
    put32(out, entry.depth == 8 ? 256 : 0);   // colours used
    put32(out, 0);                         // colours important: all

    const unsigned char* pixels = data;
    if (entry.depth == 8) {
        for (uint32_t i = 0; i < 256; ++i) {
            out.push_back(data[i * 3 + 2]);
            out.push_back(data[i * 3 + 1]);
            out.push_back(data[i * 3 + 0]);
            out.push_back(0);
        }
        pixels = data + 256 * 3;
    }
    for (uint32_t row = entry.height; row-- > 0;) {
        const unsigned char* source = pixels + static_cast<size_t>(row) * entry.width * bytes_per_pixel;
        if (entry.depth == 8) {
            out.insert(out.end(), source, source + entry.width);
        } else {
            for (uint32_t x = 0; x < entry.width; ++x) {
                out.push_back(source[x * 3 + 2]);
                out.push_back(source[x * 3 + 1]);
                out.push_back(source[x * 3 + 0]);
            }
        }
        for (uint32_t pad = entry.width * bytes_per_pixel; pad < row_bytes; ++pad) out.push_back(0);
    }
    return out;
}

bool write_file(const std::string& path, const void* bytes, size_t count)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    return static_cast<bool>(file);
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "picture_resources: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return fail("usage: picture_resources PICTURES OUTDIR NAME");
    const std::string source = argv[1], folder = argv[2], name = argv[3];
    std::ifstream in(source, std::ios::binary);
    if (!in) return fail(source + ": cannot be read");
    const std::vector<unsigned char> blob((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    PictureDirectory directory{};
    if (blob.size() < sizeof directory) return fail(source + ": shorter than a picture directory");
    std::memcpy(&directory, blob.data(), sizeof directory);
    if (directory.magic != PICTURE_MAGIC || directory.format != PICTURE_FORMAT)
        return fail(source + ": not a picture directory of format " + std::to_string(PICTURE_FORMAT));
    if (directory.count > (blob.size() - sizeof directory) / sizeof(PictureEntry))
        return fail(source + ": " + std::to_string(directory.count) + " entries do not fit the file");

    std::string script = "// The bitmaps of " + name + ", each named by its picture number.\n";
    for (uint32_t i = 0; i < directory.count; ++i) {
        PictureEntry entry{};
        std::memcpy(&entry, blob.data() + sizeof directory + i * sizeof entry, sizeof entry);
        const std::string which = source + ": picture " + std::to_string(i) + " (number " + std::to_string(entry.id) + ")";
        // Resource numbers are 16-bit and never 0.
        if (entry.id < 1 || entry.id > 0xFFFF) return fail(which + ": not a resource number (1 to 65535)");
        if (entry.depth != 8 && entry.depth != 24) return fail(which + ": depth " + std::to_string(entry.depth) + " (8 or 24)");
        if (entry.width == 0 || entry.height == 0 || entry.width > 0x4000 || entry.height > 0x4000)
            return fail(which + ": size " + std::to_string(entry.width) + " x " + std::to_string(entry.height));
        const uint64_t wanted = static_cast<uint64_t>(entry.width) * entry.height * (entry.depth / 8) +
                                (entry.depth == 8 ? 256u * 3u : 0u);
        if (entry.size != wanted || entry.offset > blob.size() || entry.size > blob.size() - entry.offset)
            return fail(which + ": its data is not where or as long as the directory says");

        const std::vector<unsigned char> bitmap = bitmap_file(entry, blob.data() + entry.offset);
        const std::string file = folder + "/" + std::to_string(entry.id) + ".bmp";
        if (!write_file(file, bitmap.data(), bitmap.size())) return fail(file + ": cannot be written");
        script += std::to_string(entry.id) + " BITMAP \"" + file + "\"\n";
    }
    const std::string rc = folder + "/" + name + ".rc";
    if (!write_file(rc, script.data(), script.size())) return fail(rc + ": cannot be written");
    return 0;
}
