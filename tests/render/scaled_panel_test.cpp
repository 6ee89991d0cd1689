// A panel of scaled gauges drawn frame after frame: the renderer keeps each
// scaled gauge's picture and filters again only what changed, so every frame
// must be what a renderer that has never drawn the panel before draws, and
// every change (needle, icon, slider, drum, sprite, text, hidden bit, a gauge
// that stops plotting) must show in the very frame after it.
#include "tests/common/scratch_folder.h"
#include "tests/render/fixtures/rx_pictures.h"
#include "tests/render/render_util.h"

#include "host/draw/panel_file.h"
#include "host/draw/render_state.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using rxtest::rgb;

// The largest difference of any channel of any pixel, or 256 when the
// sizes differ.
int worst_difference(const panel::Canvas& a, const panel::Canvas& b)
{
    if (a.width != b.width || a.height != b.height || a.argb.size() != b.argb.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(static_cast<int>((a.argb[i] >> shift) & 0xFF) -
                                             static_cast<int>((b.argb[i] >> shift) & 0xFF)));
    return worst;
}

// Every fixture element kind, shrunk, enlarged and squeezed on one panel.
const char kFixtures[] =
    "panel 300 200 background #102030\n"
    "gauge rx_needle \"rx_needle\" at 0 0 size 63 63\n"
    "gauge rx_icon \"rx_icon\" at 70 0 size 50 50\n"
    "gauge rx_slider \"rx_slider\" at 130 0 size 130 130\n"
    "gauge rx_drum \"rx_drum\" at 0 70 size 77 41\n"
    "gauge rx_sprite \"rx_sprite\" at 70 70 size 45 60\n"
    "gauge rx_string \"rx_string\" at 0 130 size 120 60\n"
    "gauge rx_layers \"rx_layers\" at 130 135 size 64 64\n";

struct FixturePanel {
    rxtest::Rig      rig;
    panel::PanelFile file;

    FixturePanel()
    {
        EXPECT_EQ(panel::parse_panel(kFixtures, "fixtures.panel", file), "");
        std::vector<std::string> warnings;
        EXPECT_EQ(panel::place_panel(rig.host, file, warnings), 7);
        EXPECT_TRUE(warnings.empty());
    }

    void values(double step)
    {
        panel::set_var(rig.host, rx::kNeedleToken, 17.0 * step);
        panel::set_var(rig.host, rx::kIconToken, static_cast<double>(static_cast<int>(step) % 2));
        panel::set_var(rig.host, rx::kSliderXToken, 3.0 * step);
        panel::set_var(rig.host, rx::kSliderYToken, 40.0 - 2.5 * step);
        panel::set_var(rig.host, rx::kDrumYToken, 7.25 * step);
        panel::set_var(rig.host, rx::kSpinToken, 23.0 * step);
        panel::set_var(rig.host, rx::kShiftToken, 1.5 * step);
        panel::set_var(rig.host, rx::kTextToken, 1111.0 * step);
        panel::run_cycles(rig.host, 1);
    }

    // The panel as a renderer that has drawn nothing before draws it.
    panel::Canvas afresh() const
    {
        panel::Renderer fresh;
        std::ostringstream log;
        fresh.log = &log;
        panel::Canvas out;
        panel::render_panel(fresh, rig.host, file.view, out);
        return out;
    }
};

TEST(ScaledPanel, EveryFrameIsWhatAFreshRendererDraws)
{
    FixturePanel p;
    for (int step = 0; step < 12; ++step) {
        p.values(step);
        // Frames at rest, too: the one after a change must not keep any of it.
        for (int again = 0; again < (step % 3 == 0 ? 2 : 1); ++again) {
            panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
            EXPECT_EQ(worst_difference(p.rig.canvas, p.afresh()), 0) << "step " << step;
        }
    }
    EXPECT_EQ(p.rig.log.str(), "render: rx_layers \"rx_layers\": picture 0x777 is missing; drawn as nothing\n");
}

TEST(ScaledPanel, ChangesShowInTheNextFrame)
{
    FixturePanel p;
    p.values(0);
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    // Icon gauge at half size: picture 0 (red) at 10..29 shows at 75..84.
    EXPECT_EQ(rgb(p.rig.canvas, 80, 10), rx::kRed);
    // rx_layers at 0.64: its hidden block at (5, 40) is not drawn.
    EXPECT_NE(rgb(p.rig.canvas, 130 + 9, 135 + 29), rx::kGreen);

    HostGauge* layers = panel::find_gauge(p.rig.host, "rx_layers");
    ASSERT_NE(layers, nullptr);
    ElementHeader* block = layers->elements.at(1)->element;
    ASSERT_NE(block->image_flags & IMAGE_FLAG_HIDDEN, 0u);
    panel::set_var(p.rig.host, rx::kIconToken, 1.0);
    block->image_flags &= ~IMAGE_FLAG_HIDDEN;
    panel::run_cycles(p.rig.host, 1);
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_EQ(rgb(p.rig.canvas, 80, 10), rx::kGreen);
    EXPECT_EQ(rgb(p.rig.canvas, 130 + 9, 135 + 29), rx::kGreen);

    // Hidden again: gone in the next frame.
    block->image_flags |= IMAGE_FLAG_HIDDEN;
    panel::run_cycles(p.rig.host, 1);
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_NE(rgb(p.rig.canvas, 130 + 9, 135 + 29), rx::kGreen);

    // A gauge that did not plot is not drawn: the panel shows through.
    HostGauge* icon = panel::find_gauge(p.rig.host, "rx_icon");
    ASSERT_NE(icon, nullptr);
    icon->plotted = false;
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_EQ(rgb(p.rig.canvas, 80, 10), 0x102030u);
    icon->plotted = true;
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_EQ(rgb(p.rig.canvas, 80, 10), rx::kGreen);
}

// A renderer kept for a long run holds only what it still draws: what it
// kept for a removed gauge goes with the next frame of the panel (or at
// let_go_of_removed), and the surfaces of an unloaded module's pictures
// with it, not only after many frames without them.
TEST(ScaledPanel, WhatRemovedGaugesAndModulesKeptGoesAtOnce)
{
    FixturePanel p;
    p.values(1);
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    const panel::RendererState& kept = *p.rig.renderer.state;
    const size_t scaled = kept.scaled_gauges.size(), images = kept.element_images.size();
    ASSERT_EQ(scaled, 7u);
    ASSERT_GT(images, 0u);
    ASSERT_GT(kept.pictures.size(), 0u);

    const HostGauge* needle = panel::find_gauge(p.rig.host, "rx_needle");
    ASSERT_NE(needle, nullptr);
    const size_t its_images = std::count_if(kept.element_images.begin(), kept.element_images.end(), [&](const auto& e) {
        return std::any_of(needle->elements.begin(), needle->elements.end(),
                           [&](const auto& rec) { return rec == e.first; });
    });
    ASSERT_GT(its_images, 0u);
    ASSERT_EQ(panel::remove_gauge(p.rig.host, "rx_needle"), "");
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_EQ(kept.scaled_gauges.size(), scaled - 1);
    EXPECT_EQ(kept.element_images.size(), images - its_images);

    // Single gauges drawn: the caller lets go.
    const HostGauge* icon = panel::find_gauge(p.rig.host, "rx_icon");
    ASSERT_NE(icon, nullptr);
    panel::render_gauge(p.rig.renderer, *icon, p.rig.canvas);
    std::vector<std::string> modules;
    for (const auto& m : p.rig.host.modules) modules.push_back(m->name);
    for (const std::string& m : modules) EXPECT_EQ(panel::unload_module(p.rig.host, m), "");
    panel::let_go_of_removed(p.rig.renderer, p.rig.host);
    EXPECT_TRUE(kept.scaled_gauges.empty());
    EXPECT_TRUE(kept.element_images.empty());
    EXPECT_TRUE(kept.pictures.empty());

    // Placed again, the panel draws as a fresh renderer draws it.
    std::vector<std::string> warnings;
    EXPECT_EQ(panel::place_panel(p.rig.host, p.file, warnings), 7);
    p.values(2);
    panel::render_panel(p.rig.renderer, p.rig.host, p.file.view, p.rig.canvas);
    EXPECT_EQ(worst_difference(p.rig.canvas, p.afresh()), 0);
}

// The default panel, its values moving frame after frame, against a fresh
// renderer: the real gauges' needles, cards, drums and readouts.
TEST(ScaledPanel, DefaultPanelFramesMatchAFreshRenderer)
{
    panel::PanelFile file;
    ASSERT_EQ(panel::read_panel_file(PANELS_DIR "/default.panel", file), "");
    // The systems server writes its trace file where it runs: not in the build.
    test::ScratchFolder scratch("render-scaled-panel");
    scratch.enter();
    const rxtest::OwnBlockNames blocks;

    panel::Host host;
    host.modules_dir = PANEL_MODULES_DIR;
    std::vector<std::string> warnings;
    if (panel::place_panel(host, file, warnings) == 0) GTEST_SKIP() << "no gauge module is built";
    panel::Renderer renderer;
    std::ostringstream log;
    renderer.log = &log;
    panel::Canvas canvas;
    for (int step = 0; step < 6; ++step) {
        const double t = 37.0 * step;
        const std::pair<int32_t, double> vars[] = {
            {144, 2700 + 3 * t}, {179, 2800 + 3 * t}, {633, 200 + 5 * t}, {652, 300 + 5 * t}, {627, t / 4},
            {646, t / 5},        {638, 3 * t},        {657, 2 * t},       {65, 30 * t - 5000}, {120, 10 * t},
            {74, 100 * t},       {81, t},             {39, 2 * t},        {59, 360 - t},       {80, t / 10 - 18},
            {78, t / 20 - 9},    {61, 100 + t / 2},
        };
        for (const auto& [token, value] : vars) panel::set_var(host, token, value);
        panel::run_cycles(host, 1);
        panel::render_panel(renderer, host, file.view, canvas);
        panel::Renderer fresh;
        fresh.log = &log;
        panel::Canvas expected;
        panel::render_panel(fresh, host, file.view, expected);
        EXPECT_EQ(worst_difference(canvas, expected), 0) << "step " << step;
    }
}

}  // namespace
