// GPDMA1: software block copies, hardware requests from a peripheral, trigger-gated self-linked nodes,
// flags, interrupts and errors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"

namespace {

using namespace vstm32;

// The three buffers lie 0x1000 apart, so a block of up to 4 KiB from one does not reach the next.
constexpr uint32_t kSrc = Machine::kSramBase + 0x1000;
constexpr uint32_t kDst = Machine::kSramBase + 0x2000;
constexpr uint32_t kNode = Machine::kSramBase + 0x3000;
constexpr uint32_t kSinkBase = 0x40009000;
// The sink raises this request number and the tests write the same number into the low bits of
// TR2. The two must agree or the channel waits for ever.
constexpr unsigned kSinkRequest = 9;

// Simulated SRAM sits at the same numeric address in the host process, so a plain cast reaches it.
// Buffers are filled and compared this way without bus accesses.
uint8_t* at(uint32_t address) {
    return reinterpret_cast<uint8_t*>(uintptr_t{address});
}
// Gives the absolute address for bus accesses. dma.reg() takes the channel offset alone, without
// kBase.
uint32_t reg(unsigned channel, uint32_t r) {
    return Gpdma::kBase + Gpdma::channel_offset(channel, r);
}

// A peripheral with a two-byte FIFO drained at its own pace; it requests data while the FIFO has room.
class Sink : public Peripheral {
  public:
    Sink(Machine& machine, DmaRequests& dma) : machine_(machine), dma_(dma) {}
    const char* name() const override { return "SINK"; }
    uint32_t read(uint32_t, unsigned) override { return 0; }
    // Takes one byte per write. The first byte into an idle sink starts the drain chain; while
    // draining_ is set, later bytes just queue, so no more than one drain event is pending.
    void write(uint32_t, uint32_t value, unsigned) override {
        fifo_.push_back(static_cast<uint8_t>(value));
        // The request falls within the very write that fills the FIFO, so the DMA is not asked for
        // a third byte.
        if (fifo_.size() >= 2)
            dma_.set_request(kSinkRequest, false);
        if (!draining_)
            drain();
    }
    // No request stands before this call, which lets a test arm the channel first and check that
    // nothing moves.
    void start() { dma_.set_request(kSinkRequest, true); }
    std::vector<uint8_t> received;

  private:
    // Removes one byte per simulated microsecond and reschedules itself while bytes remain. The
    // event holds a pointer to this sink, so the sink must outlive any clock run in which the
    // event can still fire.
    void drain() {
        draining_ = true;
        machine_.clock().schedule_in(kPicosPerMicro, [this] {
            received.push_back(fifo_.front());
            fifo_.erase(fifo_.begin());
            // A byte has just left, so a full FIFO has room again and the request can return.
            dma_.set_request(kSinkRequest, true);
            if (fifo_.empty())
                draining_ = false;
            else
                drain();
        });
    }
    Machine& machine_;
    DmaRequests& dma_;
    std::vector<uint8_t> fifo_;
    bool draining_ = false;
};

class GpdmaTest : public ::testing::Test {
  protected:
    GpdmaTest() { machine.bus().attach(dma, Gpdma::kBase, Gpdma::kSize); }
    // Runs the body as the processor's program. end_run() finishes the run when the body returns,
    // and one simulated second is passed along with the program.
    void run(std::function<void()> body) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
    }
    // Polls through the bus, because bus accesses let simulated time pass and the DMA progress. It
    // gives up after 100000 reads and answers false instead of hanging.
    bool wait_flag(unsigned channel, unsigned bit) {
        for (int i = 0; i < 100000; ++i)
            if (bus_read32(reg(channel, Gpdma::Sr)) & (1u << bit))
                return true;
        return false;
    }
    // The DMA is built from the machine, so the machine must be declared first; it is then also
    // destroyed last.
    Machine machine;
    Gpdma dma{machine};
};

TEST_F(GpdmaTest, SoftwareRequestCopiesABlockTakesTimeAndEndsIdle) {
    // The values run from 0 to 63 * 3 = 189 without wrapping, so all 64 bytes differ and a swapped
    // or repeated word shows.
    for (int i = 0; i < 64; ++i)
        at(kSrc)[i] = static_cast<uint8_t>(i * 3);
    // The starting values are the opposite of what is expected, so the checks fail if the body
    // does not run to its end.
    bool done_at_once = true, done = false;
    uint32_t cr_after = 1;
    run([&] {
        bus_write32(reg(3, Gpdma::Tr1),
                    (2u << 0) | (1u << 3) | (2u << 16) | (1u << 19)); // words, both increment
        bus_write32(reg(3, Gpdma::Tr2), 1u << 9);                     // software request
        bus_write32(reg(3, Gpdma::Br1), 64);
        bus_write32(reg(3, Gpdma::Sar), kSrc);
        bus_write32(reg(3, Gpdma::Dar), kDst);
        bus_write32(reg(3, Gpdma::Cr), 1);
        // Compared straight after the enable, before any status read gives the copy time to
        // finish.
        done_at_once = std::memcmp(at(kSrc), at(kDst), 64) == 0;
        done = wait_flag(3, Gpdma::SrTc);
        cr_after = bus_read32(reg(3, Gpdma::Cr));
    });
    EXPECT_FALSE(done_at_once) << "a copy takes bus time";
    ASSERT_TRUE(done);
    EXPECT_EQ(std::memcmp(at(kSrc), at(kDst), 64), 0);
    EXPECT_EQ(cr_after & 1u, 0u);
    EXPECT_NE(dma.reg(Gpdma::channel_offset(3, Gpdma::Sr)) & 1u, 0u) << "idle again";
    // The low 16 bits of BR1 count the bytes still to move: 64 at the start, 0 once the block is
    // done.
    EXPECT_EQ(dma.reg(Gpdma::channel_offset(3, Gpdma::Br1)) & 0xFFFFu, 0u);
}

TEST(GpdmaIrq, ChannelInterruptNumbersFollowTheVectorTable) {
    // The numbers form two runs, 29 to 36 for channels 0 to 7 and 80 to 87 for channels 8 to 15.
    // The pairs at 7 and 8 check the jump between them.
    const std::pair<unsigned, unsigned> cases[] = {{0, 29}, {7, 36}, {8, 80}, {11, 83}, {15, 87}};
    for (auto [channel, irq] : cases)
        EXPECT_EQ(Gpdma::irq(channel), irq) << "channel " << channel;
}

TEST_F(GpdmaTest, TransferCompleteRaisesTheChannelLineUntilCleared) {
    run([&] {
        bus_write32(reg(9, Gpdma::Tr2), 1u << 9);
        bus_write32(reg(9, Gpdma::Br1), 4);
        bus_write32(reg(9, Gpdma::Sar), kSrc);
        bus_write32(reg(9, Gpdma::Dar), kDst);
        // TCIE and EN go in with one write, so the interrupt is already enabled when the block
        // completes.
        bus_write32(reg(9, Gpdma::Cr), (1u << Gpdma::CrTcie) | 1u);
        wait_flag(9, Gpdma::SrTc);
    });
    EXPECT_TRUE(machine.nvic().line(Gpdma::irq(9)));
    // One bit per channel: channel 9 shows as 0x200, and no other channel may be pending.
    EXPECT_EQ(bus_read32(Gpdma::kBase + 0x0C), 1u << 9) << "MISR";
    // The line follows the flag, so clearing TC in the channel's flag clear register is enough to
    // drop it.
    bus_write32(reg(9, Gpdma::Fcr), 1u << Gpdma::SrTc);
    EXPECT_FALSE(machine.nvic().line(Gpdma::irq(9)));
}

TEST_F(GpdmaTest, HardwareRequestsFeedAPeripheralAtItsPace) {
    Sink sink(machine, dma);
    machine.bus().attach(sink, kSinkBase, 0x400);
    const char text[] = "hello, peripheral";
    std::memcpy(at(kSrc), text, sizeof text);
    bool done = false;
    run([&] {
        bus_write32(reg(5, Gpdma::Tr1), 1u << 3); // bytes, source increments, destination fixed
        bus_write32(reg(5, Gpdma::Tr2), kSinkRequest);
        // sizeof counts the terminating zero: 17 characters and the zero make 18 bytes.
        bus_write32(reg(5, Gpdma::Br1), sizeof text);
        bus_write32(reg(5, Gpdma::Sar), kSrc);
        bus_write32(reg(5, Gpdma::Dar), kSinkBase);
        bus_write32(reg(5, Gpdma::Cr), 1);
        // The channel is enabled but the sink has not asked yet. These reads only let time pass,
        // so that a byte moved without a request would be seen.
        for (int i = 0; i < 100; ++i)
            bus_read32(reg(5, Gpdma::Sr));
        EXPECT_EQ(dma.bytes_moved(5), 0u) << "no request, no data";
        sink.start();
        done = wait_flag(5, Gpdma::SrTc);
        // Transfer complete comes when the last byte is written to the sink, whose FIFO can still
        // hold bytes. Polling goes on so the clock can drain them.
        for (int i = 0; i < 10000 && sink.received.size() < sizeof text; ++i)
            bus_read32(reg(5, Gpdma::Sr));
    });
    ASSERT_TRUE(done);
    // The last byte received is the terminating zero, which is left out before comparing with the
    // text.
    EXPECT_EQ(std::string(sink.received.begin(), sink.received.end() - 1), text);
}

TEST_F(GpdmaTest, SelfLinkedNodeRepeatsOneBurstPerTrigger) {
    Sink sink(machine, dma);
    machine.bus().attach(sink, kSinkBase, 0x400);
    const uint8_t table[4] = {0xA0, 0xA1, 0xA2, 0xA3};
    std::memcpy(at(kSrc), table, 4);
    // Node: BR1, SAR, LLR (linked to itself).
    uint32_t llr = (1u << 29) | (1u << 28) | (1u << 16) | (kNode & 0xFFFCu);
    // A node holds just the registers whose update bits are set in LLR: bit 29 for BR1, 28 for
    // SAR, 16 for LLR itself. TR1, TR2 and DAR are not reloaded and keep the values written below.
    uint32_t node[3] = {4, kSrc, llr};
    std::memcpy(at(kNode), node, sizeof node);
    constexpr unsigned kTrigger = 46;
    std::vector<size_t> after_trigger;
    uint64_t blocks = 0;
    run([&] {
        sink.start();
        // The node address is split: LBAR gives the upper 16 bits and LLR the lower ones.
        bus_write32(reg(2, Gpdma::Lbar), kNode & 0xFFFF0000u);
        bus_write32(reg(2, Gpdma::Tr1), 1u << 3);
        // Hardware request of the sink, burst-level trigger on input 46, rising edge.
        bus_write32(reg(2, Gpdma::Tr2), kSinkRequest | (3u << 14) | (kTrigger << 16) | (1u << 24));
        // With no bytes in BR1 but a link in LLR, the channel has no first block of its own and
        // begins by loading the node.
        bus_write32(reg(2, Gpdma::Br1), 0);
        bus_write32(reg(2, Gpdma::Dar), kSinkBase);
        bus_write32(reg(2, Gpdma::Llr), llr);
        bus_write32(reg(2, Gpdma::Cr), (1u << Gpdma::CrTcie) | 1u);
        // The sink is already requesting, so a count of zero here shows that the missing trigger
        // alone holds the data back.
        for (int i = 0; i < 100; ++i)
            bus_read32(reg(2, Gpdma::Sr));
        after_trigger.push_back(sink.received.size());
        for (int t = 0; t < 10; ++t) {
            dma.trigger(kTrigger);
            dma.trigger(kTrigger + 1); // another input moves nothing
            // Leaves time for the byte to cross and for the sink's one-microsecond drain before it
            // is counted.
            for (int i = 0; i < 200; ++i)
                bus_read32(reg(2, Gpdma::Sr));
            after_trigger.push_back(sink.received.size());
        }
        blocks = dma.blocks_done(2);
    });
    std::vector<size_t> expected;
    // Eleven counts, 0 to 10: one before any trigger, then one more byte after each of the ten.
    for (size_t i = 0; i <= 10; ++i)
        expected.push_back(i);
    EXPECT_EQ(after_trigger, expected);
    std::vector<uint8_t> sent(sink.received.begin(), sink.received.end());
    EXPECT_EQ(sent, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3, 0xA0, 0xA1, 0xA2, 0xA3, 0xA0, 0xA1}));
    // Ten one-byte bursts over a four-byte block make two whole blocks and two bytes of a third.
    EXPECT_EQ(blocks, 2u);
    EXPECT_TRUE(dma.channel_enabled(2)) << "a self-linked channel never ends";
    // TC is set at the end of a block, so it stands here although the channel is still enabled.
    EXPECT_NE(dma.reg(Gpdma::channel_offset(2, Gpdma::Sr)) & (1u << Gpdma::SrTc), 0u);
}

TEST_F(GpdmaTest, ErrorsStopTheChannelWithTheirFlags) {
    run([&] {
        // Destination on no peripheral: data transfer error.
        bus_write32(reg(0, Gpdma::Tr2), 1u << 9);
        bus_write32(reg(0, Gpdma::Br1), 4);
        bus_write32(reg(0, Gpdma::Sar), kSrc);
        bus_write32(reg(0, Gpdma::Dar), 0x50000000);
        bus_write32(reg(0, Gpdma::Cr), 1);
        wait_flag(0, Gpdma::SrDte);
        // Nothing to move and no node: user setting error at once.
        bus_write32(reg(1, Gpdma::Cr), 1);
        // Injected fault.
        dma.inject_transfer_error(4);
        // Source and destination are both valid SRAM this time, so the injected fault is what sets
        // the error flag.
        bus_write32(reg(4, Gpdma::Tr2), 1u << 9);
        bus_write32(reg(4, Gpdma::Br1), 4);
        bus_write32(reg(4, Gpdma::Sar), kSrc);
        bus_write32(reg(4, Gpdma::Dar), kDst);
        bus_write32(reg(4, Gpdma::Cr), 1);
        wait_flag(4, Gpdma::SrDte);
    });
    // Pairs each channel with the flag its error must raise; channel 1 expects the user setting
    // error, not a transfer error.
    const std::pair<unsigned, unsigned> cases[] = {{0, Gpdma::SrDte}, {1, Gpdma::SrUse}, {4, Gpdma::SrDte}};
    for (auto [channel, bit] : cases) {
        EXPECT_NE(dma.reg(Gpdma::channel_offset(channel, Gpdma::Sr)) & (1u << bit), 0u) << channel;
        EXPECT_FALSE(dma.channel_enabled(channel)) << channel;
    }
}

TEST_F(GpdmaTest, ResetBitStopsARunningChannel) {
    Sink sink(machine, dma);
    machine.bus().attach(sink, kSinkBase, 0x400);
    run([&] {
        bus_write32(reg(6, Gpdma::Tr2), kSinkRequest);
        // The sink has not started, so the channel stays enabled with all 100 bytes outstanding.
        bus_write32(reg(6, Gpdma::Br1), 100);
        bus_write32(reg(6, Gpdma::Sar), kSrc);
        bus_write32(reg(6, Gpdma::Dar), kSinkBase);
        bus_write32(reg(6, Gpdma::Cr), 1);
        bus_write32(reg(6, Gpdma::Cr), 0); // software cannot clear EN
        EXPECT_TRUE(dma.channel_enabled(6));
        // Bit 1 resets the channel, which takes EN down where writing zero did not.
        bus_write32(reg(6, Gpdma::Cr), 2);
        // The request rises only after the reset, so any byte moved now would come from a channel
        // that should be stopped.
        sink.start();
        for (int i = 0; i < 1000; ++i)
            bus_read32(reg(6, Gpdma::Sr));
    });
    EXPECT_FALSE(dma.channel_enabled(6));
    EXPECT_EQ(dma.bytes_moved(6), 0u);
}

} // namespace
