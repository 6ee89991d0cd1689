// Pictures read out of the loaded module, and damaged picture notes.
#include "host/core/host.h"
#include "host/core/pictures.h"
#include "runtime/pictures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using panel::Host;

// Checks how picture notes become panel::Picture values, first through fixture modules and then
// through notes built in memory. load_module returns an empty string on success and puts picture
// trouble in a separate list of warnings, so a module with damaged pictures still loads.
// directory() lays out a note field by field, and decode_pictures is run on good notes and on
// notes with something wrong. The tests compare the pictures that come out and the number of
// warnings.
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
    // Black gets alpha 0, while the other colours get FF in the top byte, as the next two pixels
    // show.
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
    // rfind with start 0 matches at the beginning alone, so a warning must open with the module
    // path. The cut-off "0x1" matches any id that starts with that digit, such as 0x10.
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
    // The header takes 16 bytes and each entry 24, six 32-bit values; zero-filled picture data
    // follows. With one entry the data starts at byte 40.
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
    // A 2 by 2 picture at 24 bits needs 2*2*3 = 12 bytes, so data from 40 ends at 52, and a note
    // with 11 data bytes is one short. In the wrapping case 0xFFFFFFF8 + 12 is 4 in 32 bits, which
    // would look like an end inside the note. In the huge case 0x10000 * 0x10000 is 0 in 32 bits,
    // so a wrapped size would seem to fit the 768 bytes given. The 8-bit picture is accepted at
    // 772 bytes, 768 more than its four pixels.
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
        // A refused note or entry adds one warning, and an accepted one adds none.
        EXPECT_EQ(warnings.size(), c.pictures == 1 ? 0u : 1u) << c.what;
    }
    // A count that would overflow the size arithmetic is refused whole.
    auto note = directory(PICTURE_MAGIC, {{1, 2, 2, 24, data, 12}}, 12);
    // Byte 8 holds the entry count. The magic, the format and the one entry stay valid, so the
    // count alone can cause the refusal.
    const uint32_t huge = 0xFFFFFFFFu;
    std::memcpy(note.data() + 8, &huge, 4);
    std::vector<std::string> warnings;
    EXPECT_TRUE(panel::decode_pictures(note.data(), note.size(), warnings).empty());
}

}  // namespace
