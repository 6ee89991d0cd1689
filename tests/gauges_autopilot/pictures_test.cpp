// The pictures the built module files carry, as the host loads them: their
// numbers, sizes and depths, and whether the labels and levers read right
// (yellow lettering only when lit, the lever's pale bat on the side it
// points to).
#include "loaded_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct PictureCase {
    const char* module;
    int32_t     id;
    int         width, height, depth;
};

std::string hex(int32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(id));
    return text;
}

std::vector<PictureCase> all_pictures()
{
    std::vector<PictureCase> list = {
        /* module                   id      w   h    depth */
        {"corvan_autopilot",        0x2000, 85, 134, 24},
        {"corvan_marker_toggle",    0x1600, 26, 43,  8},
        {"corvan_marker_toggle",    0x1400, 26, 43,  8},
        {"corvan_marker_toggle",    0x1401, 26, 43,  8},
        {"corvan_gps_toggle",       0x1500, 19, 41,  24},
        {"corvan_gps_toggle",       0x1300, 19, 41,  24},
        {"corvan_gps_toggle",       0x1301, 19, 41,  24},
    };
    for (int32_t label : {0x2900, 0x3000, 0x3100, 0x3200, 0x2500, 0x2600, 0x2700, 0x2800}) {
        list.push_back({"corvan_autopilot", label, 30, 19, 24});
        list.push_back({"corvan_autopilot", label + 1, 30, 19, 24});
    }
    return list;
}

using hostrun::Loaded;

TEST(AutopilotPictures, NumbersSizesAndDepthsAsTheGaugesName)
{
    const std::vector<PictureCase> cases = all_pictures();
    ASSERT_EQ(cases.size(), 23u);
    for (const char* module : {"corvan_autopilot", "corvan_marker_toggle", "corvan_gps_toggle"}) {
        Loaded loaded(module);
        ASSERT_EQ(loaded.error, "") << module;
        size_t expected = 0;
        for (const PictureCase& c : cases) {
            if (std::string(c.module) != module) continue;
            ++expected;
            SCOPED_TRACE(std::string(module) + " picture " + hex(c.id));
            const panel::Picture* p = loaded.picture(c.id);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->width, c.width);
            EXPECT_EQ(p->height, c.height);
            EXPECT_EQ(p->depth, c.depth);
        }
        EXPECT_EQ(loaded.host.modules.front()->pictures.size(), expected) << module;
    }
}

// Pixels of a colour class, by the look a pilot would name.
bool yellow(uint32_t argb)
{
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (argb >> 24) != 0 && r > 180 && g > 140 && b < 110 && r - b > 100;
}
bool white(uint32_t argb)
{
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (argb >> 24) != 0 && r > 190 && g > 190 && b > 190;
}

int count(const panel::Picture& p, bool (*is)(uint32_t))
{
    int n = 0;
    for (uint32_t c : p.argb) n += is(c) ? 1 : 0;
    return n;
}

TEST(AutopilotPictures, UnlitLabelsAreWhiteAndLitLabelsYellow)
{
    Loaded loaded("corvan_autopilot");
    ASSERT_EQ(loaded.error, "");
    for (const PictureCase& c : all_pictures()) {
        if (c.width != 30 || (c.id & 1) != 0) continue;
        SCOPED_TRACE("label " + hex(c.id));
        const panel::Picture* unlit = loaded.picture(c.id);
        const panel::Picture* lit = loaded.picture(c.id + 1);
        ASSERT_TRUE(unlit != nullptr && lit != nullptr);
        EXPECT_GT(count(*unlit, white), 15);
        EXPECT_EQ(count(*unlit, yellow), 0);
        EXPECT_GT(count(*lit, yellow), 15);
        EXPECT_EQ(count(*lit, white), 0);
        // The button face is opaque where the label sits.
        EXPECT_NE(unlit->argb[static_cast<size_t>(9 * 30 + 15)] >> 24, 0u);
    }
}

// Mean row of the lever's pale pixels: above the middle when up, below when down.
double pale_row(const panel::Picture& p)
{
    double rows = 0;
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (white(p.argb[static_cast<size_t>(y * p.width + x)])) {
                rows += y;
                ++n;
            }
    return n > 0 ? rows / n : -1;
}

TEST(AutopilotPictures, LeverPointsDownInPictureZeroAndUpInPictureOne)
{
    struct Case { const char* module; int32_t lever, ground; };
    for (const Case& c : {Case{"corvan_marker_toggle", 0x1400, 0x1600},
                          Case{"corvan_gps_toggle", 0x1300, 0x1500}}) {
        SCOPED_TRACE(c.module);
        Loaded loaded(c.module);
        ASSERT_EQ(loaded.error, "");
        const panel::Picture* down = loaded.picture(c.lever);
        const panel::Picture* up = loaded.picture(c.lever + 1);
        const panel::Picture* ground = loaded.picture(c.ground);
        ASSERT_TRUE(down != nullptr && up != nullptr && ground != nullptr);
        const double middle = (down->height - 1) / 2.0;
        EXPECT_GT(pale_row(*down), middle + 3);
        EXPECT_LT(pale_row(*up), middle - 3);
        EXPECT_GT(count(*down, white), 20);
        // The ground is black but opaque, so the switch hides the panel behind it.
        for (uint32_t px : ground->argb) {
            ASSERT_NE(px >> 24, 0u);
            ASSERT_LT(std::max({(px >> 16) & 0xFFu, (px >> 8) & 0xFFu, px & 0xFFu}), 0x20u);
        }
    }
}

}  // namespace
