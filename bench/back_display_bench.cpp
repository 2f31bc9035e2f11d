// Host cost of the back display on the virtual board: one frame from back_display_draw until the panel model
// shows it (conversion, the SPI transfer through the models, the picture), and how fast virtual time passes
// on an idle board with the panel unpowered, with it scanning (the model's own cost), and with the service
// taking its frame-sync interrupts too.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench/display_bench_counters.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/oled/ssd1320.h"
#include "targets/board/init/init.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/back_display_start.h"

namespace {

constexpr unsigned kWidth = 160, kHeight = 80;

enum class Panel { Unpowered, Scanning, ScanningWithService };

// The board layer with the panel as asked; body gets the back display service, or null when it does not run.
void run_with_back_display(benchmark::State& state, Panel panel,
                           const std::function<void(vtest::VirtualBoard&, BackDisplaySrv*)>& body) {
    vtest::VirtualBoard board;
    vtest::skip_first_boot(board);
    board.back_panel().set_logic_supply(panel != Panel::Unpowered);
    std::string log;
    auto result = board.run_kernel_test([&] {
        BackDisplaySrv* srv = nullptr;
        if (panel == Panel::ScanningWithService) {
            srv = vtest::start_back_display(log);
        } else {
            thread_test::start_runtime(log);
            mavo_hal_init_early();
            mavo_hal_init();
        }
        body(board, srv);
    });
    if (result.end != vstm32::RunEnd::Finished)
        state.SkipWithError(result.detail.c_str());
}

// Two frames in turn, so every frame changes the picture; an iteration ends when the panel shows it.
void BM_BackDisplayFrame(benchmark::State& state) {
    std::vector<uint8_t> frames[2] = {std::vector<uint8_t>(kWidth * kHeight),
                                      std::vector<uint8_t>(kWidth * kHeight)};
    for (size_t i = 0; i < frames[0].size(); ++i) {
        frames[0][i] = static_cast<uint8_t>(i);
        frames[1][i] = static_cast<uint8_t>(255 - i);
    }
    vstm32::Picoseconds virtual_time = 0;
    run_with_back_display(state, Panel::ScanningWithService,
                          [&](vtest::VirtualBoard& board, BackDisplaySrv* srv) {
                              vstm32::Picoseconds start = board.now();
                              unsigned n = 0;
                              for (auto _ : state) {
                                  const std::vector<uint8_t>& frame = frames[n++ % 2];
                                  back_display_draw(srv, frame.data());
                                  while (board.back_panel().shown().grey_at(1, 0) != frame[1] >> 4)
                                      mavo_delay_ms(1);
                              }
                              virtual_time = board.now() - start;
                          });
    display_bench::report_frames(state, virtual_time);
}
BENCHMARK(BM_BackDisplayFrame)->UseRealTime();

void BM_IdleBoardBackPanel(benchmark::State& state) {
    static const char* const kLabels[] = {"panel unpowered", "panel scanning",
                                          "panel scanning, service running"};
    auto panel = static_cast<Panel>(state.range(0));
    run_with_back_display(state, panel,
                          [&](vtest::VirtualBoard&, BackDisplaySrv*) { display_bench::idle_seconds(state); });
    display_bench::report_idle_seconds(state, kLabels[state.range(0)]);
}
BENCHMARK(BM_IdleBoardBackPanel)->DenseRange(0, 2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
