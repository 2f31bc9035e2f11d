// OCTOSPI1 in data-only indirect writes: bytes leave in order at the prescaled clock, a whole frame fed by
// the DMA takes the port's time, nothing leaves while the I/O manager does not route the port, and phases the
// model does not carry are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/octospi/octospi.h"
#include "platform/stm32u5/octospi/octospi_io_manager.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/octospi.h"

namespace {

using namespace vstm32;
namespace ospi = regs::octospi;
namespace ospim = regs::octospim;

constexpr uint32_t kFrame = Machine::kSramBase + 0x10000;
constexpr unsigned kFrameBytes = 13824;
constexpr unsigned kChannel = 11;

class OctospiTest : public ::testing::Test {
  protected:
    OctospiTest() {
        machine.bus().attach(io_manager, OctospiIoManager::kBase, OctospiIoManager::kSize);
        machine.bus().attach(port, Octospi::kBase, Octospi::kSize);
        machine.bus().attach(dma, Gpdma::kBase, Gpdma::kSize);
        port.connect_dma(dma);
        // Data may arrive in several pieces. Appending them keeps the order on the wire, and
        // last_data ends up as the time of the final piece.
        port.on_data = [this](std::span<const uint8_t> bytes, unsigned lines) {
            received.insert(received.end(), bytes.begin(), bytes.end());
            last_lines = lines;
            last_data = machine.clock().now();
        };
        port.on_idle = [this] { ++idles; };
        port.on_refused = [this](const std::string& text) { refused.push_back(text); };
    }
    void run(std::function<void()> body) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
    }
    // As the front display sets the port up: two data lines, kernel clock / (prescaler + 1), DMA requests.
    static void set_up(uint32_t prescaler, uint32_t dmode = ospi::kCcrDmodeTwoLines, bool route = true) {
        // Leaving this out keeps the port off the pins, which the unrouted test relies on.
        if (route)
            bus_write32(ospim::kBase + ospim::kPcr1, ospim::kPcrClken | ospim::kPcrDqsen | ospim::kPcrIolen);
        bus_write32(ospi::kBase + ospi::kDcr1, 31u << ospi::kDcr1DevsizeShift);
        bus_write32(ospi::kBase + ospi::kDcr2, prescaler);
        // All ones means an undefined length, so the port sets no end of its own and the writer
        // decides how many bytes go out.
        bus_write32(ospi::kBase + ospi::kDlr, 0xFFFFFFFFu);
        bus_write32(ospi::kBase + ospi::kCcr, dmode);
        bus_write32(ospi::kBase + ospi::kWccr, dmode);
        // The port is enabled last, once its clock, length and data mode are in place.
        bus_write32(ospi::kBase + ospi::kCr, ospi::kCrDmaen | ospi::kCrEn);
    }
    static void dma_to_port(uint32_t source, uint32_t bytes) {
        namespace gp = regs::gpdma;
        // The channel is reset first, so settings or flags of an earlier use do not affect this
        // transfer.
        bus_write32(gp::channel(kChannel, gp::kCr), gp::kCrReset);
        // Burst fields hold the length minus one: 63 gives 64 single-byte beats on each side, so
        // 13824 bytes are 216 bursts. Only the source increments, as every byte goes to the same
        // data register.
        bus_write32(gp::channel(kChannel, gp::kTr1), gp::kTr1Sinc | (63u << 4) | (63u << 20));
        // DREQ marks the request as coming from the destination, so the port paces the channel.
        bus_write32(gp::channel(kChannel, gp::kTr2), gp::kTr2Dreq | kDmaRequestOctospi1);
        bus_write32(gp::channel(kChannel, gp::kBr1), bytes);
        bus_write32(gp::channel(kChannel, gp::kSar), source);
        bus_write32(gp::channel(kChannel, gp::kDar), ospi::kBase + ospi::kDr);
        // No linked node, so the channel ends after this one block.
        bus_write32(gp::channel(kChannel, gp::kLlr), 0);
        bus_write32(gp::channel(kChannel, gp::kCr), gp::kCrEn);
    }

    Machine machine;
    // The port is built with a reference to the I/O manager, which must therefore be declared
    // before it.
    OctospiIoManager io_manager{machine};
    Octospi port{machine, io_manager};
    Gpdma dma{machine};
    std::vector<uint8_t> received;
    unsigned last_lines = 0;
    unsigned idles = 0;
    Picoseconds last_data = 0;
    std::vector<std::string> refused;
};

TEST_F(OctospiTest, AFrameFedByTheDmaLeavesInOrderAtTheDividedClock) {
    std::vector<uint8_t> frame(kFrameBytes);
    // i / 256 shifts the pattern by one every 256 bytes, so a lost or repeated stretch of that
    // size shows up in the comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 7 + i / 256);
    std::memcpy(reinterpret_cast<void*>(uintptr_t{kFrame}), frame.data(), frame.size());
    Picoseconds started = 0;
    run([&] {
        set_up(7);
        started = machine.clock().now();
        dma_to_port(kFrame, kFrameBytes);
        // Three milliseconds cover the 2.7648 ms the frame needs, while the processor takes no
        // part in the transfer.
        machine.clock().advance_to(started + 3 * kPicosPerMilli);
    });
    EXPECT_EQ(received, frame);
    EXPECT_EQ(last_lines, 2u);
    // Four clock cycles a byte at 160 MHz / 8: 2.7648 ms, plus the DMA's first burst.
    Picoseconds expected = Picoseconds{kFrameBytes} * 4 * 8 * Machine::kPicosPerCycle;
    // Finishing earlier would mean bytes outran the clock. The microsecond allowed above covers
    // the first burst, not gaps throughout the frame.
    EXPECT_GE(last_data - started, expected);
    EXPECT_LE(last_data - started, expected + kPicosPerMicro);
    // If the DMA let the port run dry in mid-frame, the clock would stop more than once and this
    // count would rise.
    EXPECT_EQ(idles, 1u) << "the clock stops once, at the end of the frame";
}

TEST_F(OctospiTest, ByteTimeFollowsPrescalerAndDataLines) {
    struct Case {
        uint32_t prescaler;
        uint32_t dmode;
        uint64_t cycles_per_byte;
    };
    // Cycles are 8 / lines * (prescaler + 1). Two lines at prescaler 7 give 4 * 8 = 32; one line
    // at 1 gives 8 * 2 = 16; four lines at 3 give 2 * 4 = 8.
    const Case cases[] = {{7, ospi::kCcrDmodeTwoLines, 32},
                          {0, ospi::kCcrDmodeTwoLines, 4},
                          {1, 1u << 24, 16},
                          {3, 3u << 24, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prescaler);
        run([&] {
            set_up(c.prescaler, c.dmode);
            EXPECT_EQ(port.byte_time(), c.cycles_per_byte * Machine::kPicosPerCycle);
        });
    }
}

TEST_F(OctospiTest, ProcessorWritesLeaveLowByteFirstAndNothingLeavesUnrouted) {
    run([&] {
        set_up(7);
        bus_write32(ospi::kBase + ospi::kDr, 0x44332211u);
        // The access width sets how many bytes enter the port: four from the word above, one from
        // this.
        bus_write8(ospi::kBase + ospi::kDr, 0xA8);
        // Five bytes of 32 cycles are 160 cycles, one microsecond at 160 MHz, so two are enough.
        machine.clock().advance_to(machine.clock().now() + 2 * kPicosPerMicro);
    });
    EXPECT_EQ(received, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0xA8}));

    received.clear();
    // The route set up in the first half must not survive, or the second half would send its byte.
    machine.reset_state();
    run([&] {
        set_up(7, ospi::kCcrDmodeTwoLines, false);
        bus_write8(ospi::kBase + ospi::kDr, 0xA8);
        machine.clock().advance_to(machine.clock().now() + 2 * kPicosPerMicro);
        // A port that is not routed must not report a transfer in progress either.
        EXPECT_FALSE(bus_read32(ospi::kBase + ospi::kSr) & ospi::kSrBusy);
    });
    EXPECT_TRUE(received.empty());
}

TEST_F(OctospiTest, CommandPhasesAreRefused) {
    // The lowest bits of CCR choose the instruction mode, so the added 1 asks for an instruction
    // phase before the data.
    run([&] { bus_write32(ospi::kBase + ospi::kCcr, ospi::kCcrDmodeTwoLines | 1u); });
    ASSERT_EQ(refused.size(), 1u);
    // The message must name the refused phase; its exact wording is left open.
    EXPECT_NE(refused[0].find("instruction"), std::string::npos);
}

} // namespace
