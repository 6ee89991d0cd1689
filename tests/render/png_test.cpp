// PNG bytes read back by cairo's reader (libpng's, then premultiplied)
// give the canvas's pixels again (colours taken out of premultiplied form
// and back, opaque pictures packed as RGB), at the panel's size and for the
// odd shapes and levels; the rows are deflated in strips, so the shapes
// cut them in one strip and many, with a short last strip and rows wider
// than deflate's window.
#include "host/draw/render.h"
#include "tests/common/scratch_folder.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

struct Reading {
    const std::string* bytes;
    size_t             at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length)
{
    auto& r = *static_cast<Reading*>(closure);
    if (r.bytes->size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r.bytes->data() + r.at, length);
    r.at += length;
    return CAIRO_STATUS_SUCCESS;
}

// The PNG decoded into a canvas (cairo's premultiplied ARGB), or an empty
// canvas when it does not decode.
panel::Canvas decode(const std::string& png)
{
    Reading reading{&png};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &reading);
    panel::Canvas c;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(s);
        c.width = cairo_image_surface_get_width(s);
        c.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < c.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s));
            c.argb.insert(c.argb.end(), row, row + c.width);
        }
    }
    cairo_surface_destroy(s);
    return c;
}

// A canvas whose rows are picked from a handful of random rows, so that
// deflate finds matches rows back; opaque, or with random alpha (premultiplied, some pixels see-through).
panel::Canvas patterned(int width, int height, bool translucent, uint32_t seed)
{
    std::mt19937 generator(seed);
    auto random = [&] { return static_cast<uint32_t>(generator()); };
    std::vector<std::vector<uint32_t>> rows(5, std::vector<uint32_t>(static_cast<size_t>(width)));
    for (auto& row : rows)
        for (uint32_t& p : row) {
            const uint32_t a = translucent ? (random() % 4 == 0 ? 0 : random() % 256) : 255;
            uint32_t argb = a << 24;
            for (int shift = 0; shift < 24; shift += 8) argb |= (a == 0 ? 0 : random() % (a + 1)) << shift;
            p = argb;
        }
    panel::Canvas c{width, height, {}};
    for (int y = 0; y < height; ++y) {
        const auto& row = rows[static_cast<size_t>(random() % rows.size())];
        c.argb.insert(c.argb.end(), row.begin(), row.end());
    }
    return c;
}

TEST(PngBytes, DecodeToTheCanvasPixels)
{
    using panel::PngMatches;
    using panel::PngRowFilter;
    const panel::PngDeflater zlib = panel::PngDeflater::zlib, isal = panel::PngDeflater::isal;
    const PngRowFilter none = PngRowFilter::none;
    const PngMatches usual = PngMatches::usual;
    struct Case {
        const char*   what;
        int           width, height;
        bool          translucent;
        panel::PngWay way;
    } const cases[] = {
        // The host's way.
        {"the panel's size, opaque",                  1300, 720, false, {}},
        {"a row more: the last strip shorter",       1300, 721, false, {}},
        {"translucent",                              700, 400, true, {}},
        {"eight pixels wide (short rows)",           8, 32000, true, {}},
        {"rows wider than the window, many strips",  20000, 40, true, {}},
        {"17 wide rows: fewer strips than asked",    32000, 17, true, {}},
        {"one long row",                             5000, 1, false, {}},
        {"opaque, six pixels wide: one step of four and two more", 6, 300, false, {}},
        {"opaque, five pixels wide: no step of four",              5, 300, false, {}},
        {"one pixel",                                1, 1, true, {}},
        // ISA-L's other levels and priming: every seam must join and every
        // primed strip decode.
        {"ISA-L 0, eight strips",                    1300, 721, false, {isal, 0}},
        {"ISA-L 2, translucent, up",                 1300, 721, true, {isal, 2, PngRowFilter::up}},
        {"ISA-L 3, sub",                             900, 500, false, {isal, 3, PngRowFilter::sub}},
        {"ISA-L, primed with the whole window",      1300, 721, true, {isal, 1, none, usual, 32}},
        {"ISA-L, not primed",                        1300, 721, false, {isal, 1, none, usual, 0}},
        // zlib, at its ends and with filtered rows: the strips' seams and
        // the priming must use the rows as filtered, the row above the
        // first being the last of the strip before.
        {"zlib 1, the panel's size",                 1300, 720, false, {zlib, 1}},
        {"zlib, stored without compression",         900, 500, false, {zlib, 0}},
        {"zlib, smallest",                           900, 500, false, {zlib, 9}},
        {"zlib, 17 wide rows",                       32000, 17, true, {zlib, 1}},
        {"sub, opaque, eight strips",                1300, 721, false, {zlib, 1, PngRowFilter::sub}},
        {"up, translucent, eight strips",            1300, 721, true, {zlib, 1, PngRowFilter::up}},
        {"up, runs only",                            900, 500, false, {zlib, 1, PngRowFilter::up, PngMatches::runs}},
        {"sub, Huffman codes alone",                 700, 400, true, {zlib, 1, PngRowFilter::sub, PngMatches::none}},
        {"sub, one pixel wide: no byte has a left",  1, 3, true, {zlib, 1, PngRowFilter::sub}},
        {"up, one row",                              5000, 1, false, {zlib, 1, PngRowFilter::up, PngMatches::filtered}},
        {"zlib, primed with the whole window",       1300, 721, false, {zlib, 1, none, usual, 32}},
        {"zlib, not primed",                         1300, 721, true, {zlib, 1, PngRowFilter::up, usual, 0}},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const panel::Canvas canvas = patterned(c.width, c.height, c.translucent, seed++);
        const panel::Canvas back = decode(panel::encode_png(canvas, c.way));
        ASSERT_EQ(back.width, canvas.width);
        ASSERT_EQ(back.height, canvas.height);
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < canvas.argb.size(); ++i)
            if (back.argb[i] != canvas.argb[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at pixel " << first << ": " << std::hex << back.argb[first]
                                 << " for " << canvas.argb[first];
    }
}

// A level or way of matching ISA-L does not have is refused, not written
// some other way.
TEST(PngBytes, AWayTheLibraryLacksIsRefused)
{
    const panel::Canvas canvas = patterned(64, 64, false, 3);
    const panel::PngDeflater isal = panel::PngDeflater::isal;
    EXPECT_TRUE(panel::encode_png(canvas, {isal, 4}).empty());
    EXPECT_TRUE(panel::encode_png(canvas, {isal, 1, panel::PngRowFilter::none, panel::PngMatches::runs}).empty());
    EXPECT_FALSE(panel::encode_png(canvas, {isal, 3}).empty());
}

// A picture wider than libpng writes is refused, not written in part.
TEST(PngBytes, APictureTooWideIsRefusedAndNoFileWritten)
{
    const panel::Canvas wide{2'000'000, 1, std::vector<uint32_t>(2'000'000, 0xFF336699u)};
    EXPECT_TRUE(panel::encode_png(wide).empty());
    const std::string path = testing::TempDir() + "png_test_too_wide.png";
    std::remove(path.c_str());
    const std::string bad = panel::write_png(wide, path);
    EXPECT_NE(bad.find(path + ": cannot write: "), std::string::npos) << bad;
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a file was left at " << path;
}

// The strips are cut by the picture alone, whatever the number of threads
// that deflate them.
TEST(PngBytes, TheSameBytesOnOneProcessorAsOnSeveral)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    for (const bool translucent : {false, true}) {
        const panel::Canvas canvas = patterned(1300, 720, translucent, 7);
        const std::string several = panel::encode_png(canvas);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const std::string alone = panel::encode_png(canvas);
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        ASSERT_FALSE(several.empty());
        EXPECT_TRUE(alone == several) << "translucent " << translucent << ": " << alone.size() << " bytes on one, "
                                      << several.size() << " on several";
    }
}


// `panelhost render` of the default panel (its scaled gauges' pictures and
// filter rows are not zero-filled when made) gives the same file whatever
// the memory it is given holds: glibc fills every block it hands out with
// the byte MALLOC_PERTURB_ names, so a pixel or row read before it is
// written shows.
TEST(PngBytes, TheDefaultPanelDoesNotDependOnWhatNewMemoryHolds)
{
    test::ScratchFolder folder("render-perturbed");
    const auto render = [&](const std::string& name, const std::string& env) {
        const std::string out = folder.file(name);
        const std::string command = "cd '" + folder.path() + "' && " + env +
                                    " PANEL_SHM_PREFIX=${PANEL_SHM_PREFIX}png-$$- " PANELHOST_PATH
                                    " render " PANELS_DIR "/default.panel -o " + out +
                                    " --modules " PANEL_MODULES_DIR " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string plain = render("plain.png", "env -u MALLOC_PERTURB_");
    ASSERT_EQ(decode(plain).width, 1300);
    for (const char* fill : {"165", "90"})
        EXPECT_TRUE(render(std::string("fill") + fill + ".png", std::string("MALLOC_PERTURB_=") + fill) == plain)
            << "new memory filled with " << fill;
}

}  // namespace
