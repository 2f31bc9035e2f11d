// SPI as a master: frames out at the divider's pace with the chip-select level, counted transfers, FIFO
// space, full-duplex answers and the transmit DMA request.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/spi/spi.h"

namespace {

using namespace vstm32;

// Runs SPI2 as a master against a device made of two callbacks: on_frame records what goes out and
// returns the answer, chip_select_level gives the level the device sees. The tests configure the
// port, enable it, fill the transmit FIFO and set the start bit last, then poll the status
// register for the end. The DMA test builds its own machine, because there a GPDMA channel fills
// the FIFO in place of the test.
uint32_t spi(uint32_t offset) {
    return Spi::kSpi2Base + offset;
}

// The field holds the power of two minus one: 2 means a divider of 8.
constexpr uint32_t kMbrDiv8 = 2u << 28;
constexpr uint32_t kEightBits = 7;
// Bit 17 makes the port transmit only. The full-duplex test leaves it out and keeps the other two.
constexpr uint32_t kMasterTxOnly = (1u << Spi::Cfg2Master) | (1u << 17) | (1u << 26);

class SpiTest : public ::testing::Test {
  protected:
    SpiTest() {
        machine.bus().attach(port, Spi::kSpi2Base, Spi::kSize);
        port.on_frame = [this](uint32_t frame, bool cs) {
            seen.emplace_back(frame, cs);
            // Answers with the low byte inverted, so a received frame can be told from an echo of
            // the sent one: 0x0F comes back as 0xF0.
            return frame ^ 0xFFu;
        };
        // Reads cs_high when called, so a test can change the level in the middle of a transfer.
        port.chip_select_level = [this] { return cs_high; };
    }
    void run(std::function<void()> body) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
    }
    // Gives up after 100000 polls and returns false, so a flag that never comes does not hang the
    // test.
    static bool wait(unsigned bit) {
        for (int i = 0; i < 100000; ++i)
            if (bus_read32(spi(Spi::Sr)) & (1u << bit))
                return true;
        return false;
    }
    Machine machine;
    Spi port{machine, "SPI2", Spi::kSpi2Irq, kDmaRequestSpi2Tx, kDmaRequestSpi2Rx};
    std::vector<std::pair<uint32_t, bool>> seen;
    bool cs_high = false;
};

TEST_F(SpiTest, CountedTransmitEndsWithEotAtTheDividersPace) {
    bool eot = false;
    Picoseconds took = 0;
    uint32_t cr1_after = 0, sr_after = 0;
    run([&] {
        bus_write32(spi(Spi::Cfg1), kMbrDiv8 | kEightBits);
        bus_write32(spi(Spi::Cfg2), kMasterTxOnly);
        bus_write32(spi(Spi::Cr2), 3);
        bus_write32(spi(Spi::Cr1), 1u << Spi::Cr1Spe);
        bus_write8(spi(Spi::Txdr), 0x11);
        // The 16-bit write goes out low byte first, as 0x22 then 0x33. With the byte before it
        // that makes the three frames announced in Cr2.
        bus_write16(spi(Spi::Txdr), 0x3322); // packed: two frames
        Picoseconds start = machine.clock().now();
        bus_write32(spi(Spi::Cr1), (1u << Spi::Cr1Spe) | (1u << Spi::Cr1Cstart));
        eot = wait(Spi::SrEot);
        took = machine.clock().now() - start;
        cr1_after = bus_read32(spi(Spi::Cr1));
        sr_after = bus_read32(spi(Spi::Sr));
    });
    ASSERT_TRUE(eot);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{{0x11, false}, {0x22, false}, {0x33, false}}));
    // Three frames of 8 bits at 8 core cycles a bit take 192 cycles. The upper bound allows 100
    // more for the register writes and polling around them.
    EXPECT_GE(took, 3u * 8u * 8u * Machine::kPicosPerCycle);
    EXPECT_LT(took, 3u * 8u * 8u * Machine::kPicosPerCycle + 100 * Machine::kPicosPerCycle);
    EXPECT_EQ(cr1_after & (1u << Spi::Cr1Cstart), 0u);
    EXPECT_NE(sr_after & (1u << Spi::SrTxc), 0u);
    EXPECT_NE(sr_after & (1u << Spi::SrTxtf), 0u);
    bus_write32(spi(Spi::Ifcr), (1u << 3) | (1u << 4));
    EXPECT_EQ(bus_read32(spi(Spi::Sr)) & ((1u << Spi::SrEot) | (1u << Spi::SrTxtf)), 0u);
}

TEST_F(SpiTest, FifoSpaceDrivesTxpAndTheDeviceSeesChipSelectChanges) {
    std::vector<int> txp;
    run([&] {
        // No frame count is written to Cr2 here, so the end is awaited with TXC and not with EOT.
        bus_write32(spi(Spi::Cfg1), kEightBits);
        bus_write32(spi(Spi::Cfg2), kMasterTxOnly);
        bus_write32(spi(Spi::Cr1), 1u << Spi::Cr1Spe);
        for (unsigned i = 0; i < Spi::kFifoFrames; ++i) {
            // Sampled before each write, which gives a 1 for every free place, and once more after
            // the loop with the FIFO full, which gives the 0.
            txp.push_back((bus_read32(spi(Spi::Sr)) >> Spi::SrTxp) & 1);
            bus_write8(spi(Spi::Txdr), static_cast<uint8_t>(i));
        }
        txp.push_back((bus_read32(spi(Spi::Sr)) >> Spi::SrTxp) & 1);
        bus_write32(spi(Spi::Cr1), (1u << Spi::Cr1Spe) | (1u << Spi::Cr1Cstart));
        // Polling the status register lets virtual time pass, and with it the frames go out. The
        // level changes after eight of them, so frame 7 saw it low and frame 9 sees it high; frame
        // 8, next to the change, is not checked.
        while (seen.size() < 8)
            bus_read32(spi(Spi::Sr));
        cs_high = true;
        wait(Spi::SrTxc);
    });
    std::vector<int> expected(Spi::kFifoFrames, 1);
    expected.push_back(0);
    EXPECT_EQ(txp, expected) << "TXP drops when the FIFO is full";
    // Also guards the indexing below, which needs at least ten frames.
    ASSERT_EQ(seen.size(), Spi::kFifoFrames);
    EXPECT_FALSE(seen[7].second);
    EXPECT_TRUE(seen[9].second);
}

TEST_F(SpiTest, FullDuplexAnswersLandInTheReceiveFifo) {
    std::vector<uint32_t> answers;
    run([&] {
        bus_write32(spi(Spi::Cfg1), kEightBits);
        bus_write32(spi(Spi::Cfg2), (1u << Spi::Cfg2Master) | (1u << 26));
        bus_write32(spi(Spi::Cr2), 2);
        bus_write32(spi(Spi::Cr1), 1u << Spi::Cr1Spe);
        bus_write8(spi(Spi::Txdr), 0x0F);
        bus_write8(spi(Spi::Txdr), 0xF0);
        bus_write32(spi(Spi::Cr1), (1u << Spi::Cr1Spe) | (1u << Spi::Cr1Cstart));
        wait(Spi::SrEot);
        // RXP stays set while a frame is waiting, so this empties the FIFO in order of arrival.
        while (bus_read32(spi(Spi::Sr)) & (1u << Spi::SrRxp))
            answers.push_back(bus_read8(spi(Spi::Rxdr)));
    });
    EXPECT_EQ(answers, (std::vector<uint32_t>{0xF0, 0x0F}));
}

TEST(SpiDma, TransmitRequestsPullABufferThroughGpdma) {
    Machine machine;
    Gpdma dma(machine);
    Spi port(machine, "SPI2", Spi::kSpi2Irq, kDmaRequestSpi2Tx, kDmaRequestSpi2Rx);
    machine.bus().attach(dma, Gpdma::kBase, Gpdma::kSize);
    machine.bus().attach(port, Spi::kSpi2Base, Spi::kSize);
    port.connect_dma(dma);
    std::vector<uint8_t> seen;
    port.on_frame = [&](uint32_t frame, bool) {
        seen.push_back(static_cast<uint8_t>(frame));
        return 0u;
    };
    constexpr uint32_t kBuffer = Machine::kSramBase + 0x4000;
    std::vector<uint8_t> data(100);
    // As 7 is odd, the 100 values differ from one another even after wrapping at 256, so a lost,
    // repeated or swapped byte shows.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memcpy(reinterpret_cast<void*>(uintptr_t{kBuffer}), data.data(), data.size());
    auto ch = [](uint32_t r) { return Gpdma::kBase + Gpdma::channel_offset(10, r); };
    machine.run(
        [&] {
            // Increments the source address; the destination stays on the transmit data register.
            bus_write32(ch(Gpdma::Tr1), 1u << 3);
            bus_write32(ch(Gpdma::Tr2), kDmaRequestSpi2Tx);
            bus_write32(ch(Gpdma::Br1), static_cast<uint32_t>(data.size()));
            bus_write32(ch(Gpdma::Sar), kBuffer);
            bus_write32(ch(Gpdma::Dar), Spi::kSpi2Base + Spi::Txdr);
            // The channel is enabled before the port can raise its first request. Br1 and Cr2
            // carry the same length, so the channel and the port finish on the same byte.
            bus_write32(ch(Gpdma::Cr), 1);
            bus_write32(spi(Spi::Cfg1), kEightBits | (1u << Spi::Cfg1TxDmaEn));
            bus_write32(spi(Spi::Cfg2), kMasterTxOnly);
            bus_write32(spi(Spi::Cr2), static_cast<uint32_t>(data.size()));
            bus_write32(spi(Spi::Cr1), 1u << Spi::Cr1Spe);
            bus_write32(spi(Spi::Cr1), (1u << Spi::Cr1Spe) | (1u << Spi::Cr1Cstart));
            for (int i = 0; i < 100000 && !(bus_read32(spi(Spi::Sr)) & (1u << Spi::SrEot)); ++i) {
            }
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    EXPECT_EQ(seen, data);
    // The channel turns itself off once its byte count is used up.
    EXPECT_FALSE(dma.channel_enabled(10));
}

} // namespace
