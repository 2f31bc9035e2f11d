// UCPD1 as a sink: Type-C events for the CC voltage states, reception byte by byte through RXDR and DMA,
// transmission from TXDR with underrun, Hard Reset both ways, and a busy wire.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/gpdma/gpdma.h"
#include "platform/stm32u5/ucpd/ucpd.h"

namespace {

using namespace vstm32;

// Each test programs the controller through direct register writes, lets virtual time run by the
// length of what is on the wire, then reads the status flags. The fixture owns the machine, the
// controller and a partner that records what the chip sends; frames for the chip enter through
// frame_to_chip. enable() comes first in every fixture test, and receiver_on_cc1() builds on the
// CR value it leaves. Nothing arrives or leaves until run_for() moves the clock, so checks made
// without it show the immediate effect of a write.
constexpr uint32_t kEnableSopAndHardReset = (1u | 1u << 3) << Ucpd::Cfgr1RxOrdsetEnShift;
constexpr uint32_t kSinkBothLines = (1u << Ucpd::CrAnaMode) | (3u << Ucpd::CrCcEnableShift);

class RecordingPartner : public PdPartner {
  public:
    void frame_from_chip(const PdFrame& frame) override { frames.push_back(frame); }
    std::vector<PdFrame> frames;
};

class UcpdTest : public ::testing::Test {
  protected:
    UcpdTest() { ucpd.attach_partner(&partner, 1); }
    uint32_t sr() { return ucpd.read(Ucpd::Sr, 4); }
    // Looks at SR afresh on each call, so a check after a register write or a time step sees the
    // new state.
    bool flag(unsigned bit) { return sr() & (1u << bit); }
    void set(uint32_t offset, uint32_t value) { ucpd.write(offset, value, 4); }
    void run_for(Picoseconds t) { machine.clock().advance_to(machine.clock().now() + t); }
    // The extra bits are OR-ed into the first write of each register, so DMA enables are in place
    // before any frame starts. CFGR1 switches the block on before CR selects the sink role and
    // both CC lines.
    void enable(uint32_t cfgr1_extra = 0, uint32_t cr_extra = 0) {
        set(Ucpd::Cfgr1, (1u << Ucpd::Cfgr1UcpdEn) | kEnableSopAndHardReset | cfgr1_extra);
        set(Ucpd::Cr, kSinkBothLines | cr_extra);
    }
    // Adds the receiver bit to the present CR value, so the role and line enables survive. The
    // line selection stays 0, which is CC1, where the partner is attached.
    void receiver_on_cc1() { set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrPhyRxEn)); }
    // Takes bytes from RXDR as they come until the end of the message.
    std::vector<uint8_t> read_message() {
        std::vector<uint8_t> out;
        // The iteration limit makes a message that never ends fail the test instead of hanging it.
        for (int i = 0; i < 100000 && !flag(Ucpd::SrRxMsgEnd); ++i) {
            // Polling once per bit time is fast enough, since a byte takes ten bits on the wire.
            // No last look is needed after the loop, because the CRC follows the final data byte
            // and leaves time to take it.
            if (flag(Ucpd::SrRxne))
                out.push_back(static_cast<uint8_t>(ucpd.read(Ucpd::Rxdr, 4)));
            run_for(kPdBitTime);
        }
        return out;
    }

    // Declared ahead of the controller, which takes the machine in its constructor.
    Machine machine;
    Ucpd ucpd{machine};
    RecordingPartner partner;
    // Used for its duration only: two bytes, as many as the transmit test sends, though with other
    // values.
    const PdFrame kGoodCrcFrame = pd_frame(PdOrderedSet::Sop, {0x61, 0x01});
    // Six bytes, the same count as the underrun test announces in TXPAYSZR, so its duration serves
    // there too.
    const PdFrame kCapsFrame = pd_frame(PdOrderedSet::Sop, {0xA1, 0x11, 0x2C, 0x91, 0x01, 0x08});
};

// The first event on both lines comes without any change of voltage, as the detector has nothing
// earlier to compare with. After that a line must change: CC1 stays at 0 and keeps quiet while CC2
// goes to 3.
TEST_F(UcpdTest, FirstTypeCEventAfterEnableThenOnlyOnChange) {
    enable();
    run_for(Ucpd::kDetectorDebounce);
    EXPECT_TRUE(flag(Ucpd::SrTypeCEvt1));
    EXPECT_TRUE(flag(Ucpd::SrTypeCEvt2));
    set(Ucpd::Icr, (1u << Ucpd::SrTypeCEvt1) | (1u << Ucpd::SrTypeCEvt2));
    ucpd.set_cc_states(0, 3);
    run_for(Ucpd::kDetectorDebounce);
    EXPECT_FALSE(flag(Ucpd::SrTypeCEvt1));
    EXPECT_TRUE(flag(Ucpd::SrTypeCEvt2));
    EXPECT_EQ((sr() >> Ucpd::SrVstateCc2Shift) & 3u, 3u);
    EXPECT_EQ((sr() >> Ucpd::SrVstateCc1Shift) & 3u, 0u);
}

TEST_F(UcpdTest, DisabledDetectorReportsTheChangeWhenRearmed) {
    enable();
    run_for(Ucpd::kDetectorDebounce);
    set(Ucpd::Icr, 3u << Ucpd::SrTypeCEvt1);
    set(Ucpd::Cr, kSinkBothLines | (1u << Ucpd::CrCc1TcDis) | (1u << Ucpd::CrCc2TcDis));
    // The change falls while both detectors are off. Ten debounce periods show that it is held
    // back and not merely late.
    ucpd.set_cc_states(2, 0);
    run_for(10 * Ucpd::kDetectorDebounce);
    EXPECT_FALSE(flag(Ucpd::SrTypeCEvt1));
    set(Ucpd::Cr, kSinkBothLines);
    // The voltage does not move again here, so the event can come only from switching the detector
    // back on.
    run_for(Ucpd::kDetectorDebounce);
    EXPECT_TRUE(flag(Ucpd::SrTypeCEvt1));
}

TEST_F(UcpdTest, InterruptLineFollowsEnabledFlags) {
    enable();
    run_for(Ucpd::kDetectorDebounce);
    // The events are already pending at this point; only the empty mask keeps the line low.
    // Setting the mask afterwards must raise it with no new event.
    EXPECT_FALSE(machine.nvic().line(Ucpd::kIrq));
    set(Ucpd::Imr, 1u << Ucpd::SrTypeCEvt1);
    EXPECT_TRUE(machine.nvic().line(Ucpd::kIrq));
    set(Ucpd::Icr, 1u << Ucpd::SrTypeCEvt1);
    EXPECT_FALSE(machine.nvic().line(Ucpd::kIrq));
}

TEST_F(UcpdTest, ReceivesASopMessageThroughRxdr) {
    enable();
    receiver_on_cc1();
    ASSERT_TRUE(ucpd.frame_to_chip(kCapsFrame));
    run_for(pd_ordered_set_time());
    // The ordered set is reported before the payload is read, so software can tell the kind of
    // message first.
    EXPECT_TRUE(flag(Ucpd::SrRxOrdDet));
    EXPECT_EQ(ucpd.read(Ucpd::RxOrdsetr, 4), 0u); // SOP
    EXPECT_EQ(read_message(), kCapsFrame.bytes);
    // The size counts the six payload bytes and leaves out the CRC.
    EXPECT_EQ(ucpd.read(Ucpd::RxPayszr, 4), kCapsFrame.bytes.size());
    EXPECT_FALSE(flag(Ucpd::SrRxErr));
}

TEST_F(UcpdTest, BytesNotTakenInTimeOverrunAndMarkTheMessageBad) {
    enable();
    receiver_on_cc1();
    ucpd.frame_to_chip(kCapsFrame);
    // Nobody reads RXDR during the whole frame, so later bytes find the first one still there. The
    // message still has to end, with the error flag beside the end flag.
    run_for(pd_frame_time(kCapsFrame) + kPdBitTime);
    EXPECT_TRUE(flag(Ucpd::SrRxOvr));
    EXPECT_TRUE(flag(Ucpd::SrRxMsgEnd));
    EXPECT_TRUE(flag(Ucpd::SrRxErr));
}

TEST_F(UcpdTest, AFrameWhoseCrcDoesNotMatchEndsWithAReceiveError) {
    enable();
    receiver_on_cc1();
    PdFrame broken = kCapsFrame;
    // Flips one bit of the CRC and leaves the payload alone. All bytes are then read in time, so
    // the error cannot stem from an overrun.
    broken.crc ^= 1;
    ucpd.frame_to_chip(broken);
    EXPECT_EQ(read_message(), kCapsFrame.bytes);
    EXPECT_TRUE(flag(Ucpd::SrRxMsgEnd));
    EXPECT_TRUE(flag(Ucpd::SrRxErr));
    EXPECT_FALSE(flag(Ucpd::SrRxOvr));
}

// The CRC of a frame of the sink is the one a source checks: that of the 802.3 check value.
TEST(PdWire, CrcIsTheOneOfIeee8023) {
    const std::vector<uint8_t> text{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(pd_crc32(text), 0xCBF43926u);
    EXPECT_TRUE(pd_crc_ok(pd_frame(PdOrderedSet::Sop, text)));
}

TEST_F(UcpdTest, NothingIsReceivedWithTheReceiverOffOrOnTheOtherLine) {
    enable();
    ucpd.frame_to_chip(kCapsFrame);
    // Lets the first frame pass completely, so that the second one meets an idle wire and tests
    // only the line selection.
    run_for(pd_frame_time(kCapsFrame));
    EXPECT_FALSE(flag(Ucpd::SrRxOrdDet));
    set(Ucpd::Cr, kSinkBothLines | (1u << Ucpd::CrPhyRxEn) | (1u << Ucpd::CrPhyCcSel)); // CC2
    ucpd.frame_to_chip(kCapsFrame);
    run_for(pd_frame_time(kCapsFrame));
    EXPECT_FALSE(flag(Ucpd::SrRxOrdDet));
    // The counter covers both attempts, the one with the receiver off and the one on CC2.
    EXPECT_EQ(ucpd.received, 0u);
}

TEST_F(UcpdTest, TransmitsFromTxdrAndDeliversAtTheEndOfTheFrame) {
    enable();
    set(Ucpd::TxOrdsetr, Ucpd::kOrderedSetSop);
    set(Ucpd::TxPayszr, 2);
    set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrTxSend));
    EXPECT_EQ(ucpd.reg(Ucpd::Cr) & (1u << Ucpd::CrTxSend), 0u) << "TXSEND clears itself";
    EXPECT_TRUE(flag(Ucpd::SrTxis));
    set(Ucpd::Txdr, 0x41);
    // No time has passed since the first byte, yet the second is asked for at once. After two
    // bytes TXPAYSZR is satisfied and the request drops.
    EXPECT_TRUE(flag(Ucpd::SrTxis));
    set(Ucpd::Txdr, 0x00);
    EXPECT_FALSE(flag(Ucpd::SrTxis));
    // Stops one bit short of the end to prove that the partner gets the frame when it is complete,
    // not when it starts.
    run_for(pd_frame_time(kGoodCrcFrame) - kPdBitTime);
    EXPECT_TRUE(partner.frames.empty());
    run_for(kPdBitTime);
    EXPECT_TRUE(flag(Ucpd::SrTxMsgSent));
    ASSERT_EQ(partner.frames.size(), 1u);
    EXPECT_EQ(partner.frames[0].bytes, (std::vector<uint8_t>{0x41, 0x00}));
    EXPECT_TRUE(pd_crc_ok(partner.frames[0])) << "the chip puts its CRC behind the bytes";
}

TEST_F(UcpdTest, MissingTransmitDataIsAnUnderrun) {
    enable();
    set(Ucpd::TxOrdsetr, Ucpd::kOrderedSetSop);
    set(Ucpd::TxPayszr, 6);
    set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrTxSend));
    set(Ucpd::Txdr, 0x41);
    // One byte of six was supplied, so the wire reaches the second byte's place within this time
    // and finds nothing. The message is aborted and the partner sees no part of it.
    run_for(pd_frame_time(kCapsFrame));
    EXPECT_TRUE(flag(Ucpd::SrTxUnd));
    EXPECT_TRUE(flag(Ucpd::SrTxMsgAbt));
    EXPECT_TRUE(partner.frames.empty());
}

TEST_F(UcpdTest, HardResetBothWays) {
    enable();
    receiver_on_cc1();
    set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrTxHrst));
    run_for(pd_ordered_set_time());
    EXPECT_TRUE(flag(Ucpd::SrHrstSent));
    // An assertion, because the next line indexes the first frame.
    ASSERT_EQ(partner.frames.size(), 1u);
    EXPECT_EQ(partner.frames[0].set, PdOrderedSet::HardReset);
    // A Hard Reset has neither payload nor CRC, so the ordered set time is its whole length.
    ucpd.frame_to_chip(PdFrame{PdOrderedSet::HardReset, {}});
    run_for(pd_ordered_set_time());
    EXPECT_TRUE(flag(Ucpd::SrRxHrstDet));
}

// No time runs between the arriving frame and the send request, so the wire is taken by a frame
// that has only just begun.
TEST_F(UcpdTest, SendingWhileAFrameArrivesIsDiscarded) {
    enable();
    receiver_on_cc1();
    ucpd.frame_to_chip(kCapsFrame);
    set(Ucpd::TxPayszr, 2);
    set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrTxSend));
    EXPECT_TRUE(flag(Ucpd::SrTxMsgDisc));
    EXPECT_EQ(ucpd.discarded_sends, 1u);
}

TEST_F(UcpdTest, DmaMovesReceivedAndTransmittedBytes) {
    Gpdma dma{machine};
    machine.bus().attach(dma, Gpdma::kBase, Gpdma::kSize);
    // The channels address RXDR and TXDR by bus address, so the controller has to be on the bus
    // here, unlike in the tests that call it directly.
    machine.bus().attach(ucpd, Ucpd::kBase, Ucpd::kSize);
    ucpd.connect_dma(dma);
    auto ch = [&](unsigned c, uint32_t r, uint32_t v) { dma.write(Gpdma::channel_offset(c, r), v, 4); };
    uint8_t* sram = machine.sram();
    std::memset(sram, 0, 64);
    // Channel 0: RXDR to SRAM, bytes, destination incrementing.
    ch(0, Gpdma::Tr1, 1u << 19);
    ch(0, Gpdma::Tr2, Ucpd::kDmaRequestRx);
    // The block is larger than the six-byte message, so the end of the message comes with the
    // channel still open. Its 32 bytes stop just where the transmit data begins.
    ch(0, Gpdma::Br1, 32);
    ch(0, Gpdma::Sar, Ucpd::kBase + Ucpd::Rxdr);
    ch(0, Gpdma::Dar, Machine::kSramBase);
    ch(0, Gpdma::Cr, 1);
    // Channel 1: SRAM to TXDR, source incrementing, destination request.
    const uint8_t request[6] = {0x42, 0x10, 0x2C, 0xB1, 0x04, 0x13};
    std::memcpy(sram + 32, request, sizeof request);
    ch(1, Gpdma::Tr1, 1u << 3);
    ch(1, Gpdma::Tr2, Ucpd::kDmaRequestTx | (1u << 10));
    ch(1, Gpdma::Br1, sizeof request);
    ch(1, Gpdma::Sar, Machine::kSramBase + 32);
    ch(1, Gpdma::Dar, Ucpd::kBase + Ucpd::Txdr);
    ch(1, Gpdma::Cr, 1);

    // Both channels are armed before the requests are enabled, so the first byte already finds a
    // channel waiting.
    enable((1u << Ucpd::Cfgr1RxDmaEn) | (1u << Ucpd::Cfgr1TxDmaEn));
    receiver_on_cc1();
    ucpd.frame_to_chip(kCapsFrame);
    run_for(pd_frame_time(kCapsFrame));
    EXPECT_TRUE(flag(Ucpd::SrRxMsgEnd));
    EXPECT_FALSE(flag(Ucpd::SrRxOvr));
    EXPECT_EQ(std::vector<uint8_t>(sram, sram + kCapsFrame.bytes.size()), kCapsFrame.bytes);

    set(Ucpd::TxOrdsetr, Ucpd::kOrderedSetSop);
    set(Ucpd::TxPayszr, sizeof request);
    set(Ucpd::Cr, ucpd.reg(Ucpd::Cr) | (1u << Ucpd::CrTxSend));
    // Only the length of this zero-filled frame matters; it matches the six bytes of the request.
    run_for(pd_frame_time(PdFrame{PdOrderedSet::Sop, std::vector<uint8_t>(6)}));
    EXPECT_TRUE(flag(Ucpd::SrTxMsgSent));
    ASSERT_EQ(partner.frames.size(), 1u);
    EXPECT_EQ(partner.frames[0].bytes, std::vector<uint8_t>(request, request + 6));
    // The DMA block is a local and goes away before the fixture's machine, so the bus must let go
    // of it first.
    machine.bus().detach(ucpd);
    machine.bus().detach(dma);
}

} // namespace
