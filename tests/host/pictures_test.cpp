// Pictures read out of the loaded module, and damaged picture notes.
#include "host/core/host.h"
#include "host/core/pictures.h"
#include "runtime/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using panel::Host;

TEST(Pictures, DecodedFromTheLoadedModule)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    std::vector<std::string> warnings;
    ASSERT_EQ(panel::load_module(host, "fx_elements", &warnings), "");
    EXPECT_TRUE(warnings.empty());
    const panel::Module& m = *panel::find_module(host, "fx_elements");
    ASSERT_EQ(m.pictures.size(), 8u);

    const panel::Picture* bg = panel::find_picture(m, 0x100);
    ASSERT_NE(bg, nullptr);
    EXPECT_EQ(bg->width, 100);
    EXPECT_EQ(bg->height, 100);
    EXPECT_EQ(bg->depth, 24);
    ASSERT_EQ(bg->argb.size(), 100u * 100u);
    EXPECT_EQ(bg->argb[0], 0x00000000u) << "pure black is see-through";
    EXPECT_EQ(bg->argb[1], 0xFFFF0000u);
    EXPECT_EQ(bg->argb[2], 0xFF0A141Eu);

    const panel::Picture* pal = panel::find_picture(m, 0x101);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal->depth, 8);
    EXPECT_EQ(pal->argb[0], 0x00000000u);
    EXPECT_EQ(pal->argb[1], 0xFF00FF00u);
    EXPECT_EQ(panel::find_picture(m, 0x999), nullptr);

    ASSERT_EQ(panel::place_gauge(host, "fx_elements", "rules", "r"), "");
    EXPECT_EQ(panel::find_gauge(host, "r")->size.width, 100);
}

TEST(Pictures, DamagedNotesInModulesAreRefusedOrDropped)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    std::vector<std::string> warnings;
    ASSERT_EQ(panel::load_module(host, "fx_damaged_pictures", &warnings), "");
    const panel::Module& m = *panel::find_module(host, "fx_damaged_pictures");
    ASSERT_EQ(m.pictures.size(), 1u);
    EXPECT_EQ(m.pictures[0].id, 0x10);
    EXPECT_EQ(m.pictures[0].argb[0], 0xFF010203u) << "the first entry of an id is kept";
    EXPECT_EQ(warnings.size(), 3u);
    for (const std::string& w : warnings) EXPECT_EQ(w.rfind(m.path + ": pictures: picture 0x1", 0), 0u) << w;

    warnings.clear();
    ASSERT_EQ(panel::load_module(host, "fx_damaged_directory", &warnings), "");
    EXPECT_TRUE(panel::find_module(host, "fx_damaged_directory")->pictures.empty());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("runs past the note"), std::string::npos) << warnings[0];

    // The gauge still places and runs, without its background size.
    ASSERT_EQ(panel::place_gauge(host, "fx_damaged_directory", "state", "s"), "");
    panel::run_cycles(host, 1);
    EXPECT_EQ(panel::find_gauge(host, "s")->size.width, 0);
}

// A directory of `count` entries, each given as (id, w, h, depth, offset, size).
std::vector<uint8_t> directory(uint32_t magic, std::vector<std::array<uint32_t, 6>> entries, size_t data_bytes)
{
    std::vector<uint8_t> out(16 + 24 * entries.size() + data_bytes, 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
    put(0, magic);
    put(4, PICTURE_FORMAT);
    put(8, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t k = 0; k < 6; ++k) put(16 + 24 * i + 4 * k, entries[i][k]);
    return out;
}

TEST(Pictures, DecodeChecksEveryOffsetAndSize)
{
    const uint32_t data = 16 + 24;   // data offset with one entry
    struct Case { const char* what; std::vector<uint8_t> note; size_t pictures; };
    const Case cases[] = {
        {"good",             directory(PICTURE_MAGIC, {{1, 2, 2, 24, data, 12}}, 12), 1},
        {"cut short",        std::vector<uint8_t>(8, 0), 0},
        {"bad magic",        directory(0x12345678, {{1, 2, 2, 24, data, 12}}, 12), 0},
        {"data past end",    directory(PICTURE_MAGIC, {{1, 2, 2, 24, data, 12}}, 11), 0},
        {"offset wraps",     directory(PICTURE_MAGIC, {{1, 2, 2, 24, 0xFFFFFFF8u, 12}}, 12), 0},
        {"size not w*h*3",   directory(PICTURE_MAGIC, {{1, 2, 2, 24, data, 11}}, 12), 0},
        {"inside directory", directory(PICTURE_MAGIC, {{1, 2, 2, 24, 0, 12}}, 12), 0},
        {"huge side",        directory(PICTURE_MAGIC, {{1, 0x10000, 0x10000, 8, data, 768}}, 768), 0},
        {"zero side",        directory(PICTURE_MAGIC, {{1, 0, 2, 24, data, 0}}, 0), 0},
        {"8-bit short",      directory(PICTURE_MAGIC, {{1, 2, 2, 8, data, 4}}, 4), 0},
        {"8-bit",            directory(PICTURE_MAGIC, {{1, 2, 2, 8, data, 772}}, 772), 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        const auto pictures = panel::decode_pictures(c.note.data(), c.note.size(), warnings);
        EXPECT_EQ(pictures.size(), c.pictures) << c.what;
        EXPECT_EQ(warnings.size(), c.pictures == 1 ? 0u : 1u) << c.what;
    }
    // A count that would overflow the size arithmetic is refused whole.
    auto note = directory(PICTURE_MAGIC, {{1, 2, 2, 24, data, 12}}, 12);
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(note.data() + 8, &huge, 4);
    std::vector<std::string> warnings;
    EXPECT_TRUE(panel::decode_pictures(note.data(), note.size(), warnings).empty());
}

// A bitmap resource: information header, `palette` colours (blue, green,
// red, 0), then `pixel_bytes` bytes of rows.
struct Bitmap {
    int32_t  width = 2, height = 2;
    uint16_t bits = 24;
    uint32_t header = 40, compression = 0, colours = 0;
    std::vector<uint8_t> palette, pixels;

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out(40 + palette.size() + pixels.size(), 0);
        auto put32 = [&](size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
        auto put16 = [&](size_t at, uint16_t v) { std::memcpy(out.data() + at, &v, 2); };
        put32(0, header);
        put32(4, static_cast<uint32_t>(width));
        put32(8, static_cast<uint32_t>(height));
        put16(12, 1);
        put16(14, bits);
        put32(16, compression);
        put32(32, colours);
        std::copy(palette.begin(), palette.end(), out.begin() + 40);
        std::copy(pixels.begin(), pixels.end(), out.begin() + 40 + static_cast<long>(palette.size()));
        return out;
    }
};

// 2 x 2, 24-bit: rows of 6 bytes padded to 8, stored bottom-up.
Bitmap two_by_two()
{
    Bitmap b;
    b.pixels = {0, 0, 0,  0, 0, 255,  0, 0,     // bottom row: black, red
                255, 0, 0,  1, 2, 3,  0, 0};    // top row: blue, (3, 2, 1)
    return b;
}

TEST(Pictures, BitmapResourcesDecodeRowsAndPalettes)
{
    panel::Picture picture;
    ASSERT_EQ(panel::decode_bitmap(7, two_by_two().bytes().data(), two_by_two().bytes().size(), picture), "");
    EXPECT_EQ(picture.id, 7);
    EXPECT_EQ(picture.depth, 24);
    EXPECT_EQ(picture.argb, (std::vector<uint32_t>{0xFF0000FFu, 0xFF030201u, 0x00000000u, 0xFFFF0000u}))
        << "bottom-up rows, blue-green-red, black see-through";

    Bitmap top_down = two_by_two();
    top_down.height = -2;
    std::vector<uint8_t> bytes = top_down.bytes();
    ASSERT_EQ(panel::decode_bitmap(7, bytes.data(), bytes.size(), picture), "");
    EXPECT_EQ(picture.argb, (std::vector<uint32_t>{0x00000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFF030201u}));

    Bitmap paletted;
    paletted.bits = 8;
    paletted.colours = 2;
    paletted.palette = {0, 0, 0, 0,  10, 20, 30, 0};
    paletted.pixels = {1, 0, 0, 0,  0, 1, 0, 0};
    bytes = paletted.bytes();
    ASSERT_EQ(panel::decode_bitmap(8, bytes.data(), bytes.size(), picture), "");
    EXPECT_EQ(picture.depth, 8);
    EXPECT_EQ(picture.argb, (std::vector<uint32_t>{0x00000000u, 0xFF1E140Au, 0xFF1E140Au, 0x00000000u}));
}

TEST(Pictures, DamagedBitmapResourcesAreRefusedWithTheirReason)
{
    struct Case { const char* what; Bitmap bitmap; size_t drop; const char* reason; };   // drop: bytes cut off the end
    auto with = [](auto change) { Bitmap b = two_by_two(); change(b); return b; };
    const Case cases[] = {
        {"shorter than a header", two_by_two(), 32, "shorter than a bitmap header (24 bytes)"},
        {"header past the data", with([](Bitmap& b) { b.header = 4000; }), 0, "bitmap header of 4000 bytes"},
        {"16 bits", with([](Bitmap& b) { b.bits = 16; }), 0, "not an uncompressed 8-bit or 24-bit bitmap"},
        {"compressed", with([](Bitmap& b) { b.compression = 1; }), 0, "not an uncompressed"},
        {"no width", with([](Bitmap& b) { b.width = 0; }), 0, "out of range"},
        {"huge side", with([](Bitmap& b) { b.height = 100000; }), 0, "out of range"},
        {"rows cut short", two_by_two(), 1, "rows run past the resource"},
        {"palette too big", with([](Bitmap& b) { b.bits = 8; b.colours = 300; }), 0, "palette of 300 colours"},
        {"pixel beyond the palette",
         with([](Bitmap& b) { b.bits = 8; b.colours = 1; b.palette = {1, 1, 1, 0}; b.pixels.assign(8, 0); b.pixels[1] = 1; }),
         0, "pixel beyond the palette"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.bitmap.bytes();
        bytes.resize(bytes.size() - c.drop);
        panel::Picture picture;
        const std::string why = panel::decode_bitmap(1, bytes.data(), bytes.size(), picture);
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
}

}  // namespace
