// Bit timing from divider, prescaler and oversampling; frame time on the transmit side; registers the block
// locks while enabled.
#include <gtest/gtest.h>

#include "tests/platform/stm32u5/usart/usart_bench.h"

namespace {

using namespace vstm32;
using namespace vstm32::testing;

// The bit time is the divider times the prescaler times the kernel clock period, which is 6250 ps
// at 160 MHz, so prescaler index 3 with a divider of 100 gives 6 * 100 * 6250 ps. With
// oversampling by 8 the low nibble of BRR is doubled first and the period halved: 0x1A3 becomes
// 0x1A6, times 3125 ps. LPUART divides by 256 as well: 355556 * 6250 / 256 = 8,680,566 ps, without
// the fraction.
TEST(UsartTiming, BitTimeFollowsDividerPrescalerAndOversampling) {
    struct Case {
        const char* what;
        UsartId id;
        uint32_t brr;
        uint32_t presc;
        bool over8;
        uint64_t kernel_hz;
        // Zero means that the divider is too small to give a clock at all.
        Picoseconds bit_time;
    } cases[] = {
        {"115200 by 16", UsartId::Usart2, 1389, 0, false, 160'000'000, 1389 * 6250},
        {"prescaler index 3 divides by 6", UsartId::Usart2, 100, 3, false, 160'000'000, 6 * 100 * 6250},
        {"prescaler index 11 divides by 256", UsartId::Usart1, 16, 11, false, 160'000'000, 256 * 16 * 6250},
        {"2 Mbit/s by 8: BRR holds USARTDIV with its low nibble halved", UsartId::Usart6, 0xA0, 0, true,
         160'000'000, 500'000},
        {"by 8 with a fractional nibble", UsartId::Usart6, 0x1A3, 0, true, 160'000'000, 0x1A6 * 3125},
        {"another kernel clock", UsartId::Usart3, 1000, 0, false, 16'000'000, 62'500'000},
        {"divider below 16 gives no clock", UsartId::Usart2, 15, 0, false, 160'000'000, 0},
        {"LPUART counts 256ths", UsartId::Lpuart1, 355556, 0, false, 160'000'000, 8'680'566},
        {"LPUART below 0x300 gives no clock", UsartId::Lpuart1, 0x2FF, 0, false, 160'000'000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsartBench bench(115200, c.id);
        bench.usart.set_kernel_clock_hz(c.kernel_hz);
        // UE is not set in this test, so these registers still accept writes; once the block is
        // enabled, BRR is locked.
        bench.write(Usart::Brr, c.brr);
        bench.write(Usart::Presc, c.presc);
        bench.write(Usart::Cr1, c.over8 ? bit(Usart::Cr1Over8) : 0);
        EXPECT_EQ(bench.usart.bit_time(), c.bit_time);
    }
}

TEST(UsartTiming, EachWordTakesItsFrameTimeOnTheWire) {
    struct Case {
        const char* what;
        uint32_t cr1;
        uint32_t cr2;
        // Half bits keep 1.5 stop bits a whole number: 1 start + 8 data + 1.5 stop = 10.5 bits =
        // 21.
        unsigned bit_times_x2; // whole frame, in half bits
    } cases[] = {
        {"8N1: ten bits", 0, 0, 20},
        {"8 data bits and parity (9-bit word), 1 stop", bit(Usart::Cr1M0) | bit(Usart::Cr1Pce), 0, 22},
        {"7-bit word, 2 stop bits", bit(Usart::Cr1M1), 2u << Usart::Cr2Stop, 20},
        {"8-bit word, 1.5 stop bits", 0, 3u << Usart::Cr2Stop, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsartBench bench(115200);
        bench.start(kBrr115200, c.cr1 | bit(Usart::Cr1Fifoen), c.cr2);
        Picoseconds bit_time = bench.usart.bit_time();
        Picoseconds started = bench.machine.clock().now();
        bench.write(Usart::Tdr, 'A');
        EXPECT_FALSE(bench.read(Usart::Isr) & bit(Usart::IsrTc));
        // Multiplying before halving keeps the odd half bit of the 21-unit frame.
        Picoseconds frame = c.bit_times_x2 * bit_time / 2;
        // Both targets count from the noted start and not from the current time, so time spent on
        // register accesses cannot shift them. One picosecond short of the frame, TC must still be
        // clear.
        bench.machine.clock().advance_to(started + frame - 1);
        EXPECT_FALSE(bench.usart.read(Usart::Isr, 4) & bit(Usart::IsrTc)) << "complete before its time";
        bench.machine.clock().advance_to(started + frame);
        EXPECT_TRUE(bench.usart.read(Usart::Isr, 4) & bit(Usart::IsrTc));
        EXPECT_EQ(bench.usart.transmitted(), std::vector<uint16_t>{'A'});
    }
}

TEST(UsartTiming, FullTransmitFifoHoldsEightBehindTheShifter) {
    UsartBench bench(115200);
    bench.start(kBrr115200);
    // The first word moves on to the shifter and the next eight fill the FIFO, so TXE is set
    // before each of the nine writes and clear after the last.
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(bench.read(Usart::Isr) & bit(Usart::IsrTxe)) << "word " << i;
        bench.write(Usart::Tdr, '0' + i);
    }
    EXPECT_FALSE(bench.read(Usart::Isr) & bit(Usart::IsrTxe));
    EXPECT_FALSE(bench.read(Usart::Isr) & bit(Usart::IsrTxfe));
    // Nine frames of ten bits. The first frame began before this wait, so the last one is over
    // when it returns.
    bench.wait(9 * 10 * bench.usart.bit_time());
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrTc));
    EXPECT_TRUE(isr & bit(Usart::IsrTxfe));
    EXPECT_EQ(bench.device_text(), "012345678");
}

TEST(UsartTiming, WritesToLockedBitsWhileEnabledAreIgnoredAndReported) {
    UsartBench bench(115200);
    bench.start(kBrr115200);
    bench.write(Usart::Brr, 347);
    // The value read back keeps UE set, so PCE is the only bit this write tries to change.
    bench.write(Usart::Cr1, bench.read(Usart::Cr1) | bit(Usart::Cr1Pce));
    bench.write(Usart::Cr2, 2u << Usart::Cr2Stop);
    EXPECT_EQ(bench.read(Usart::Brr), kBrr115200);
    EXPECT_FALSE(bench.read(Usart::Cr1) & bit(Usart::Cr1Pce));
    // CR2 was zero before the refused write, so zero shows that the stop bit setting did not get
    // in.
    EXPECT_EQ(bench.read(Usart::Cr2), 0u);
    ASSERT_FALSE(bench.reports.empty());
    EXPECT_NE(bench.reports[0].find("USART2"), std::string::npos);

    // Clearing UE lifts the lock, and the divider refused above is now taken.
    bench.write(Usart::Cr1, 0);
    bench.write(Usart::Brr, 347);
    EXPECT_EQ(bench.read(Usart::Brr), 347u);
}

TEST(UsartTiming, DisablingDropsTheFrameInProgressAndResetsFlags) {
    UsartBench bench(115200);
    bench.start(kBrr115200);
    bench.write(Usart::Tdr, 'X');
    bench.write(Usart::Tdr, 'Y');
    // Three bit times in, X is still in the shifter and Y waits in the FIFO.
    bench.wait(3 * bench.usart.bit_time());
    // Clears UE, TE and RE together and leaves only the FIFO mode on.
    bench.write(Usart::Cr1, bit(Usart::Cr1Fifoen));
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrTc));
    EXPECT_TRUE(isr & bit(Usart::IsrTxfe));
    EXPECT_FALSE(isr & (bit(Usart::IsrTeack) | bit(Usart::IsrReack)));
    bench.wait_ms(1);
    // The cut frame reaches the device as a broken word, the queued one never leaves.
    EXPECT_LE(bench.device_frames.size(), 1u);
    // The log includes a word once its frame has started, so X is listed although it was cut
    // short.
    EXPECT_EQ(bench.usart.transmitted(), std::vector<uint16_t>{'X'});
}

} // namespace
