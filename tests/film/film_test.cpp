// Films written by the film writer and read back by FFmpeg's decoder: as
// many frames as were written, of the size written, VP9 in WebM, and the
// colours of the frames where they were put.
#include "host/film/film.h"

#include "decode.h"
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using filmtest::decode;
using filmtest::Decoded;


// A frame of W x H: a grey border, the middle filled with COLOUR (R, G, B),
// written in the byte order asked for.
std::vector<uint8_t> frame_of(int w, int h, std::array<uint8_t, 3> colour, film::PixelOrder order)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = x < w / 4 || x >= w - w / 4 || y < h / 4 || y >= h - h / 4;
            const std::array<uint8_t, 3> c = border ? std::array<uint8_t, 3>{128, 128, 128} : colour;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            if (order == film::PixelOrder::Rgba) {
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            } else {
                p[0] = c[2], p[1] = c[1], p[2] = c[0];
            }
            p[3] = 255;
        }
    return px;
}

void expect_near_colour(std::array<uint8_t, 3> got, std::array<uint8_t, 3> want, const std::string& what)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 24) << what << " channel " << i;
}

TEST(Film, AShortFilmDecodesBackFrameForFrame)
{
    struct Case { film::PixelOrder order; int width, height, fps, frames; };
    const Case cases[] = {
        {film::PixelOrder::Bgra, 320, 180, 18, 30},
        {film::PixelOrder::Rgba, 130, 72, 25, 7},     // not a multiple of 8 or 16 either way
        {film::PixelOrder::Rgba, 64, 49, 18, 1},      // an odd height, one frame
    };
    const std::array<uint8_t, 3> red = {220, 30, 30}, blue = {30, 40, 220};
    for (const Case& c : cases) {
        test::ScratchFolder dir("film-test");
        const std::string path = dir.file("film.webm");
        film::FilmWriter* writer = nullptr;
        ASSERT_EQ(film::open_film(writer, path, c.width, c.height, c.fps), "");
        // The first half of the frames red in the middle, the rest blue.
        for (int i = 0; i < c.frames; ++i) {
            const auto px = frame_of(c.width, c.height, i < (c.frames + 1) / 2 ? red : blue, c.order);
            ASSERT_EQ(film::add_frame(*writer, px.data(), c.width * 4, c.order), "");
        }
        EXPECT_EQ(film::frames_written(*writer), c.frames);
        ASSERT_EQ(film::close_film(writer), "");

        const Decoded d = decode(path);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(d.codec, "vp9") << what;
        EXPECT_NE(d.container.find("webm"), std::string::npos) << d.container;
        EXPECT_EQ(d.width, c.width) << what;
        EXPECT_EQ(d.height, c.height) << what;
        EXPECT_EQ(d.frames, c.frames) << what;
        // A film of one frame has no rate to read back.
        if (c.frames > 1) {
            EXPECT_NEAR(d.fps, c.fps, 0.01) << what;
        }
        ASSERT_EQ(d.centre.size(), static_cast<size_t>(c.frames));
        expect_near_colour(d.centre.front(), red, what + " first frame's middle");
        expect_near_colour(d.corner.front(), {128, 128, 128}, what + " first frame's border");
        if (c.frames > 1) expect_near_colour(d.centre.back(), blue, what + " last frame's middle");
    }
}

TEST(Film, WhatCannotBeWrittenIsNamed)
{
    film::FilmWriter* writer = nullptr;
    EXPECT_EQ(film::open_film(writer, "/nonexistent/folder/f.webm", 64, 48, 18),
              "/nonexistent/folder/f.webm: cannot write: No such file or directory");
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(film::open_film(writer, "x.webm", 1, 48, 18),
              "x.webm: a film of 1 x 48 pixels cannot be made (2 to 16384 each way)");
    EXPECT_EQ(film::open_film(writer, "x.webm", 64, 48, 0), "x.webm: 0 frames a second: 1 to 120");
    EXPECT_EQ(film::close_film(nullptr), "");
}

}  // namespace
