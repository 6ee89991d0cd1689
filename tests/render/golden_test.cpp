// The temperature gauge as a pilot sees it, compared with pictures checked
// in under golden/.  After an intended change of the artwork or renderer,
// look at the new pictures and rewrite them with
//     PANEL_UPDATE_GOLDEN=1 build/tests/render/render_tests --gtest_filter='Golden*'
#include "tests/render/render_util.h"

#include <cairo.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kTolerance = 40;            // per channel, out of 255
constexpr double kMaxDiffering = 0.002;   // share of pixels beyond the tolerance (about 180)

panel::Canvas temperature_at(double value)
{
    rxtest::Rig rig(PANEL_MODULES_DIR);
    rig.place("corvan_temp1");
    panel::set_var(rig.host, 144, value);
    rig.show("corvan_temp1");
    EXPECT_EQ(rig.log.str(), "");
    return rig.canvas;
}

std::string golden_path(double value)
{
    return std::string(GOLDEN_DIR) + "/corvan_temp1_" + std::to_string(static_cast<int>(value)) + ".png";
}

// Share of pixels that differ by more than the tolerance in some channel;
// 1 when the sizes differ or the file cannot be read.
double differing_share(const panel::Canvas& canvas, const std::string& png)
{
    cairo_surface_t* golden = cairo_image_surface_create_from_png(png.c_str());
    double share = 1.0;
    if (cairo_surface_status(golden) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(golden) == canvas.width &&
        cairo_image_surface_get_height(golden) == canvas.height) {
        const unsigned char* data = cairo_image_surface_get_data(golden);
        const int stride = cairo_image_surface_get_stride(golden);
        size_t differing = 0;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const uint32_t a = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                const uint32_t b = rxtest::pixel(canvas, x, y);
                for (int shift = 0; shift < 32; shift += 8) {
                    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
                    if (d > kTolerance || d < -kTolerance) {
                        ++differing;
                        break;
                    }
                }
            }
        share = static_cast<double>(differing) / static_cast<double>(canvas.argb.size());
    }
    cairo_surface_destroy(golden);
    return share;
}

TEST(GoldenTemperature, MatchesThePicturesAtTwoValues)
{
    const double values[] = {150.0, 3400.0};   // resting on 1 with the sub-dial at 4; just past 6
    const bool update = std::getenv("PANEL_UPDATE_GOLDEN") != nullptr;
    for (double value : values) {
        const panel::Canvas canvas = temperature_at(value);
        ASSERT_EQ(canvas.width, 302);
        if (update) {
            ASSERT_EQ(panel::write_png(canvas, golden_path(value)), "");
            continue;
        }
        EXPECT_LE(differing_share(canvas, golden_path(value)), kMaxDiffering) << golden_path(value);
    }
    if (update) GTEST_SKIP() << "golden pictures rewritten in " << GOLDEN_DIR;
    // The tolerance still sees the needles move: each value's picture is
    // far from the other's golden.
    EXPECT_GT(differing_share(temperature_at(values[0]), golden_path(values[1])), 4 * kMaxDiffering);
}

}  // namespace
