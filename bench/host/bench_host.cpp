// One update cycle of placed gauges through the host.
//
// Counters:
//   elements         elements in the placed gauge's tree
//   per_element      time per element of one cycle
//   allocs_per_cycle heap allocations per cycle after the first; must be 0
//                    (a non-zero count fails the benchmark)
#include "bench/common/heap_count.h"
#include "host/core/host.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void run_gauge(benchmark::State& state, const char* folder, const char* module, const char* gauge,
               int32_t token, double low, double high)
{
    panel::Host host;
    host.modules_dir = folder;
    const std::string refused = panel::place_gauge(host, module, gauge, gauge);
    if (!refused.empty()) {
        state.SkipWithError(refused.c_str());
        return;
    }
    panel::set_var(host, token, low);
    panel::run_cycles(host, 1);   // the first cycle may set things up

    const double elements = static_cast<double>(panel::find_gauge(host, gauge)->elements.size());
    const uint64_t before = bench::heap_counts().news;
    double value = low;
    for (auto _ : state) {
        value = value >= high ? low : value + 1.0;
        panel::set_var(host, token, value);   // the variable exists: no allocation
        panel::run_cycles(host, 1);
    }
    const uint64_t allocations = bench::heap_counts().news - before;
    const double per_cycle = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["elements"] = elements;
    state.counters["per_element"] =
        benchmark::Counter(elements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cycle"] = per_cycle;
    if (allocations != 0) state.SkipWithError("the update cycle allocates");
}

void BM_TemperatureCycle(benchmark::State& state)
{
    run_gauge(state, PANEL_MODULES_DIR, "corvan_temp1", "corvan_temp1", 144, 0.0, 3850.0);
}
BENCHMARK(BM_TemperatureCycle);

// A routine gauge with every element kind: the per-element cost across kinds.
void BM_RoutineFixtureCycle(benchmark::State& state)
{
    run_gauge(state, FIXTURE_MODULES_DIR, "fx_elements", "routine", 302, 0.0, 100.0);
}
BENCHMARK(BM_RoutineFixtureCycle);

}  // namespace

BENCHMARK_MAIN();
