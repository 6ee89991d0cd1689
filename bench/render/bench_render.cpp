// Drawing the whole default panel, per frame, with every gauge at its own
// size (no scaling), beside a plain memcpy of the same number of output
// bytes timed in the same run.  BM_DefaultPanelFrame draws the same values
// frame after frame (what the renderer keeps is reused: needles at rest,
// unchanged readouts); BM_DefaultPanelFrameMoving changes every value
// before each frame, so every needle, card, drum and readout is drawn afresh.
//
// Counters:
//   frame_us         one frame of the panel
//   copy_us          memcpy of the frame's bytes
//   ratio_to_copy    frame_us / copy_us; the target is below 10
//   allocs_per_frame heap allocations (malloc, calloc, realloc, new) per frame
//                    after the first, by the renderer, cairo and pixman (still
//                    frames only: the moving run's update cycles allocate too);
//                    cairo makes a few per picture it composites
//   own_allocs_per_frame  the C++ allocations among them, the renderer's own:
//                    0 (a still frame that allocates is reported as an error)
//   gauges           gauges drawn
#include "bench/common/heap_count.h"
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>

// Every heap allocation of the process is counted (bench/common), cairo's
// and pixman's included; the C++ ones among them are the renderer's own,
// which must be none once every picture, face and element image is made.

namespace {

// The default panel's gauges at their own sizes, laid out in rows.
struct NativePanel {
    panel::Host      host;
    panel::PanelView view;
    int              gauges = 0;
};

void set_up(NativePanel& p)
{
    // The systems server writes its trace file in the current folder.
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    panel::PanelFile file;
    const std::string bad = panel::read_panel_file(PANELS_DIR "/default.panel", file);
    if (!bad.empty()) {
        std::cerr << bad << "\n";
        return;
    }
    p.host.modules_dir = PANEL_MODULES_DIR;
    std::vector<std::string> warnings;
    p.gauges = panel::place_panel(p.host, file, warnings);
    for (const std::string& w : warnings) std::cerr << w << "\n";

    // Values that turn every needle off its rest and fill the readouts.
    const std::pair<int32_t, double> vars[] = {
        {144, 3300}, {179, 3400}, {633, 1500}, {652, 1400}, {627, 95}, {646, 96}, {638, 700}, {657, 650},
        {65, 1500},  {120, 2500}, {74, 12345}, {75, 1013}, {76, 29.92}, {81, 45}, {755, 28}, {39, 120},
        {59, 200},   {80, 10},    {78, 5},
    };
    for (const auto& [token, value] : vars) panel::set_var(p.host, token, value);
    panel::run_cycles(p.host, 10);

    constexpr int kRowWidth = 1600;
    int x = 0, y = 0, row_height = 0, width = 0;
    for (auto& g : p.host.gauges) {
        if (x > 0 && x + g->size.width > kRowWidth) {
            x = 0;
            y += row_height;
            row_height = 0;
        }
        g->panel_position = {x, y};
        g->panel_size = {0, 0};   // its own size
        x += g->size.width;
        width = std::max(width, x);
        row_height = std::max(row_height, static_cast<int>(g->size.height));
    }
    p.view.width = width;
    p.view.height = y + row_height;
}

// Variables that move every needle, card, drum and readout a little each
// frame of the moving run.
void move_everything(panel::Host& host, uint64_t frame)
{
    const double t = static_cast<double>(frame % 360);
    const std::pair<int32_t, double> vars[] = {
        {144, 2700 + 3 * t}, {179, 2800 + 3 * t}, {633, 200 + 5 * t}, {652, 300 + 5 * t}, {627, t / 4},
        {646, t / 5},        {638, 3 * t},        {657, 2 * t},       {65, 30 * t - 5000}, {120, 10 * t},
        {74, 100 * t},       {81, t},             {39, 2 * t},        {59, 360 - t},       {80, t / 10 - 18},
        {78, t / 20 - 9},
    };
    for (const auto& [token, value] : vars) panel::set_var(host, token, value);
    panel::run_cycles(host, 1);
}

// One frame of the panel; with `moving`, the values change before every
// frame (timed: the drawing only), so nothing drawn before can be reused.
void panel_frames(benchmark::State& state, bool moving)
{
    NativePanel p;
    set_up(p);
    if (p.gauges == 0 || p.view.width == 0) {
        state.SkipWithError("no gauge of the default panel could be placed");
        return;
    }
    panel::Renderer renderer;
    panel::Canvas canvas;
    panel::render_panel(renderer, p.host, p.view, canvas);   // first frame: surfaces and faces made
    const size_t bytes = canvas.argb.size() * sizeof(uint32_t);
    std::vector<uint32_t> copy(canvas.argb.size());
    std::vector<uint32_t> source(canvas.argb.size(), 0x12345678u);

    using clock = std::chrono::steady_clock;
    clock::duration frame{}, copied{};
    const uint64_t before = bench::heap_counts().all();
    const uint64_t cpp_before = bench::heap_counts().news;
    uint64_t frame_number = 0;
    for (auto _ : state) {
        if (moving) move_everything(p.host, ++frame_number);
        const auto t0 = clock::now();
        panel::render_panel(renderer, p.host, p.view, canvas);
        benchmark::DoNotOptimize(canvas.argb.data());
        const auto t1 = clock::now();
        std::memcpy(copy.data(), source.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        frame += t1 - t0;
        copied += t2 - t1;
    }
    const uint64_t allocations = moving ? 0 : bench::heap_counts().all() - before;   // the cycles allocate too
    const uint64_t cpp_allocations = moving ? 0 : bench::heap_counts().news - cpp_before;
    const double n = static_cast<double>(state.iterations());
    const double frame_us = std::chrono::duration<double, std::micro>(frame).count() / n;
    const double copy_us = std::chrono::duration<double, std::micro>(copied).count() / n;
    state.counters["frame_us"] = frame_us;
    state.counters["copy_us"] = copy_us;
    state.counters["ratio_to_copy"] = frame_us / copy_us;
    if (!moving) {
        state.counters["allocs_per_frame"] = static_cast<double>(allocations) / n;
        state.counters["own_allocs_per_frame"] = static_cast<double>(cpp_allocations) / n;
        if (cpp_allocations != 0) state.SkipWithError("the renderer allocates while drawing a still panel");
    }
    state.counters["gauges"] = p.gauges;
    state.counters["pixels"] = static_cast<double>(canvas.argb.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
void BM_DefaultPanelFrame(benchmark::State& state) { panel_frames(state, false); }
void BM_DefaultPanelFrameMoving(benchmark::State& state) { panel_frames(state, true); }
BENCHMARK(BM_DefaultPanelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DefaultPanelFrameMoving)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
