// Frames of the whole default panel drawn one after another by one renderer
// (which keeps the panel between frames and draws only what changed), held
// to the renderer as it was before (tests/render/reference) and to a fresh
// renderer that has never drawn the panel: random value sequences, the panel
// at three scales, frames where values moved and frames where nothing did.
//
// Tolerance: against the old renderer a PSNR of at least 45 dB over the
// panel and no channel of any pixel off by more than kWorstAgainstOld when
// scaled gauges are drawn at their own size and filtered.  Drawn at the
// panel's size (Renderer::panel_size), element by element, a panel pixel
// where the edges of two elements fall (a needle over another, a readout's
// box over the dial) mixes their filtered pictures rather than filtering
// them mixed: up to about 56 levels there, on under 0.12 % of the pixels,
// so there no channel may be off by more than kWorstAnywhere and no more
// than kMostOver of the pixels by more than kWorstAgainstOld;
// against a fresh renderer of today's code no channel off by more than
// kWorstAgainstFresh (a frame drawn from its damage is the frame drawn
// whole).  The kept renderer draws gauges on four threads, the fresh one on
// the caller's alone, so frames drawn side by side are held to those drawn
// one gauge after another too.
#include "tests/common/scratch_folder.h"
#include "tests/render/reference/render.h"
#include "tests/render/render_util.h"

#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"
#include "host/draw/render_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr double kLeastPsnr = 45.0;
constexpr int kWorstAgainstOld = 24;    // what every pixel keeps, drawn at the gauges' own sizes
constexpr double kMostOver = 0.002;     // at the panel's size: share of the pixels that may be off by more
constexpr int kWorstAnywhere = 64;      // at the panel's size: what every pixel keeps
constexpr int kWorstAgainstFresh = 0;

struct Difference {
    int    worst = 0;          // largest difference of a channel; 256 when the sizes differ
    double psnr  = INFINITY;   // over every channel of every pixel, in dB
    int    x = -1, y = -1;     // a pixel where it is largest
    size_t over = 0;           // pixels with a channel off by more than kWorstAgainstOld
};

Difference compare(const panel::Canvas& a, const panel::Canvas& b)
{
    Difference d;
    if (a.width != b.width || a.height != b.height || a.argb.size() != b.argb.size() || a.argb.empty()) {
        d.worst = 256;
        d.psnr = 0;
        return d;
    }
    double squares = 0;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        if (a.argb[i] == b.argb[i]) continue;
        bool counted = false;
        for (int shift = 0; shift < 32; shift += 8) {
            const int e = std::abs(static_cast<int>((a.argb[i] >> shift) & 0xFF) -
                                   static_cast<int>((b.argb[i] >> shift) & 0xFF));
            if (e > d.worst) {
                d.worst = e;
                d.x = static_cast<int>(i % static_cast<size_t>(a.width));
                d.y = static_cast<int>(i / static_cast<size_t>(a.width));
            }
            squares += static_cast<double>(e) * e;
            if (e > kWorstAgainstOld && !counted) {
                ++d.over;
                counted = true;
            }
        }
    }
    const double mse = squares / (4.0 * static_cast<double>(a.argb.size()));
    d.psnr = mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : INFINITY;
    return d;
}

// What each variable the default panel shows may range over.
struct Range {
    int32_t token;
    double  low, high;
};
const Range kRanges[] = {
    {144, 0, 3600},   {179, 0, 3600},  {633, 0, 2200},  {652, 0, 2200},   {627, 0, 110},   {646, 0, 110},
    {638, 0, 1000},   {657, 0, 1000},  {65, -6000, 6000}, {120, 0, 30000}, {74, -1000, 40000}, {75, 950, 1050},
    {76, 28.5, 31},   {81, 0, 360},    {39, 0, 300},    {59, 0, 360},     {80, -40, 40},   {78, -70, 70},
    {61, 0, 300},
};

struct Panel {
    rxtest::OwnBlockNames blocks;   // before the host, so that its blocks are named with it
    panel::PanelFile file;
    panel::Host      host;
    int              placed = 0;

    // The default panel with every place and size times `scale`.
    explicit Panel(double scale)
    {
        EXPECT_EQ(panel::read_panel_file(PANELS_DIR "/default.panel", file), "");
        host.modules_dir = PANEL_MODULES_DIR;
        std::vector<std::string> warnings;
        placed = panel::place_panel(host, file, warnings);
        auto times = [scale](int v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
        file.view.width = times(file.view.width);
        file.view.height = times(file.view.height);
        for (auto& g : host.gauges) {
            const int w = g->panel_size.width > 0 ? g->panel_size.width : g->size.width;
            const int h = g->panel_size.height > 0 ? g->panel_size.height : g->size.height;
            g->panel_position = {static_cast<int32_t>(std::lround(g->panel_position.x * scale)),
                                 static_cast<int32_t>(std::lround(g->panel_position.y * scale))};
            g->panel_size = {times(w), times(h)};
        }
    }
};

void frames_at(double scale, unsigned seed, bool panel_size)
{
    // The systems server writes its trace file where it runs: not in the build.
    test::ScratchFolder scratch("render-frames");
    scratch.enter();
    Panel p(scale);
    if (p.placed == 0) GTEST_SKIP() << "no gauge module is built";
    ASSERT_EQ(p.placed, static_cast<int>(p.file.gauges.size()));

    std::ostringstream log;
    panel::Renderer kept;
    kept.log = &log;
    kept.threads = 4;
    kept.panel_size = panel_size;
    panel::reference::Renderer old;
    old.log = &log;
    panel::Canvas canvas;

    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int still = 0, moving = 0;
    for (int step = 0; step < 14; ++step) {
        // Now and then nothing moves; else a few values, or all of them.
        const double share = step % 4 == 3 ? 0.0 : step % 4 == 1 ? 1.0 : 0.2;
        bool moved = false;
        for (const Range& r : kRanges) {
            if (unit(random) >= share) continue;
            panel::set_var(p.host, r.token, r.low + (r.high - r.low) * unit(random));
            moved = true;
        }
        panel::run_cycles(p.host, 1);
        (moved ? moving : still) += 1;
        const panel::FrameChanges changes = panel::render_panel_changes(kept, p.host, p.file.view, canvas);
        if (step == 0) { EXPECT_TRUE(changes.changed); }
        // Drawn again with nothing run in between: nothing changed, nothing drawn.
        if (!moved) { EXPECT_FALSE(panel::render_panel_changes(kept, p.host, p.file.view, canvas).changed); }

        panel::Canvas old_frame;
        panel::reference::render_panel(old, p.host, p.file.view, old_frame);
        const Difference to_old = compare(canvas, old_frame);
        EXPECT_GE(to_old.psnr, kLeastPsnr) << "scale " << scale << " step " << step;
        EXPECT_LE(to_old.worst, panel_size ? kWorstAnywhere : kWorstAgainstOld)
            << "scale " << scale << " step " << step << " at (" << to_old.x << ", " << to_old.y << ")";
        EXPECT_LE(static_cast<double>(to_old.over),
                  panel_size ? kMostOver * static_cast<double>(canvas.argb.size()) : 0.0)
            << "scale " << scale << " step " << step << ": " << to_old.over << " pixels off by more than "
            << kWorstAgainstOld;

        panel::Renderer fresh;
        fresh.log = &log;
        fresh.threads = 1;
        fresh.panel_size = panel_size;
        panel::Canvas fresh_frame;
        panel::render_panel(fresh, p.host, p.file.view, fresh_frame);
        EXPECT_LE(compare(canvas, fresh_frame).worst, kWorstAgainstFresh) << "scale " << scale << " step " << step;
    }
    EXPECT_GT(still, 0);
    EXPECT_GT(moving, 0);
}

// A frame where nothing changed draws nothing at all (a pixel changed behind
// the renderer's back stays so) and says so; one value moved draws a part of
// the panel and says which.
void only_what_changed_is_drawn(bool panel_size)
{
    test::ScratchFolder scratch("render-frames");
    scratch.enter();
    Panel p(1.0);
    if (p.placed == 0) GTEST_SKIP() << "no gauge module is built";
    std::ostringstream log;
    panel::Renderer kept;
    kept.log = &log;
    kept.panel_size = panel_size;
    panel::Canvas canvas;
    panel::run_cycles(p.host, 10);
    panel::FrameChanges changes = panel::render_panel_changes(kept, p.host, p.file.view, canvas);
    EXPECT_TRUE(changes.changed);
    EXPECT_EQ(changes.box.width, p.file.view.width);
    EXPECT_EQ(changes.box.height, p.file.view.height);

    const panel::Canvas drawn = canvas;
    canvas.argb[0] ^= 0x00FFFFFFu;   // a corner of the panel, where no gauge is
    changes = panel::render_panel_changes(kept, p.host, p.file.view, canvas);
    EXPECT_FALSE(changes.changed);
    EXPECT_NE(canvas.argb[0], drawn.argb[0]);
    panel::forget_canvas(kept);
    EXPECT_TRUE(panel::render_panel_changes(kept, p.host, p.file.view, canvas).changed);
    EXPECT_EQ(compare(canvas, drawn).worst, 0);

    // The vertical speed needle (515, 310, 210 x 210 on the panel) alone.
    panel::set_var(p.host, 65, 1500);
    panel::run_cycles(p.host, 10);
    changes = panel::render_panel_changes(kept, p.host, p.file.view, canvas);
    ASSERT_TRUE(changes.changed);
    EXPECT_GE(changes.box.x, 515);
    EXPECT_GE(changes.box.y, 310);
    EXPECT_LE(changes.box.x + changes.box.width, 515 + 210);
    EXPECT_LE(changes.box.y + changes.box.height, 310 + 210);
    panel::Renderer fresh;
    fresh.log = &log;
    fresh.panel_size = panel_size;
    panel::Canvas expected;
    panel::render_panel(fresh, p.host, p.file.view, expected);
    EXPECT_EQ(compare(canvas, expected).worst, 0);
    EXPECT_GT(compare(canvas, drawn).worst, 0);

    // The panel's lettering changed: the frame is drawn again as a whole.
    ASSERT_FALSE(p.file.view.labels.empty());
    p.file.view.labels.front().text = "MKR";
    EXPECT_TRUE(panel::render_panel_changes(kept, p.host, p.file.view, canvas).changed);
    panel::Renderer relettered;
    relettered.log = &log;
    relettered.panel_size = panel_size;
    panel::render_panel(relettered, p.host, p.file.view, expected);
    EXPECT_EQ(compare(canvas, expected).worst, 0);

    // Scaled gauges drawn the other way from the next frame on, one value
    // moved: the frame is what a fresh renderer drawing that way draws.
    kept.panel_size = !panel_size;
    panel::set_var(p.host, 65, -800);
    panel::run_cycles(p.host, 10);
    EXPECT_TRUE(panel::render_panel_changes(kept, p.host, p.file.view, canvas).changed);
    panel::Renderer other;
    other.log = &log;
    other.panel_size = !panel_size;
    panel::render_panel(other, p.host, p.file.view, expected);
    EXPECT_EQ(compare(canvas, expected).worst, 0);
}

// Where the processor has them, the gauge filter reads a scaled pixel's
// own-size pixels two or four at a time through byte shuffles and sums
// four scaled pixels at a time down in 256-bit lanes, and the bilinear
// turning of needles and textures takes four image pixels a step; else one
// and two, and one; a scaled gauge's own-size picture is laid down by the
// renderer's own loop, else by cairo: the same bytes either way, as laid
// out (two or three filter taps a pixel), at half size (three or four)
// and smaller (up to eight), with the needles at two sets of angles.
TEST(Frames, WidePathsDrawTheSame)
{
    struct Path {
        const char* name;
        void (*allow)(bool);
        bool here;
    };
    const Path paths[] = {
        {"filter", panel::allow_wide_filter, __builtin_cpu_supports("ssse3") || __builtin_cpu_supports("avx2")},
        {"turning", panel::allow_wide_turning, static_cast<bool>(__builtin_cpu_supports("avx2"))},
        {"own compositing", panel::allow_own_compositing, true},
    };
    int compared = 0;
    for (const Path& path : paths) {
        if (!path.here) continue;   // only the one way to draw here
        ++compared;
        struct Restore {
            void (*allow)(bool);
            ~Restore() { allow(true); }
        } restore{path.allow};
        for (const double scale : {1.0, 0.5, 0.3}) {
            for (const double at : {0.37, 0.81}) {
                test::ScratchFolder scratch("render-frames");
                scratch.enter();
                Panel p(scale);
                if (p.placed == 0) GTEST_SKIP() << "no gauge module is built";
                for (const Range& r : kRanges) panel::set_var(p.host, r.token, r.low + (r.high - r.low) * at);
                panel::run_cycles(p.host, 10);
                std::ostringstream log;
                panel::Canvas with, without;
                path.allow(true);
                panel::Renderer first;
                first.log = &log;
                panel::render_panel(first, p.host, p.file.view, with);
                path.allow(false);
                panel::Renderer second;
                second.log = &log;
                panel::render_panel(second, p.host, p.file.view, without);
                const Difference d = compare(with, without);
                EXPECT_EQ(d.worst, 0) << path.name << ", scale " << scale << ", values at " << at << ": at (" << d.x
                                      << ", " << d.y << ")";
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "neither SSSE3 nor AVX2 here: only the one way to draw";
}

// Scaled gauges are composited onto the panel four pixels at a time (all
// opaque, all see-through, or an edge mixed at once); one pixel at a time
// is the plain loop.  Both give the same pixels over any premultiplied
// picture: runs of each kind of four and of every alpha.
TEST(Frames, CompositingFourAtATimeIsPixelByPixel)
{
    std::mt19937 random(7);
    auto premultiplied = [&](uint32_t alpha) {
        uint32_t p = alpha << 24;
        for (int shift = 0; shift < 24; shift += 8) p |= (alpha == 0 ? 0u : static_cast<uint32_t>(random() % (alpha + 1))) << shift;
        return p;
    };
    std::vector<uint32_t> from, to;
    for (int run = 0; run < 600; ++run) {
        const int kind = static_cast<int>(random() % 4);   // opaque, see-through, mixed, any
        const int length = 1 + static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k) {
            const uint32_t alpha = kind == 0 ? 255u : kind == 1 ? 0u : kind == 2 ? 1u + static_cast<uint32_t>(random() % 254)
                                                                                 : static_cast<uint32_t>(random() % 256);
            from.push_back(premultiplied(alpha));
            to.push_back(premultiplied(run % 3 == 0 ? 255u : static_cast<uint32_t>(random() % 256)));
        }
    }
    std::vector<uint32_t> at_once = to, one_by_one = to;
    panel::composite_over(at_once.data(), from.data(), from.size());
    for (size_t i = 0; i < from.size(); ++i) panel::composite_over(&one_by_one[i], &from[i], 1);
    size_t differ = 0;
    for (size_t i = 0; i < from.size(); ++i) differ += at_once[i] != one_by_one[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_NE(at_once, to);   // something was composited
}

// More needles and sprites turning in one frame than the renderer hands
// its threads in one round (three, here): the threads finish what they
// were handed before more is planned, and the frames at either scale are
// those of a fresh renderer on one thread.
TEST(Frames, TurnsBeyondOneRoundDrawAsOnOneThread)
{
    test::ScratchFolder scratch("render-frames");
    scratch.enter();
    for (const double scale : {1.0, 0.5}) {
        Panel p(scale);
        if (p.placed == 0) GTEST_SKIP() << "no gauge module is built";
        std::ostringstream log;
        panel::Renderer kept;
        kept.log = &log;
        kept.threads = 4;
        kept.state->turns_room = 3;
        panel::Canvas canvas;
        std::mt19937 random(61);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int step = 0; step < 4; ++step) {
            for (const Range& r : kRanges) panel::set_var(p.host, r.token, r.low + (r.high - r.low) * unit(random));
            panel::run_cycles(p.host, 1);
            EXPECT_TRUE(panel::render_panel_changes(kept, p.host, p.file.view, canvas).changed);
            panel::Renderer fresh;
            fresh.log = &log;
            fresh.threads = 1;
            panel::Canvas fresh_frame;
            panel::render_panel(fresh, p.host, p.file.view, fresh_frame);
            EXPECT_EQ(compare(canvas, fresh_frame).worst, 0) << "scale " << scale << " step " << step;
        }
    }
}

TEST(Frames, OnlyWhatChangedIsDrawn) { only_what_changed_is_drawn(false); }
TEST(Frames, OnlyWhatChangedIsDrawnAtPanelSize) { only_what_changed_is_drawn(true); }

TEST(Frames, DefaultPanelAsLaidOut) { frames_at(1.0, 17, false); }
TEST(Frames, DefaultPanelAtHalfSize) { frames_at(0.5, 29, false); }
TEST(Frames, DefaultPanelEnlarged) { frames_at(1.6, 43, false); }
TEST(Frames, DefaultPanelAsLaidOutAtPanelSize) { frames_at(1.0, 17, true); }
TEST(Frames, DefaultPanelAtHalfSizeAtPanelSize) { frames_at(0.5, 29, true); }
TEST(Frames, DefaultPanelEnlargedAtPanelSize) { frames_at(1.6, 43, true); }

}  // namespace
