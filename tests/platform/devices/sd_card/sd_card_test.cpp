// The card's state machine: a command its state does not take changes nothing, gets no answer and sets the
// illegal-command bit in the next R1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/devices/sd_card/sd_card.h"

namespace {

using vdev::CardKind;
using vdev::SdCard;
using vstm32::SdResponse;

constexpr uint32_t kIllegalCommand = 1u << 22;
constexpr uint32_t kRcaArgument = SdCard::kRca << 16;

uint32_t state_of(const SdResponse& r1) {
    return (r1.words[0] >> 9) & 0xF;
}

struct Card {
    explicit Card(CardKind kind) : card(store, kind) {
        card.on_misuse = [this](const std::string& text) { misuse.push_back(text); };
    }
    SdResponse send(uint8_t index, uint32_t argument = 0) { return card.command(index, argument, false); }
    SdResponse app(uint8_t index, uint32_t argument = 0) {
        send(55, card.is_mmc() ? 0 : kRcaArgument);
        return send(index, argument);
    }
    // Idle to stand-by, as a host identifies the card.
    void identify() {
        send(0);
        if (card.is_mmc()) {
            for (int i = 0; i < 3; ++i)
                send(1, 0x40FF8080);
            send(2);
            send(3, kRcaArgument);
        } else {
            send(8, 0x1AA);
            for (int i = 0; i < 3; ++i) {
                send(55);
                send(41, 0x40FF8000);
            }
            send(2);
            send(3);
        }
    }
    void select() {
        identify();
        send(7, kRcaArgument);
    }
    vdev::MemoryBlockStore store{2048};
    SdCard card;
    std::vector<std::string> misuse;
};

// A command out of its state, from where the host put the card, and the state the card must still be in.
struct IllegalCase {
    const char* name;
    CardKind kind;
    void (*reach)(Card&);
    uint8_t index;
    bool app;
    uint32_t state_after;
};

void PrintTo(const IllegalCase& c, std::ostream* os) {
    *os << c.name;
}

void in_transfer(Card& c) {
    c.select();
}
void in_standby(Card& c) {
    c.identify();
}
void in_idle(Card& c) {
    c.send(0);
}
void in_sending(Card& c) {
    c.select();
    c.send(18, 0);
}

class SdCardIllegalCommandTest : public testing::TestWithParam<IllegalCase> {};

TEST_P(SdCardIllegalCommandTest, ChangesNothingAndFlagsTheNextResponse) {
    const IllegalCase& c = GetParam();
    Card card(c.kind);
    c.reach(card);
    ASSERT_TRUE(card.misuse.empty()) << card.misuse.front();
    SdResponse refused = c.app ? card.app(c.index, 0x40FF8000) : card.send(c.index, kRcaArgument);
    EXPECT_TRUE(refused.timeout);
    EXPECT_EQ(card.misuse.size(), 1u);
    if (c.state_after == 0) {
        // The idle state answers no CMD13; CMD55 carries the bit there.
        SdResponse next = card.send(55);
        EXPECT_TRUE(next.words[0] & kIllegalCommand);
        EXPECT_EQ(state_of(next), 0u);
        return;
    }
    SdResponse next = card.send(13, kRcaArgument);
    EXPECT_TRUE(next.words[0] & kIllegalCommand);
    EXPECT_EQ(state_of(next), c.state_after);
    EXPECT_FALSE(card.send(13, kRcaArgument).words[0] & kIllegalCommand) << "reported once";
}

INSTANTIATE_TEST_SUITE_P(
    States, SdCardIllegalCommandTest,
    testing::Values(
        IllegalCase{"csd_in_transfer", CardKind::SdHighCapacity, in_transfer, 9, false, 4},
        IllegalCase{"interface_condition_in_transfer", CardKind::SdHighCapacity, in_transfer, 8, false, 4},
        IllegalCase{"op_cond_in_transfer", CardKind::SdHighCapacity, in_transfer, 41, true, 4},
        IllegalCase{"cid_in_standby", CardKind::SdV2Standard, in_standby, 2, false, 3},
        IllegalCase{"read_in_standby", CardKind::SdV2Standard, in_standby, 17, false, 3},
        IllegalCase{"bus_width_in_standby", CardKind::SdHighCapacity, in_standby, 6, true, 3},
        IllegalCase{"stop_in_transfer", CardKind::SdHighCapacity, in_transfer, 12, false, 4},
        IllegalCase{"write_while_sending", CardKind::SdHighCapacity, in_sending, 24, false, 5},
        IllegalCase{"mmc_csd_in_transfer", CardKind::MmcHighCapacity, in_transfer, 9, false, 4},
        IllegalCase{"mmc_op_cond_in_transfer", CardKind::MmcHighCapacity, in_transfer, 1, false, 4},
        IllegalCase{"relative_address_in_idle", CardKind::SdHighCapacity, in_idle, 3, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole identification and a read reach each state as the physical layer names them.
TEST(SdCard, WalksTheStatesOfTheIdentificationAndADataTransfer) {
    Card c(CardKind::SdHighCapacity);
    c.select();
    EXPECT_TRUE(c.misuse.empty()) << c.misuse.front();
    EXPECT_EQ(state_of(c.send(13, kRcaArgument)), 4u);
    c.send(17, 0);
    EXPECT_EQ(state_of(c.send(13, kRcaArgument)), 5u);
    std::vector<uint8_t> block;
    EXPECT_EQ(c.card.send_data(block, 512), vstm32::SdDataResult::Ok);
    EXPECT_EQ(state_of(c.send(13, kRcaArgument)), 4u);
    c.send(7, 0);
    EXPECT_EQ(state_of(c.send(13, kRcaArgument)), 3u);
    EXPECT_TRUE(c.misuse.empty());
}

// A card deselected while it still programs goes to disconnect, and to stand-by once the block is written.
TEST(SdCard, DeselectWhileProgrammingDisconnects) {
    Card c(CardKind::SdHighCapacity);
    c.select();
    c.send(24, 0);
    std::vector<uint8_t> block(512, 0xA5);
    ASSERT_EQ(c.card.receive_block(block.data()), vstm32::SdDataResult::Ok);
    EXPECT_EQ(state_of(c.card.command(13, kRcaArgument, true)), 7u);
    c.card.command(7, 0, true);
    EXPECT_EQ(state_of(c.card.command(13, kRcaArgument, true)), 8u);
    EXPECT_EQ(state_of(c.send(13, kRcaArgument)), 3u);
    EXPECT_TRUE(c.misuse.empty());
}

// A card of the first version does not know CMD8: no answer and the bit, but a host probing for it is no
// misuse.
TEST(SdCard, AnUnknownCommandIsNoMisuse) {
    Card c(CardKind::SdV1);
    c.send(0);
    EXPECT_TRUE(c.send(8, 0x1AA).timeout);
    EXPECT_TRUE(c.send(55).words[0] & kIllegalCommand);
    EXPECT_TRUE(c.misuse.empty());
}

// The transient error knob fails the one block transfer it names, reads and writes counted together, and no
// other: the same block read or written again goes through, as after a glitch on the bus.
TEST(SdCard, ATransientCrcErrorFailsOneTransferOnly) {
    enum Op { Read, Write };
    struct Case {
        const char* name;
        uint64_t error_at;
        std::vector<Op> ops; // each on block 5, single-block commands
        size_t failing;      // the op that fails
    } cases[] = {
        {"the first read", 0, {Read, Read, Read}, 0},
        {"a read after a write", 1, {Write, Read, Read}, 1},
        {"a write after reads", 2, {Read, Read, Write, Write}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Card c(CardKind::SdHighCapacity);
        c.select();
        c.card.faults.crc_error_at_transfer = k.error_at;
        for (size_t i = 0; i < k.ops.size(); ++i) {
            SCOPED_TRACE(i);
            auto expected = i == k.failing ? vstm32::SdDataResult::CrcError : vstm32::SdDataResult::Ok;
            if (k.ops[i] == Read) {
                c.send(17, 5);
                std::vector<uint8_t> block;
                EXPECT_EQ(c.card.send_data(block, 512), expected);
            } else {
                std::vector<uint8_t> block(512, static_cast<uint8_t>(0x10 + i));
                c.send(24, 5);
                EXPECT_EQ(c.card.receive_block(block.data()), expected);
                // A block the card refused is not written.
                uint8_t kept = c.store.data()[5 * 512];
                EXPECT_EQ(kept == block[0], i != k.failing);
                if (i == k.failing)
                    c.send(12); // the host ends the refused transfer
            }
        }
        EXPECT_EQ(c.card.block_transfers, k.ops.size());
        EXPECT_TRUE(c.misuse.empty()) << c.misuse.front();
    }
}

} // namespace
