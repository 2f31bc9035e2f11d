// The co-processor link's models on the host: bytes written to USART2 as the firmware's upload writes them
// (TDR whenever the status register says the transmit FIFO has room) and taken by the co-processor's port at
// 921600 baud, with nothing else on the board. Reports host time per byte sent and the bus reads it took.
#include <benchmark/benchmark.h>

#include "tests/platform/stm32u5/usart/usart_bench.h"

namespace {

using namespace vstm32;
using vstm32::testing::bit;

constexpr uint32_t kRate = 921600;
constexpr uint32_t kBrr921600 = 174; // 160 MHz / 921600, rounded: 919,540 baud
constexpr size_t kBytes = 64 * 1024;

void BM_SerialUpload(benchmark::State& state) {
    double reads = 0;
    for (auto _ : state) {
        vstm32::testing::UsartBench bench(kRate);
        size_t received = 0;
        bench.device.on_frame = [&](const ReceivedFrame&) { received++; };
        bench.start(kBrr921600);
        for (size_t i = 0; i < kBytes; ++i) {
            while (!(bench.read(Usart::Isr) & bit(Usart::IsrTxe)))
                reads++;
            reads++;
            bench.write(Usart::Tdr, static_cast<uint8_t>(i * 7));
        }
        while (received < kBytes)
            bench.wait(kPicosPerMicro);
        if (bench.device.framing_errors() != 0)
            state.SkipWithError("the co-processor's port saw framing errors");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
    state.counters["reads_per_byte"] = reads / static_cast<double>(state.iterations() * kBytes);
}
BENCHMARK(BM_SerialUpload)->Unit(benchmark::kMillisecond);

} // namespace
