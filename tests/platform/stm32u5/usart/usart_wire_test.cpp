// Both ends of a wire at their own rates: matching rates carry the bytes, mismatched ones give framing
// errors and garbage, and automatic baud detection on a 0x55 frame finds the sender's rate.
#include <gtest/gtest.h>

#include "tests/platform/stm32u5/usart/usart_bench.h"

namespace {

using namespace vstm32;
using namespace vstm32::testing;

// Twenty-nine characters are more than the FIFO holds, so the tests must read or write while the
// line is running.
const std::string kText = "Hello, bootloader! 0123456789";

// Sampling drifts with the difference in rate. At 2% the middle of the stop bit, 9.5 bit times
// after the start edge, is off by about 0.19 bit and still inside the right bit. At the other
// rates the port samples the wrong bits, and somewhere in the text it finds a low level where a
// stop bit should be.
TEST(UsartWire, DeviceToUsartAtMatchedAndMismatchedRates) {
    struct Case {
        const char* what;
        uint32_t device_rate;
        bool intact;
    } cases[] = {
        {"same rate", 115200, true},
        {"2% fast still samples inside every bit", 117500, true},
        {"2% slow", 112900, true},
        {"half the rate", 57600, false},
        {"one and a half times the rate", 172800, false},
        {"double the rate", 230400, false},
        {"the old 9600", 9600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsartBench bench(c.device_rate);
        bench.start(kBrr115200);
        // The device streams the text back to back; the port reads as it goes.
        bench.device.send(kText);
        std::vector<uint16_t> received;
        bool framing_error = false;
        // The counter moves only once the device has stopped sending, since the negated flag adds
        // 0 or 1. Ten more rounds of five bit times then let the last frame arrive and be read.
        for (int tail = 0; tail < 10; tail += !bench.device.sending()) {
            // Five bit times are half a frame, so the receive FIFO is emptied long before it can
            // fill.
            bench.wait(5 * bench.usart.bit_time());
            // The flag is collected with |= because the next line clears it; a plain assignment
            // would keep only the last round's result.
            framing_error |= (bench.read(Usart::Isr) & bit(Usart::IsrFe)) != 0;
            bench.write(Usart::Icr, bit(Usart::IcrFecf) | bit(Usart::IcrNecf));
            for (uint16_t word : bench.drain())
                received.push_back(word);
        }
        if (c.intact) {
            EXPECT_EQ(text_of(received), kText);
            EXPECT_FALSE(framing_error);
        } else {
            EXPECT_NE(text_of(received), kText);
            EXPECT_TRUE(framing_error);
        }
    }
}

TEST(UsartWire, UsartToDeviceAtAWrongRateIsGarbageWithFramingErrors) {
    UsartBench bench(115200);
    bench.start(kBrr115200 / 4); // the port believes in 460800
    for (char ch : kText) {
        // Waiting for TXE before each write keeps characters from being lost to a full FIFO, so
        // the garbage can only come from the rates.
        while (!(bench.read(Usart::Isr) & bit(Usart::IsrTxe)))
            bench.wait(bench.usart.bit_time());
        bench.write(Usart::Tdr, static_cast<uint8_t>(ch));
    }
    // The text is 290 bits, about 0.63 ms at 460800, so 5 ms leaves ample time for it to pass and
    // for the device to finish decoding.
    bench.wait_ms(5);
    EXPECT_NE(bench.device_text(), kText);
    EXPECT_GT(bench.device.framing_errors(), 0u);
}

// Two port models are joined directly, without the bench's device, so both the sending and the
// receiving side are the USART's own. Each round builds a new machine, which keeps flags and FIFO
// contents of the matched round out of the mismatched one.
TEST(UsartWire, UsartPairTalksAtOneRateAndNotAtTwo) {
    for (bool matched : {true, false}) {
        SCOPED_TRACE(matched ? "matched" : "mismatched");
        Machine machine;
        Usart usart1(machine, usart_instance(UsartId::Usart1));
        Usart usart3(machine, usart_instance(UsartId::Usart3));
        machine.bus().attach(usart1, usart1.instance().base, Usart::kSize);
        machine.bus().attach(usart3, usart3.instance().base, Usart::kSize);
        SerialWire wire(usart1, usart3);
        for (Usart* port : {&usart1, &usart3}) {
            uint32_t base = port->instance().base;
            // Two thirds of the divider makes the receiver run at one and a half times the
            // sender's rate. BRR has to be written before UE is set below, because it is locked
            // afterwards.
            bus_write32(base + Usart::Brr, port == &usart3 && !matched ? kBrr115200 * 2 / 3 : kBrr115200);
            uint32_t cr1 = bit(Usart::Cr1Fifoen) | bit(Usart::Cr1Te) | bit(Usart::Cr1Re);
            bus_write32(base + Usart::Cr1, cr1);
            bus_write32(base + Usart::Cr1, cr1 | bit(Usart::Cr1Ue));
        }
        // Four words fit in the shifter and the FIFO, so no TXE polling is needed here.
        for (char ch : std::string("PING"))
            bus_write32(usart1.instance().base + Usart::Tdr, static_cast<uint8_t>(ch));
        // Four ten-bit frames take about 0.35 ms at 115200, well within these 2 ms.
        machine.clock().advance_to(machine.clock().now() + 2 * kPicosPerMilli);
        std::string got;
        while (bus_read32(usart3.instance().base + Usart::Isr) & bit(Usart::IsrRxne))
            got.push_back(static_cast<char>(bus_read32(usart3.instance().base + Usart::Rdr)));
        // FE is read after the data has been drained, so the check relies on the flag outlasting
        // the reads of RDR.
        bool framing_error = bus_read32(usart3.instance().base + Usart::Isr) & bit(Usart::IsrFe);
        if (matched) {
            EXPECT_EQ(got, "PING");
            EXPECT_FALSE(framing_error);
        } else {
            EXPECT_NE(got, "PING");
            EXPECT_TRUE(framing_error);
        }
    }
}

// The two ends agree on the rate and the word length and differ only in parity. The letter 'a' is
// 0x61 with three one bits, so odd parity sends a 0 where the even receiver expects a 1. PE alone
// must be set, since the stop bit and the samples are good.
TEST(UsartWire, ParityMismatchSetsParityErrorAndNoiseIsNotSeenOnACleanLine) {
    UsartBench bench(115200);
    bench.device.set_format({9, Parity::Odd, 2});
    bench.start(kBrr115200, bit(Usart::Cr1Fifoen) | bit(Usart::Cr1M0) | bit(Usart::Cr1Pce)); // even
    bench.device.send(std::string("a"));
    bench.wait_ms(1);
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrPe));
    EXPECT_FALSE(isr & (bit(Usart::IsrFe) | bit(Usart::IsrNe)));
    // With parity on, RDR holds the received parity bit in the top bit of the word.
    EXPECT_EQ(bench.read(Usart::Rdr) & 0xFFu, static_cast<uint32_t>('a'));
}

// Automatic detection, 0x55-frame mode, as a port does it after asking the other end for a new speed.
struct AutoBaud : ::testing::Test {
    UsartBench bench{460800};
    // The port starts at a quarter of the device's rate, so a BRR still holding the starting
    // divider shows that detection did not change it.
    void arm() {
        bench.start(kBrr115200, bit(Usart::Cr1Fifoen), (1u << Usart::Cr2Abren) | (3u << Usart::Cr2Abrmod));
    }
};

// 'U' is 0x55, which alternates on the wire from the start bit to the stop bit and so gives
// regular edges to measure. The measured frame is not lost: it is received as the first character,
// ahead of "OK".
TEST_F(AutoBaud, FindsTheSenderRateFromA0x55FrameAndReceivesAtIt) {
    arm();
    bench.device.send(std::string("UOK"));
    bench.wait_ms(1);
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrAbrf));
    EXPECT_FALSE(isr & bit(Usart::IsrAbre));
    EXPECT_EQ(bench.read(Usart::Brr), 347u); // 160 MHz / 460800
    // The whole-number divider 347 gives about 461095 baud, hence a tolerance instead of an exact
    // match.
    EXPECT_NEAR(bench.usart.rate(), 460800, 460800 / 100);
    EXPECT_EQ(text_of(bench.drain()), "UOK");

    // The port now talks at the detected rate in both directions.
    bench.write(Usart::Tdr, '!');
    bench.wait_ms(1);
    EXPECT_EQ(bench.device_text(), "!");
    EXPECT_EQ(bench.device.framing_errors(), 0u);
}

// A frame of 'A' (0x41) has three falling edges, one of 'U' has five, so counting edges runs on
// into the next frame. ABRF is set on failure too; only ABRE tells the two outcomes apart, and BRR
// keeps its old value.
TEST_F(AutoBaud, AnotherFirstFrameIsADetectionErrorAndARequestStartsOver) {
    arm();
    bench.device.send(std::string("AAAA")); // the measuring edge falls in the second frame
    bench.wait_ms(1);
    uint32_t isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrAbrf));
    EXPECT_TRUE(isr & bit(Usart::IsrAbre));
    EXPECT_EQ(bench.read(Usart::Brr), kBrr115200);
    // Empties the FIFO of what the failed attempt received before the second one starts.
    bench.drain();

    // The request clears both flags and arms detection again without disabling the block.
    bench.write(Usart::Rqr, bit(Usart::RqrAbrrq));
    EXPECT_FALSE(bench.read(Usart::Isr) & (bit(Usart::IsrAbrf) | bit(Usart::IsrAbre)));
    bench.device.send(std::string("U"));
    bench.wait_ms(1);
    isr = bench.read(Usart::Isr);
    EXPECT_TRUE(isr & bit(Usart::IsrAbrf));
    EXPECT_FALSE(isr & bit(Usart::IsrAbre));
    EXPECT_EQ(bench.read(Usart::Brr), 347u);
}

TEST_F(AutoBaud, ArmedWhileRunningWithoutDisturbingTheTransmitter) {
    bench.start(kBrr115200);
    bench.write(Usart::Tdr, 'U');
    // The mode is taken while detection is off, then detection goes on; the block stays enabled.
    bench.write(Usart::Cr2, 3u << Usart::Cr2Abrmod);
    bench.write(Usart::Cr2, (3u << Usart::Cr2Abrmod) | (1u << Usart::Cr2Abren));
    // With detection on, the mode field is locked, so this attempt to select mode 1 must leave 3
    // in place.
    bench.write(Usart::Cr2, (1u << Usart::Cr2Abrmod) | (1u << Usart::Cr2Abren));
    EXPECT_EQ(bench.read(Usart::Cr2) >> Usart::Cr2Abrmod & 3u, 3u) << "mode changed while detecting";
    // Lets the port's own 'U' leave at 115200 before the device's frame makes detection change
    // BRR.
    bench.wait_ms(1);
    bench.device.send(std::string("U"));
    bench.wait_ms(1);
    EXPECT_EQ(bench.usart.transmitted(), std::vector<uint16_t>{'U'});
    EXPECT_TRUE(bench.read(Usart::Isr) & bit(Usart::IsrAbrf));
    EXPECT_EQ(bench.read(Usart::Brr), 347u);
}

// Detection has no timeout: an idle line sets neither flag, even after 20 ms.
TEST_F(AutoBaud, NothingHappensWithoutAFrame) {
    arm();
    bench.wait_ms(20);
    EXPECT_FALSE(bench.read(Usart::Isr) & (bit(Usart::IsrAbrf) | bit(Usart::IsrAbre)));
    EXPECT_EQ(bench.read(Usart::Brr), kBrr115200);
}

// Here the roles are swapped: the port sends at eight times the device's starting rate and the
// device adapts. An empty result covers both a callback that never ran and one that reported no
// rate. The measured 'U' is decoded as text as well, followed by 'k' at the new rate.
TEST(DeviceAutoBaud, ADeviceTakesTheRateOfTheNextFrame) {
    UsartBench bench(115200);
    bench.start(kBrr115200 / 8); // 921600
    std::optional<uint32_t> detected;
    bench.device.detect_rate(AutoBaudMode::Frame0x55, [&](std::optional<uint32_t> rate) { detected = rate; });
    bench.write(Usart::Tdr, 'U');
    bench.write(Usart::Tdr, 'k');
    bench.wait_ms(1);
    ASSERT_TRUE(detected.has_value());
    EXPECT_NEAR(*detected, 921600, 921600 / 100);
    EXPECT_EQ(bench.device_text(), "Uk");
}

} // namespace
