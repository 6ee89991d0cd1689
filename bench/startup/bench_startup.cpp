// panelhost's start-up, as whole processes, and the panel's PNG.
//
//   BM_RenderOverPlacing  `panelhost render PANEL -o FILE.png` and
//                         `panelhost run SCRIPT` of a script holding only
//                         `panel PANEL`, the same panel and modules, one of
//                         each per iteration, in turn first (fork, exec,
//                         wait; each in a scratch folder, output discarded)
//   BM_PanelPng/L         the default panel's frame as PNG bytes at zlib
//                         level L, rows unfiltered, deflated in strips as
//                         the host does on the threads the process may
//                         use (pin it to the cores to measure on)
//   BM_PanelPngWay/L/F/M/H/P/D the frame (H 1: halved) at level L, rows
//                         filtered by F, deflate looking for matches M,
//                         strips primed with P KiB, deflated by D (0 zlib,
//                         1 ISA-L)
//                         (PngWay in render.h; the arguments are listed
//                         above the benchmark)
//   BM_LibpngPanelPng/L/F the same frame written by libpng on one thread at
//                         level L with row filter F: 0 none, 1 sub, 2 up,
//                         3 average, 4 Paeth, 5 each row's best of them
//
// Counters of BM_RenderOverPlacing (over its iterations, each a pair):
//   render_ms_min, render_ms_median, place_ms_min, place_ms_median
//   ratio_min, ratio_median   render over placing, pair by pair
//   ratio_of_mins             render_ms_min over place_ms_min
// Forty pairs a repetition; run it pinned (taskset).  PANELHOST names
// another build of the host to time instead.
//
// Counter of BM_PanelPng: bytes, the PNG's size.
//
// Figures are measured and reported here, never checked; host/draw/README.md
// records them.
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string host_program()
{
    const char* chosen = std::getenv("PANELHOST");
    return chosen != nullptr && chosen[0] != '\0' ? chosen : PANELHOST_PATH;
}

// Runs `args` (args[0] the program) in `folder` with its output discarded;
// the wall time from fork to the end of the wait, in milliseconds, or a
// negative number when it could not run or did not exit with status 0.
double run_process(const std::vector<std::string>& args, const std::string& folder)
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(folder.c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_RenderOverPlacing(benchmark::State& state)
{
    const std::string program = host_program();
    const std::string panel = PANELS_DIR "/default.panel";
    const fs::path folder = fs::temp_directory_path() / ("bench_startup." + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string script = (folder / "place.script").string();
    std::ofstream(script) << "panel " << panel << "\n";
    const std::vector<std::string> place = {program, "run", script, "--modules", PANEL_MODULES_DIR};
    const std::vector<std::string> render = {program, "render", panel, "-o", (folder / "panel.png").string(),
                                             "--modules", PANEL_MODULES_DIR};
    std::vector<double> placing, rendering, ratios;
    bool render_first = false;
    for (auto _ : state) {
        double p = 0, r = 0;
        if (render_first) {
            r = run_process(render, folder.string());
            p = run_process(place, folder.string());
        } else {
            p = run_process(place, folder.string());
            r = run_process(render, folder.string());
        }
        render_first = !render_first;
        if (p < 0 || r < 0) {
            state.SkipWithError((program + (p < 0 ? " run" : " render") + " did not exit with status 0").c_str());
            break;
        }
        state.SetIterationTime((p + r) / 1000);
        placing.push_back(p);
        rendering.push_back(r);
        ratios.push_back(r / p);
    }
    fs::remove_all(folder);
    if (ratios.empty()) return;
    state.counters["render_ms_min"] = *std::min_element(rendering.begin(), rendering.end());
    state.counters["render_ms_median"] = median(rendering);
    state.counters["place_ms_min"] = *std::min_element(placing.begin(), placing.end());
    state.counters["place_ms_median"] = median(placing);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_median"] = median(ratios);
    state.counters["ratio_of_mins"] = state.counters["render_ms_min"] / state.counters["place_ms_min"];
}
BENCHMARK(BM_RenderOverPlacing)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// The default panel's first frame, drawn once for every PNG benchmark.
const panel::Canvas& panel_frame()
{
    static const panel::Canvas canvas = [] {
        panel::PanelFile file;
        if (const std::string bad = panel::read_panel_file(PANELS_DIR "/default.panel", file); !bad.empty())
            std::cerr << bad << "\n";
        panel::Host host;
        host.modules_dir = PANEL_MODULES_DIR;
        std::vector<std::string> warnings;
        panel::place_panel(host, file, warnings);
        for (const std::string& w : warnings) std::cerr << w << "\n";
        panel::run_cycles(host, 10);
        panel::Renderer renderer;
        panel::Canvas out;
        panel::render_panel(renderer, host, file.view, out);
        return out;
    }();
    return canvas;
}

void BM_PanelPng(benchmark::State& state)
{
    const panel::Canvas& canvas = panel_frame();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = panel::encode_png(canvas, static_cast<int>(state.range(0)));
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PanelPng)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);

// The frame at half its width and height, each pixel the mean of the four
// it stands for (a smaller panel's picture, with its edges as sharp).
const panel::Canvas& halved_frame()
{
    static const panel::Canvas canvas = [] {
        const panel::Canvas& whole = panel_frame();
        panel::Canvas half{whole.width / 2, whole.height / 2, {}};
        half.argb.resize(static_cast<size_t>(half.width) * static_cast<size_t>(half.height));
        for (int y = 0; y < half.height; ++y)
            for (int x = 0; x < half.width; ++x) {
                uint32_t out = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    uint32_t sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx)
                            sum += (whole.argb[static_cast<size_t>(2 * y + dy) * static_cast<size_t>(whole.width) +
                                               static_cast<size_t>(2 * x + dx)] >> shift) & 0xFF;
                    out |= ((sum + 2) / 4) << shift;
                }
                half.argb[static_cast<size_t>(y) * static_cast<size_t>(half.width) + static_cast<size_t>(x)] = out;
            }
        return half;
    }();
    return canvas;
}

// The frame (or, with H 1, the halved frame) as the host writes it at
// level L, rows filtered by F (0 none, 1 sub, 2 up), deflate looking for
// M (0 zlib's usual matches, 1 its filtered-data search, 2 runs only,
// 3 none: Huffman codes alone), each strip primed with P KiB of the rows
// before it, deflated by D (0 zlib, 1 ISA-L).
void BM_PanelPngWay(benchmark::State& state)
{
    const panel::Canvas& canvas = state.range(3) != 0 ? halved_frame() : panel_frame();
    const panel::PngWay way{static_cast<panel::PngDeflater>(state.range(5)), static_cast<int>(state.range(0)),
                            static_cast<panel::PngRowFilter>(state.range(1)), static_cast<panel::PngMatches>(state.range(2)),
                            static_cast<int>(state.range(4))};
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = panel::encode_png(canvas, way);
        if (png.empty()) {
            state.SkipWithError("the way was refused");
            break;
        }
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PanelPngWay)
    ->ArgsProduct({{1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1}, {8}, {0}})
    ->ArgsProduct({{1}, {0}, {0}, {0, 1}, {0, 2, 4, 16, 32}, {0}})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}, {0}, {0, 1}, {8}, {1}})
    ->ArgsProduct({{1}, {0}, {0}, {0, 1}, {0, 32}, {1}})
    ->Unit(benchmark::kMillisecond);

void append_png(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void flush_nothing(png_structp) {}

// The opaque frame as RGB through libpng; "" when libpng fails.
std::string libpng_bytes(const panel::Canvas& canvas, int level, int filter)
{
    std::string out;
    std::vector<unsigned char> row(static_cast<size_t>(canvas.width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return "";
    }
    png_set_write_fn(png, &out, append_png, flush_nothing);
    png_set_compression_level(png, level);
    png_set_filter(png, 0, filter);
    png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.width), static_cast<png_uint_32>(canvas.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y) {
        const uint32_t* in = canvas.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(canvas.width);
        for (int x = 0; x < canvas.width; ++x) {
            row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>(in[x] >> 16);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>(in[x] >> 8);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(in[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

void BM_LibpngPanelPng(benchmark::State& state)
{
    static const int kFilters[] = {PNG_FILTER_NONE,  PNG_FILTER_SUB,   PNG_FILTER_UP,
                                   PNG_FILTER_AVG,   PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    const panel::Canvas& canvas = panel_frame();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = libpng_bytes(canvas, static_cast<int>(state.range(0)),
                                             kFilters[static_cast<size_t>(state.range(1))]);
        if (png.empty()) {
            state.SkipWithError("libpng could not write the frame");
            break;
        }
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibpngPanelPng)->ArgsProduct({{1, 3, 6, 9}, {0, 1, 2, 3, 4, 5}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
