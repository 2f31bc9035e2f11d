// Receive FIFO depth and overrun, flushes, and the interrupt line with the handler it wakes.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/cortex.h"
#include "tests/platform/stm32u5/usart/usart_bench.h"

namespace {

using namespace vstm32;
using namespace vstm32::testing;

// Checks how the receiver stores, drops and signals words. Every case builds a fresh bench, lets
// the device send, waits until the frames must be over, and then compares status flags, the
// interrupt line and the drained words. Status is read before draining, because draining removes
// the condition being tested. The last test goes further and runs code on the simulated core,
// where a real handler empties the receiver.
TEST(UsartFifo, WordsBeyondTheFifoAreLostWithOverrun) {
    struct Case {
        const char* what;
        bool fifo;
        std::string kept;
        unsigned overruns;
    } cases[] = {
        {"FIFO mode keeps eight", true, "ABCDEFGH", 2},
        {"single RDR keeps one", false, "A", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsartBench bench(115200);
        bench.start(kBrr115200, c.fifo ? bit(Usart::Cr1Fifoen) : 0);
        bench.device.send(std::string("ABCDEFGHIJ"));
        bench.wait_ms(2);
        uint32_t isr = bench.read(Usart::Isr);
        EXPECT_TRUE(isr & bit(Usart::IsrOre));
        EXPECT_EQ((isr & bit(Usart::IsrRxff)) != 0, c.fifo);
        EXPECT_EQ(bench.usart.overruns(), c.overruns);
        EXPECT_EQ(text_of(bench.drain()), c.kept);
        bench.write(Usart::Icr, bit(Usart::IcrOrecf));
        EXPECT_FALSE(bench.read(Usart::Isr) & bit(Usart::IsrOre));
    }
}

TEST(UsartFifo, FlushRequestsEmptyBothDirections) {
    UsartBench bench(115200);
    bench.start(kBrr115200);
    bench.device.send(std::string("xyz"));
    bench.wait_ms(1);
    // No time passes during these writes, so the first character moves into the shifter and the
    // other five wait in the FIFO when the flush comes.
    for (char ch : std::string("123456"))
        bench.write(Usart::Tdr, static_cast<uint8_t>(ch));
    bench.write(Usart::Rqr, bit(Usart::RqrRxfrq) | bit(Usart::RqrTxfrq));
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_FALSE(isr & bit(Usart::IsrRxne));
    EXPECT_TRUE(isr & bit(Usart::IsrTxfe));
    // Six frames would take about 0.52 ms, so any character that survived the flush would have
    // arrived by now.
    bench.wait_ms(1);
    EXPECT_EQ(bench.device_text(), "1"); // only the word already in the shifter
}

TEST(UsartIrq, LineFollowsEnabledFlags) {
    struct Case {
        const char* what;
        uint32_t cr1_enables;
        uint32_t cr3;
        uint32_t device_rate; // a wrong rate gives framing errors
        bool high_after_byte;
        uint32_t clear_icr; // what the test then clears, besides reading RDR
    } cases[] = {
        {"receive interrupt while a word waits", bit(Usart::Cr1Rxneie), 0, 115200, true, 0},
        {"nothing enabled", 0, 0, 115200, false, 0},
        {"error interrupt on a framing error", 0, bit(Usart::Cr3Eie), 38400, true, bit(Usart::IcrFecf)},
        {"error interrupt off: framing errors stay quiet", 0, 0, 38400, false, bit(Usart::IcrFecf)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsartBench bench(c.device_rate);
        bench.write(Usart::Cr3, c.cr3);
        bench.start(kBrr115200, bit(Usart::Cr1Fifoen) | c.cr1_enables);
        EXPECT_FALSE(bench.usart.irq_line());
        // At 38400 each bit lasts three of the receiver's bits. The start bit and seven zero data
        // bits hold the line low for 24 receiver bits, so the expected stop bit, the tenth, reads
        // low and gives a framing error.
        bench.device.send(std::string("\x80", 1));
        bench.wait_ms(1);
        EXPECT_EQ(bench.usart.irq_line(), c.high_after_byte);
        EXPECT_EQ(bench.machine.nvic().line(62), c.high_after_byte);
        // Emptying the receiver removes the word-waiting cause; the ICR write then removes the
        // error cause. The line must be low once both are gone.
        bench.drain();
        bench.write(Usart::Icr, c.clear_icr | bit(Usart::IcrNecf));
        EXPECT_FALSE(bench.usart.irq_line());
    }
}

TEST(UsartIrq, TransmitCompleteInterrupt) {
    UsartBench bench(115200);
    bench.start(kBrr115200, bit(Usart::Cr1Fifoen) | bit(Usart::Cr1Tcie));
    EXPECT_TRUE(bench.usart.irq_line()); // TC is set out of reset
    // New data clears TC, so the line falls at once and rises again when the frame has left the
    // shifter.
    bench.write(Usart::Tdr, 'a');
    EXPECT_FALSE(bench.usart.irq_line());
    bench.wait_ms(1);
    EXPECT_TRUE(bench.usart.irq_line());
    bench.write(Usart::Icr, bit(Usart::IcrTccf));
    EXPECT_FALSE(bench.usart.irq_line());
}

TEST(UsartIrq, EveryBlockRaisesItsOwnDeviceLine) {
    for (const UsartInstance& instance : kUsartInstances) {
        SCOPED_TRACE(instance.name);
        UsartBench bench(115200, instance.id);
        // A low-power block divides 256 times the clock: 256 * 160 MHz / 115200 = 355555.6,
        // rounded to 355556.
        bench.start(instance.low_power ? 355556 : kBrr115200, bit(Usart::Cr1Fifoen) | bit(Usart::Cr1Rxneie));
        bench.device.send(std::string("?"));
        bench.wait_ms(1);
        EXPECT_TRUE(bench.machine.nvic().line(instance.irq));
        EXPECT_EQ(text_of(bench.drain()), "?");
    }
}

// Global because a vector table entry is a plain function pointer and cannot capture the test's
// variables.
std::string g_handled;
void usart2_handler() {
    constexpr uint32_t base = 0x40004400;
    // Reading until RXNE clears takes away the cause of the interrupt; a word left behind would
    // keep the line high and bring the handler straight back.
    while (bus_read32(base + Usart::Isr) & bit(Usart::IsrRxne))
        g_handled.push_back(static_cast<char>(bus_read32(base + Usart::Rdr)));
}

TEST(UsartIrq, HandlerRunsOncePerWordWhileTheCoreSleeps) {
    UsartBench bench(115200);
    g_handled.clear();
    // Sixteen system entries come before the device interrupts, so interrupt 62 sits at index 78,
    // the last one.
    static CortexHandler vectors[16 + 63] = {};
    vectors[16 + 62] = usart2_handler;
    unsigned wakeups = 0;
    auto result = bench.machine.run(
        [&] {
            cortex_set_vector_table(vectors, 16 + 63);
            bus_write8(0xE000E400 + 62, 0x60);
            // Each enable register covers 32 interrupts: 62 / 32 = 1 picks the second word, at
            // offset 4, and 62 % 32 = 30 picks the bit.
            bus_write32(0xE000E100 + 4 * (62 / 32), 1u << (62 % 32));
            bench.start(kBrr115200, bit(Usart::Cr1Fifoen) | bit(Usart::Cr1Rxneie));
            bench.device.send(std::string("wake"));
            while (g_handled.size() < 4) {
                // The words come a frame apart and each one wakes the core, so four words give
                // four wakeups. Words handled together would lower the count.
                cortex_wfi();
                ++wakeups;
            }
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::Finished);
    EXPECT_EQ(g_handled, "wake");
    EXPECT_EQ(wakeups, 4u);
    // Four frames of ten bits at 115200, the last one handled at its stop bit.
    EXPECT_NEAR(static_cast<double>(bench.machine.clock().now()), 3.95 * 10 * 1389 * 6250, 1389 * 6250);
}

} // namespace
