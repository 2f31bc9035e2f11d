// Host cost of the front display on the virtual board: one frame from front_display_draw until the LED
// matrix model shows it (encoding, the synchronised transfer through the models, the picture), and how fast
// virtual time passes on an idle board without display services, with the front display scanning, and with
// both displays running.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

#include "applications/services/back_display/back_display.h"
#include "applications/services/front_display/front_display.h"
#include "lib/runtime/record/record.h"
#include "bench/display_bench_counters.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/oled/ssd1320.h"
#include "sim/front_matrix/front_matrix.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/back_display_start.h"
#include "tests/support/power_standin.h"
#include "tests/support/service_start.h"

namespace {

constexpr unsigned kFrameBytes = 72 * 16 * 3;

enum class Displays { None, Front, FrontAndBack };

void run_with_displays(benchmark::State& state, Displays displays,
                       const std::function<void(vtest::VirtualBoard&, FrontDisplaySrv*)>& body) {
    vtest::VirtualBoard board;
    vtest::skip_first_boot(board);
    board.back_panel().set_logic_supply(displays == Displays::FrontAndBack);
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_record_init();
        mavo_hal_init_early();
        mavo_hal_init();
        vtest::power_standin_publish();
        FrontDisplaySrv* srv = nullptr;
        if (displays == Displays::FrontAndBack)
            vtest::start_service("BackDisplaySrv");
        if (displays != Displays::None) {
            vtest::start_service("FrontDisplaySrv");
            srv = static_cast<FrontDisplaySrv*>(mavo_record_open(RECORD_FRONT_DISPLAY));
        }
        body(board, srv);
    });
    if (result.end != vstm32::RunEnd::Finished)
        state.SkipWithError(result.detail.c_str());
}

// Two frames in turn, so every frame changes the picture; an iteration ends when the matrix shows it.
void BM_FrontDisplayFrame(benchmark::State& state) {
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(kFrameBytes), std::vector<uint8_t>(kFrameBytes)};
    for (size_t i = 0; i < kFrameBytes; ++i) {
        frames[0][i] = static_cast<uint8_t>(i);
        frames[1][i] = static_cast<uint8_t>(255 - i);
    }
    vstm32::Picoseconds virtual_time = 0;
    run_with_displays(state, Displays::Front, [&](vtest::VirtualBoard& board, FrontDisplaySrv* srv) {
        vstm32::Picoseconds start = board.now();
        unsigned n = 0;
        for (auto _ : state) {
            const std::vector<uint8_t>& frame = frames[n++ % 2];
            front_display_draw(srv, frame.data());
            // Pixel (0, 0): its blue byte is frame[0], 0 in one frame and 255 in the other.
            uint16_t wanted = frame[0] ? 65535 : 0;
            while (board.front_matrix().matrix().picture().at(0, 0).blue != wanted)
                mavo_delay_ms(1);
        }
        virtual_time = board.now() - start;
    });
    display_bench::report_frames(state, virtual_time);
}
BENCHMARK(BM_FrontDisplayFrame)->UseRealTime();

void BM_IdleBoardDisplays(benchmark::State& state) {
    static const char* const kLabels[] = {"no display service", "front display scanning",
                                          "front and back displays running"};
    run_with_displays(state, static_cast<Displays>(state.range(0)),
                      [&](vtest::VirtualBoard&, FrontDisplaySrv*) { display_bench::idle_seconds(state); });
    display_bench::report_idle_seconds(state, kLabels[state.range(0)]);
}
BENCHMARK(BM_IdleBoardDisplays)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
