// The front display's models on the host: what one frame costs (encoding the bit stream, its transfer
// through DMA, OCTOSPI and driver chain, the picture), and how fast virtual time passes while the rows scan
// in hardware (run without its events once it repeats, or beat by beat), beside the same wait with the row
// timer stopped.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/tim.h"
#include "tests/platform/devices/led_matrix/led_stream.h"
#include "tests/sim/front_matrix/front_matrix_rig.h"

namespace {

using namespace vstm32;
using namespace front_matrix_rig;

void BM_FrontFrame(benchmark::State& state) {
    Rig rig;
    auto frame = led_stream::test_frame();
    rig.run([&] {
        rig.start_up();
        for (auto _ : state) {
            frame[0] = static_cast<uint8_t>(frame[0] + 1);
            unsigned done = driver().loads_done;
            send_synchronised(led_stream::frame_stream(frame, led_stream::linear));
            while (driver().loads_done == done)
                wait(100 * kPicosPerMicro);
            benchmark::DoNotOptimize(rig.front->matrix().picture());
        }
    });
}
BENCHMARK(BM_FrontFrame)->Unit(benchmark::kMillisecond);

// One virtual second idle: with the scan running (state.range(0) = 1; 2: beat by beat) or the row timer
// stopped (0).
void BM_FrontIdleSecond(benchmark::State& state) {
    Rig rig;
    bool scanning = state.range(0) != 0;
    rig.front->steady_scan().set_enabled(state.range(0) != 2);
    double virtual_seconds = 0, wall_seconds = 0;
    rig.run(
        [&] {
            rig.start_up();
            if (!scanning)
                bus_write32(regs::tim::kTim5Base + regs::tim::kCr1, 0);
            for (auto _ : state) {
                auto start = std::chrono::steady_clock::now();
                wait(kPicosPerSecond);
                wall_seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                virtual_seconds += 1;
            }
        },
        Picoseconds{1000} * kPicosPerSecond);
    state.counters["virtual_per_wall"] = virtual_seconds / wall_seconds;
}
BENCHMARK(BM_FrontIdleSecond)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
