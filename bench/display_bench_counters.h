#pragma once
// What the display benchmarks report: frames shown with their virtual time, and idle virtual seconds.

#include <benchmark/benchmark.h>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/virtual_clock.h"

namespace display_bench {

// After a loop of one frame an iteration, taking virtual_time in all.
inline void report_frames(benchmark::State& state, vstm32::Picoseconds virtual_time) {
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items: frames shown");
    state.counters["virtual_ms_per_frame"] =
        double(virtual_time) / double(vstm32::kPicosPerMilli) / double(state.iterations());
}

// One iteration is one virtual second of every task asleep; virtual_seconds is virtual seconds per wall
// second. On a kernel task.
inline void idle_seconds(benchmark::State& state) {
    for (auto _ : state)
        mavo_delay_ms(1000);
}

inline void report_idle_seconds(benchmark::State& state, const char* label) {
    state.SetLabel(label);
    state.counters["virtual_seconds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace display_bench
