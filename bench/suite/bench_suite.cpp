// The benchmark suite: the whole default panel as the host runs it.
//
//   BM_FullPanelCycle        one update cycle of every gauge (update,
//                            generate, draw; nothing drawn into pictures),
//                            the variables moving a little each cycle
//   BM_FullPanelFrame        the panel drawn as laid out (1300 x 720, each
//                            gauge scaled to its place), values at rest
//   BM_FullPanelFrameMoving  the same with the values moving: a cycle, then
//                            the frame (the frame alone is timed)
//   BM_FullPanelFrameMovingHalf  the same with the panel at half its size
//   BM_...AtPanelSize        the moving frames with scaled gauges drawn at
//                            the panel's size element by element
//                            (Renderer::panel_size), in the same run
//   BM_...OneThread          the moving frames on the caller's thread alone
//                            (Renderer::threads 1): the work the pool shares
//   BM_Old...                the same three frames by the renderer as it was
//                            before frames were drawn from their damage
//                            (tests/render/reference), in the same run
//   BM_EncodePanelPng/L      the panel's frame as PNG bytes at zlib level L
//   BM_OldEncodePanelPng     the same as cairo wrote it before (level 6)
//   BM_LoadAndPlaceAllGauges loading every module and placing its gauge from
//                            the panel file (taking them down is not timed)
//   BM_ServerUpdateSteps     one cycle of the systems server alone: its six
//                            update steps and its element tree
//   BM_CycleOverFloor        the update cycle by the host beside the floor
//                            (floor.h: the same module code and the host's
//                            arithmetic from flat records), paired in each
//                            repetition; skipped with an error when the
//                            floor does not show what the host shows
//
// Counters:
//   allocs_per_cycle  heap allocations through operator new per cycle (or
//                     frame) after the first, in the whole process
//   mallocs_per_cycle C heap allocations (malloc, calloc, realloc) per cycle,
//                     operator new's own not counted again
//   trace_lines       trace file lines written per cycle
//   host_us, floor_us, ratio_to_floor   a cycle by the host, by the floor
//                     (the cost of moving the values taken off both), and
//                     their ratio; floor_allocs_per_cycle: operator new
//                     calls in the floor's cycles
//   frame_us, copy_us, ratio_to_copy   a frame, a memcpy of the frame's
//                     bytes timed back to back with other copies in the same
//                     repetition, and their ratio; run with
//                     --benchmark_repetitions=N for their min and median
//
// Figures are measured and reported, never checked here; the README table
// (README-robustness.md) records them for this machine.
#include "bench/common/heap_count.h"
#include "bench/suite/floor.h"
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"
#include "tests/render/reference/render.h"
#include "platform/text_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

// The heap is counted by bench/common: operator new, and the C library's
// allocations made directly.

namespace {

// ------------------------------------------------- surroundings of a run

// Trace lines are written as usual (in a scratch folder) and counted.
std::atomic<uint64_t> g_trace_lines{0};
int counting_write_line(const char* name, const char* line, int truncate)
{
    g_trace_lines.fetch_add(1, std::memory_order_relaxed);
    return platform_text_file_builtin.write_line(name, line, truncate);
}
const PlatformTextFile kCountingTextFile = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION,
                                            counting_write_line};

struct Heap {
    uint64_t news = bench::heap_counts().news, mallocs = bench::heap_counts().mallocs, lines = g_trace_lines.load();
    void report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        state.counters["allocs_per_cycle"] = static_cast<double>(bench::heap_counts().news - news) / n;
        state.counters["mallocs_per_cycle"] = static_cast<double>(bench::heap_counts().mallocs - mallocs) / n;
        state.counters["trace_lines"] = static_cast<double>(g_trace_lines.load() - lines) / n;
    }
};

panel::PanelFile default_panel()
{
    panel::PanelFile file;
    const std::string bad = panel::read_panel_file(PANELS_DIR "/default.panel", file);
    if (!bad.empty()) std::cerr << bad << "\n";
    return file;
}

// The default panel placed, its instruments off their rests.
struct FullPanel {
    panel::Host      host;
    panel::PanelFile file = default_panel();
    int              placed = 0;

    FullPanel()
    {
        host.modules_dir = PANEL_MODULES_DIR;
        std::vector<std::string> warnings;
        placed = panel::place_panel(host, file, warnings);
        for (const std::string& w : warnings) std::cerr << w << "\n";
        const std::pair<int32_t, double> values[] = {
            {364, 1},    {566, 1},    {576, 1},    {755, 28},   {759, 28},   {760, 120},  {761, 28},
            {762, 120},  {292, 193},  {298, 193},  {303, 150},  {304, 140},  {144, 3300}, {179, 3250},
            {627, 96},   {646, 95},   {633, 1500}, {652, 1480}, {638, 700},  {657, 650},  {61, 150},
            {63, 34560}, {65, 1500},  {74, 6500},  {76, 29.92}, {75, 1013.2}, {78, 2},    {80, -20},
            {81, 45},    {39, 120},   {59, 200},   {10, 0},     {116, 120},  {120, 1500}, {612, 0},
        };
        for (const auto& [token, value] : values) panel::set_var(host, token, value);
        panel::run_cycles(host, 10);
    }

    bool usable(benchmark::State& state) const
    {
        if (placed == static_cast<int>(file.gauges.size()) && placed > 0) return true;
        state.SkipWithError("not every gauge of the default panel could be placed");
        return false;
    }

    // Every needle, card, drum and readout a little further; the tokens all
    // exist already, so setting them allocates nothing.
    void move(uint64_t step)
    {
        const double t = static_cast<double>(step % 360);
        const std::pair<int32_t, double> values[] = {
            {144, 2700 + 3 * t}, {179, 2800 + 3 * t}, {633, 200 + 5 * t}, {652, 300 + 5 * t}, {627, t / 4},
            {646, t / 5},        {638, 3 * t},        {657, 2 * t},       {65, 30 * t - 5000}, {120, 10 * t},
            {74, 100 * t},       {81, t},             {39, 2 * t},        {59, 360 - t},       {80, t / 10 - 18},
            {78, t / 20 - 9},    {61, 100 + t / 2},
        };
        for (const auto& [token, value] : values) panel::set_var(host, token, value);
    }
};

// ---------------------------------------------------------- benchmarks

void BM_FullPanelCycle(benchmark::State& state)
{
    FullPanel p;
    if (!p.usable(state)) return;
    p.move(0);
    panel::run_cycles(p.host, 1);   // the first cycle of these values
    size_t elements = 0;
    for (const auto& g : p.host.gauges) elements += g->elements.size();
    uint64_t step = 0;
    const Heap heap;
    for (auto _ : state) {
        p.move(++step);
        panel::run_cycles(p.host, 1);
    }
    heap.report(state);
    state.counters["gauges"] = static_cast<double>(p.host.gauges.size());
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_FullPanelCycle);

// The panel at `scale` times its size, every gauge's place and size with it.
void scale_panel(FullPanel& p, double scale)
{
    if (scale == 1.0) return;
    auto times = [scale](int v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
    p.file.view.width = times(p.file.view.width);
    p.file.view.height = times(p.file.view.height);
    for (auto& g : p.host.gauges) {
        const int w = g->panel_size.width > 0 ? g->panel_size.width : g->size.width;
        const int h = g->panel_size.height > 0 ? g->panel_size.height : g->size.height;
        g->panel_position = {static_cast<int32_t>(std::lround(g->panel_position.x * scale)),
                             static_cast<int32_t>(std::lround(g->panel_position.y * scale))};
        g->panel_size = {times(w), times(h)};
    }
}

// A copy of the frame's bytes, back to back with the copy before it (not
// after a frame, whose pixels would still be in the cache): the least mean
// of a few runs of kCopies copies, in microseconds.
double back_to_back_copy_us(size_t pixels)
{
    constexpr int kCopies = 16, kRuns = 3;
    std::vector<uint32_t> a(pixels, 0x12345678u), b(pixels, 0x9ABCDEF0u);
    using clock = std::chrono::steady_clock;
    double best = INFINITY;
    for (int run = 0; run < kRuns; ++run) {
        const auto t0 = clock::now();
        for (int i = 0; i < kCopies; ++i) {
            std::memcpy(b.data(), a.data(), pixels * sizeof(uint32_t));
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(clock::now() - t0).count() / kCopies);
    }
    return best;
}

// Frames of the panel by the renderer of today (Draw = panel::Renderer) or
// the one it replaced (panel::reference::Renderer), values at rest or
// moving, the panel at `scale`.  The copy is measured before and after the
// frames of the same repetition and the smaller taken, so each repetition's
// ratio pairs a frame with its own copy.
template <typename Draw, typename Frame>
void frames(benchmark::State& state, Frame frame, bool moving, double scale, bool panel_size = false, int threads = 0)
{
    FullPanel p;
    if (!p.usable(state)) return;
    scale_panel(p, scale);
    Draw renderer;
    if constexpr (std::is_same_v<Draw, panel::Renderer>) {
        renderer.panel_size = panel_size;
        renderer.threads = threads;
    }
    panel::Canvas canvas;
    frame(renderer, p.host, p.file.view, canvas);   // surfaces and faces made once
    const double copy_before = back_to_back_copy_us(canvas.argb.size());

    using clock = std::chrono::steady_clock;
    clock::duration drawing{};
    uint64_t step = 0;
    const Heap heap;
    for (auto _ : state) {
        if (moving) {
            state.PauseTiming();
            p.move(++step);
            panel::run_cycles(p.host, 1);
            state.ResumeTiming();
        }
        const auto t0 = clock::now();
        frame(renderer, p.host, p.file.view, canvas);
        benchmark::DoNotOptimize(canvas.argb.data());
        drawing += clock::now() - t0;
    }
    heap.report(state);
    const double copy_us = std::min(copy_before, back_to_back_copy_us(canvas.argb.size()));
    const double frame_us = std::chrono::duration<double, std::micro>(drawing).count() /
                            static_cast<double>(state.iterations());
    state.counters["frame_us"] = frame_us;
    state.counters["copy_us"] = copy_us;
    state.counters["ratio_to_copy"] = frame_us / copy_us;
    state.counters["pixels"] = static_cast<double>(canvas.argb.size());
}

void now_frame(panel::Renderer& r, const panel::Host& h, const panel::PanelView& v, panel::Canvas& c)
{
    panel::render_panel(r, h, v, c);
}
void old_frame(panel::reference::Renderer& r, const panel::Host& h, const panel::PanelView& v, panel::Canvas& c)
{
    panel::reference::render_panel(r, h, v, c);
}

void BM_FullPanelFrame(benchmark::State& state) { frames<panel::Renderer>(state, now_frame, false, 1.0); }
void BM_FullPanelFrameMoving(benchmark::State& state) { frames<panel::Renderer>(state, now_frame, true, 1.0); }
void BM_FullPanelFrameMovingHalf(benchmark::State& state) { frames<panel::Renderer>(state, now_frame, true, 0.5); }
void BM_FullPanelFrameMovingAtPanelSize(benchmark::State& state)
{
    frames<panel::Renderer>(state, now_frame, true, 1.0, true);
}
void BM_FullPanelFrameMovingHalfAtPanelSize(benchmark::State& state)
{
    frames<panel::Renderer>(state, now_frame, true, 0.5, true);
}
// The work of a moving frame on the caller's thread alone, without the
// pool: what the pool shares out, to compare changes to the drawing by.
void BM_FullPanelFrameMovingOneThread(benchmark::State& state)
{
    frames<panel::Renderer>(state, now_frame, true, 1.0, false, 1);
}
void BM_FullPanelFrameMovingHalfOneThread(benchmark::State& state)
{
    frames<panel::Renderer>(state, now_frame, true, 0.5, false, 1);
}
void BM_OldFullPanelFrame(benchmark::State& state) { frames<panel::reference::Renderer>(state, old_frame, false, 1.0); }
void BM_OldFullPanelFrameMoving(benchmark::State& state)
{
    frames<panel::reference::Renderer>(state, old_frame, true, 1.0);
}
void BM_OldFullPanelFrameMovingHalf(benchmark::State& state)
{
    frames<panel::reference::Renderer>(state, old_frame, true, 0.5);
}

// Min and median over repetitions (--benchmark_repetitions=N).
#define FRAME_BENCHMARK(fn)                                                                           \
    BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", [](const std::vector<double>& v) { \
        return *std::min_element(v.begin(), v.end());                                                 \
    })
FRAME_BENCHMARK(BM_FullPanelFrame);
FRAME_BENCHMARK(BM_OldFullPanelFrame);
FRAME_BENCHMARK(BM_FullPanelFrameMoving);
FRAME_BENCHMARK(BM_OldFullPanelFrameMoving);
FRAME_BENCHMARK(BM_FullPanelFrameMovingHalf);
FRAME_BENCHMARK(BM_OldFullPanelFrameMovingHalf);
FRAME_BENCHMARK(BM_FullPanelFrameMovingAtPanelSize);
FRAME_BENCHMARK(BM_FullPanelFrameMovingHalfAtPanelSize);
FRAME_BENCHMARK(BM_FullPanelFrameMovingOneThread);
FRAME_BENCHMARK(BM_FullPanelFrameMovingHalfOneThread);

// The panel as PNG bytes: at zlib level `range(0)` (BM_EncodePanelPng), and
// as cairo wrote it before (BM_OldEncodePanelPng, zlib's default level).
void png_bytes(benchmark::State& state, bool old)
{
    FullPanel p;
    if (!p.usable(state)) return;
    panel::Renderer renderer;
    panel::Canvas canvas;
    panel::render_panel(renderer, p.host, p.file.view, canvas);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = old ? panel::reference::encode_png(canvas)
                                    : panel::encode_png(canvas, static_cast<int>(state.range(0)));
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
void BM_EncodePanelPng(benchmark::State& state) { png_bytes(state, false); }
void BM_OldEncodePanelPng(benchmark::State& state) { png_bytes(state, true); }
BENCHMARK(BM_EncodePanelPng)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldEncodePanelPng)->Unit(benchmark::kMillisecond);

void BM_LoadAndPlaceAllGauges(benchmark::State& state)
{
    const panel::PanelFile file = default_panel();
    int placed = 0;
    for (auto _ : state) {
        auto host = std::make_unique<panel::Host>();
        host->modules_dir = PANEL_MODULES_DIR;
        std::vector<std::string> warnings;
        placed = panel::place_panel(*host, file, warnings);
        state.PauseTiming();
        host.reset();   // every gauge removed, every module unloaded
        state.ResumeTiming();
    }
    state.counters["gauges"] = placed;
    if (placed != static_cast<int>(file.gauges.size())) state.SkipWithError("not every gauge could be placed");
}
BENCHMARK(BM_LoadAndPlaceAllGauges)->Unit(benchmark::kMillisecond);

void BM_ServerUpdateSteps(benchmark::State& state)
{
    panel::Host host;
    host.modules_dir = PANEL_MODULES_DIR;
    const std::string refused = panel::place_gauge(host, "hubserv", "Aircraft Subsystems: TR-77", "hubserv");
    if (!refused.empty()) {
        state.SkipWithError(refused.c_str());
        return;
    }
    const std::pair<int32_t, double> values[] = {
        {364, 1}, {566, 1}, {755, 28}, {759, 28}, {760, 120}, {761, 28}, {762, 120}, {292, 193},
        {298, 193}, {303, 150}, {304, 140}, {638, 700}, {103, 1}, {106, 1}, {60, 3}, {325, 0}, {624, 0},
    };
    for (const auto& [token, value] : values) panel::set_var(host, token, value);
    panel::run_cycles(host, 3);   // engaged, the memories taken, the accumulator line written
    uint64_t step = 0;
    const Heap heap;
    for (auto _ : state) {
        // Fuel burns and the flow moves: the fuel step computes afresh.
        const double t = static_cast<double>(++step % 1000);
        panel::set_var(host, 303, 150 - t / 10);
        panel::set_var(host, 304, 140 - t / 10);
        panel::set_var(host, 638, 600 + t / 5);
        panel::run_cycles(host, 1);
    }
    heap.report(state);
}
BENCHMARK(BM_ServerUpdateSteps);

// The floor's check: the default panel run `cycles` cycles of moving values
// by the host, then afresh (every module loaded again) by the floor; what
// every element shows must be the same after the first cycle and every 25th.
std::string floor_differs(uint64_t cycles)
{
    std::vector<floorbench::PanelShown> by_host;
    size_t host_events = 0;
    {
        FullPanel a;
        if (a.placed != static_cast<int>(a.file.gauges.size())) return "the host could not place the panel";
        for (uint64_t step = 0; step <= cycles; ++step) {
            a.move(step);
            panel::run_cycles(a.host, 1);
            if (step % 25 == 0) by_host.push_back(floorbench::shown_by_host(a.host));
        }
        host_events = a.host.events.size();
    }
    FullPanel b;
    if (b.placed != static_cast<int>(b.file.gauges.size())) return "the host could not place the panel again";
    floorbench::Floor floor;
    if (std::string refused = floorbench::make_floor(b.host, floor); !refused.empty()) return refused;
    floorbench::attach(floor);
    std::string found;
    for (uint64_t step = 0; step <= cycles && found.empty(); ++step) {
        b.move(step);
        floorbench::run_floor_cycle(floor);
        if (step % 25 != 0) continue;
        found = floorbench::first_difference(b.host, by_host[step / 25], floorbench::shown_by_floor(floor));
        if (!found.empty()) found = "cycle " + std::to_string(step) + ", " + found;
    }
    floorbench::detach(floor);
    if (found.empty() && b.host.events.size() != host_events) found = "the gauges sent other key events";
    return found;
}

// Blocks of cycles by the host and by the floor on the same placed panel,
// one after the other in each iteration, the values moving every cycle; a
// block of the value moves alone is timed too and taken off both.
void BM_CycleOverFloor(benchmark::State& state)
{
    if (const std::string differs = floor_differs(200); !differs.empty()) {
        state.SkipWithError(("the floor differs from the host: " + differs).c_str());
        return;
    }
    FullPanel p;
    if (!p.usable(state)) return;
    floorbench::Floor floor;
    if (std::string refused = floorbench::make_floor(p.host, floor); !refused.empty()) {
        state.SkipWithError(refused.c_str());
        return;
    }
    constexpr int kBlock = 64;
    using clock = std::chrono::steady_clock;
    clock::duration moving{}, by_host{}, by_floor{};
    uint64_t step = 0, floor_news = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        for (int k = 0; k < kBlock; ++k) p.move(++step);
        moving += clock::now() - t0;

        t0 = clock::now();
        for (int k = 0; k < kBlock; ++k) {
            p.move(++step);
            panel::run_cycles(p.host, 1);
        }
        by_host += clock::now() - t0;

        floorbench::attach(floor);
        const uint64_t news = bench::heap_counts().news;
        t0 = clock::now();
        for (int k = 0; k < kBlock; ++k) {
            p.move(++step);
            floorbench::run_floor_cycle(floor);
        }
        by_floor += clock::now() - t0;
        floor_news += bench::heap_counts().news - news;
        floorbench::detach(floor);
    }
    const double cycles = static_cast<double>(state.iterations()) * kBlock;
    auto us = [cycles](clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / cycles; };
    const double move_us = us(moving), host_us = us(by_host) - move_us, floor_us = us(by_floor) - move_us;
    state.counters["move_us"] = move_us;
    state.counters["host_us"] = host_us;
    state.counters["floor_us"] = floor_us;
    state.counters["ratio_to_floor"] = host_us / floor_us;
    state.counters["floor_allocs_per_cycle"] = static_cast<double>(floor_news) / cycles;
}
FRAME_BENCHMARK(BM_CycleOverFloor);

}  // namespace

// A scratch folder for the systems server's trace file and a named-block
// prefix of this run's own, then the benchmarks.
int main(int argc, char** argv)
{
    std::string dir = (std::filesystem::temp_directory_path() / "bench-suite-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) return 1;
    setenv("PANEL_SHM_PREFIX", ("bench-suite-" + std::to_string(getpid()) + "-").c_str(), 1);
    panel_platform_overrides.text_file = &kCountingTextFile;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
