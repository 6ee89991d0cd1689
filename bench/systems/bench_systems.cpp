// The systems server's six update steps (fuel, electrical, repeat,
// autopilot, signal, timer) per cycle.
//
//   BM_UpdateSteps         the steps alone, on a SystemsBlock in this
//                          process, with a host services table of the
//                          benchmark's own (variables from an array)
//   BM_ServerCycleThroughHost
//                          one whole update cycle of the built hubserv.gau
//                          through the panel host (steps, element update,
//                          generate, draw)
//
// Counters: allocs_per_cycle (heap allocations, C and C++, after the first
// cycle; must be 0), trace_lines_per_cycle (lines written to any text file;
// must be 0), block_opens_per_cycle (named blocks opened; must be 0).  A
// non-zero count fails the benchmark.
#include "bench/common/heap_count.h"
#include "host/core/host.h"
#include "platform/platform.h"
#include "platform/shm.h"
#include "platform/text_file.h"
#include "systems/block.h"
#include "systems/hubserv_steps.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ------------------------------------------------ counting heap allocations
// Every allocation of the process, the modules' included, is counted by
// bench/common.

namespace {

// ----------------------------------------- counting file and block services

std::atomic<uint64_t> g_lines{0};
std::atomic<uint64_t> g_opens{0};

int counting_write_line(const char* name, const char* line, int truncate)
{
    g_lines.fetch_add(1, std::memory_order_relaxed);
    return platform_text_file_builtin.write_line(name, line, truncate);
}
const PlatformTextFile kCountingFiles = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, counting_write_line};

PlatformShmBlock* counting_create_or_open(const char* name, uint32_t bytes, int* existed)
{
    g_opens.fetch_add(1, std::memory_order_relaxed);
    return platform_shm_builtin.create_or_open(name, bytes, existed);
}
PlatformShmBlock* counting_open_existing(const char* name)
{
    g_opens.fetch_add(1, std::memory_order_relaxed);
    return platform_shm_builtin.open_existing(name);
}
void* shm_map(PlatformShmBlock* b, uint32_t bytes) { return platform_shm_builtin.map(b, bytes); }
void shm_unmap(void* view) { platform_shm_builtin.unmap(view); }
void shm_close(PlatformShmBlock* b) { platform_shm_builtin.close(b); }
const PlatformShm kCountingShm = {sizeof(PlatformShm), PLATFORM_SHM_VERSION, counting_create_or_open,
                                  counting_open_existing, shm_map, shm_unmap, shm_close};

struct Counts {
    uint64_t allocations, lines, opens;
    static Counts now() { return {bench::heap_counts().all(), g_lines.load(), g_opens.load()}; }
};

void report(benchmark::State& state, const Counts& before)
{
    const Counts after = Counts::now();
    const double n = static_cast<double>(state.iterations());
    state.counters["allocs_per_cycle"] = static_cast<double>(after.allocations - before.allocations) / n;
    state.counters["trace_lines_per_cycle"] = static_cast<double>(after.lines - before.lines) / n;
    state.counters["block_opens_per_cycle"] = static_cast<double>(after.opens - before.opens) / n;
    if (after.allocations != before.allocations) state.SkipWithError("the update steps allocate");
    else if (after.lines != before.lines) state.SkipWithError("the update steps write trace lines");
    else if (after.opens != before.opens) state.SkipWithError("the update steps open blocks");
}

// Inputs that keep every step busy without sending events once settled:
// both sources up, a timed flag running, tank quantities moving.
void set_inputs(double* vars, double t)
{
    vars[304] = 200.0 + t;
    vars[303] = 200.5 + t;
    vars[638] = 350.0;
    vars[364] = 1.0;
    vars[566] = 1.0;
    vars[760] = 27.8;
    vars[761] = 28.1;
    vars[762] = 27.9;
    vars[755] = 24.0;
    vars[103] = 1.0;
    vars[106] = 1.0;
    vars[60]  = 3.0;
}

// ------------------------------------------- the steps with a fake host

double g_vars[1024];
uint64_t g_events = 0;

void fake_lookup(ModuleVar* var)
{
    if (var->token > 0 && var->token < 1024) var->value = g_vars[var->token];
}
void fake_initialize(ModuleVar* var) { fake_lookup(var); }
int32_t fake_event(uint32_t, uint32_t)
{
    ++g_events;
    return 0;
}
const HostServices kFakeServices = {
    sizeof(HostServices), HOST_SERVICES_VERSION, fake_lookup, fake_initialize, fake_event,
};

void BM_UpdateSteps(benchmark::State& state)
{
    ImportTable.entries[0].reference = &kFakeServices;
    systems::SystemsBlock block{};
    systems::ServerState server;
    set_inputs(g_vars, 0);
    systems::install_capacity(server, &block);
    systems::install_signal(server, &block);   // no GPS blocks: nothing outside this process
    systems::set(block, systems::sb::timed_flag, int32_t{1});
    systems::run_update_steps(server, &block);
    systems::sample_source1(server, &block, 28.0);
    systems::run_update_steps(server, &block);

    const Counts before = Counts::now();
    const uint64_t events_before = g_events;
    double t = 0;
    for (auto _ : state) {
        t = t >= 50 ? 0 : t + 0.25;
        g_vars[304] = 200.0 + t;
        g_vars[303] = 200.5 + t;
        systems::run_update_steps(server, &block);
        benchmark::DoNotOptimize(block);
    }
    report(state, before);
    state.counters["events"] = static_cast<double>(g_events - events_before);
    ImportTable.entries[0].reference = nullptr;
}
BENCHMARK(BM_UpdateSteps);

// ------------------------------------------------ the module in the host

// The server's trace file goes into a scratch folder of the run's own.
struct ScratchDirectory {
    std::string path, previous;
    ScratchDirectory()
    {
        char pattern[] = "/tmp/bench-systems-XXXXXX";
        char here[4096];
        if (mkdtemp(pattern) == nullptr || getcwd(here, sizeof here) == nullptr) return;
        path = pattern;
        previous = here;
        if (chdir(pattern) != 0) path.clear();
    }
    ~ScratchDirectory()
    {
        if (path.empty()) return;
        std::remove((path + "/KeloV60.Trc").c_str());
        if (chdir(previous.c_str()) == 0) rmdir(path.c_str());
    }
};

void BM_ServerCycleThroughHost(benchmark::State& state)
{
    ScratchDirectory scratch;
    setenv("PANEL_SHM_PREFIX", ("bench-" + std::to_string(getpid()) + "-").c_str(), 1);
    panel_platform_overrides.text_file = &kCountingFiles;
    panel_platform_overrides.shm = &kCountingShm;
    {
        panel::Host host;
        host.modules_dir = PANEL_MODULES_DIR;
        const std::string refused = panel::place_gauge(host, "hubserv", "Aircraft Subsystems: TR-77", "hub");
        if (!refused.empty()) {
            state.SkipWithError(refused.c_str());
            return;
        }
        double inputs[1024] = {};
        set_inputs(inputs, 0);
        for (int32_t token : {304, 303, 638, 364, 566, 760, 761, 762, 755, 103, 106, 60, 759})
            panel::set_var(host, token, token == 759 ? 28.0 : inputs[token]);
        panel::run_cycles(host, 3);   // first updates, the draw-count line, events of the first update

        const Counts before = Counts::now();
        const size_t events_before = host.events.size();
        double t = 0;
        for (auto _ : state) {
            t = t >= 50 ? 0 : t + 0.25;
            panel::set_var(host, 304, 200.0 + t);   // the variables exist: no allocation
            panel::set_var(host, 303, 200.5 + t);
            panel::run_cycles(host, 1);
        }
        report(state, before);
        state.counters["events"] = static_cast<double>(host.events.size() - events_before);
    }
    panel_platform_overrides.text_file = nullptr;
    panel_platform_overrides.shm = nullptr;
}
BENCHMARK(BM_ServerCycleThroughHost);

}  // namespace

BENCHMARK_MAIN();
