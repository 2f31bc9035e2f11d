// SDMMC1 in front of card models: identification, addressing, block transfers by internal DMA, faults.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/devices/sd_card/sd_card.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/sdmmc/sdmmc.h"

namespace {

using namespace vstm32;
using vdev::CardKind;

// Plays the host driver in front of card models. Host holds the polled sequences: identify brings
// a card to the selected state, and transfer then sets up the data path and sends the command that
// uses it. The tests insert a card, run such a sequence on the machine, and afterwards judge the
// returned status flags, the memory and what the card recorded. The flags have to be taken from
// the return value, because the next command clears them.
constexpr uint32_t R(uint32_t offset) {
    return Sdmmc::kBase + offset;
}

struct Host {
    // Sends a command and waits for its end; answers the status flags it ended with.
    static uint32_t command(uint8_t index, uint32_t argument, unsigned wait_response, bool data = false) {
        // Clears the flags of earlier commands and transfers, so the status returned belongs to
        // this command.
        bus_write32(R(Sdmmc::Icr), 0xFFFFFFFF);
        bus_write32(R(Sdmmc::Argr), argument);
        // Bit 12 starts the command and bit 6 marks it as one with data. wait_response is 0 for no
        // response, 1 for a short one, 2 for a short one without CRC and 3 for a long one.
        bus_write32(R(Sdmmc::Cmdr), index | (wait_response << 8) | (1u << 12) | (data ? 1u << 6 : 0));
        uint32_t star = 0;
        do
            star = bus_read32(R(Sdmmc::Star));
        while (star & (1u << Sdmmc::CpsmAct));
        return star;
    }
    static uint32_t wait_data() {
        uint32_t star = 0;
        do
            star = bus_read32(R(Sdmmc::Star));
        // The error flags end the wait too. Waiting for DataEnd alone would keep a faulted
        // transfer polling until the run limit.
        while (!(star & ((1u << Sdmmc::DataEnd) | (1u << Sdmmc::DcrcFail) | (1u << Sdmmc::DTimeout) |
                         (1u << Sdmmc::IdmaTe))));
        return star;
    }
    static void identify(bool sd) {
        bus_write32(R(Sdmmc::Power), 3);
        command(0, 0, 0);
        if (sd) {
            command(8, 0x1AA, 1);
            // Command 41 is an application command and needs 55 before it on each try. Bit 31 of
            // the response says the card has finished powering up; ten tries bound the wait.
            for (int i = 0; i < 10; ++i) {
                command(55, 0, 1);
                command(41, 0xC1100000, 2);
                if (bus_read32(R(Sdmmc::Resp1)) & (1u << 31))
                    break;
            }
        } else {
            for (int i = 0; i < 10; ++i) {
                command(1, 0xC0FF8000, 2);
                if (bus_read32(R(Sdmmc::Resp1)) & (1u << 31))
                    break;
            }
        }
        command(2, 0, 3);
        // An MMC is given its address by the host here, while an SD card chooses its own. The
        // later commands use kRca for both, without reading the response.
        command(3, sd ? 0 : vdev::SdCard::kRca << 16, 1);
        command(7, vdev::SdCard::kRca << 16, 1);
    }
    static uint32_t transfer(uint8_t index, uint32_t argument, void* buffer, uint32_t bytes, bool read) {
        bus_write32(R(Sdmmc::Dlenr), bytes);
        // The block size is a power of two: 9 stands for 512 bytes. The value 2 sets the direction
        // from card to host. Length, direction and buffer are all written before the command,
        // since data may follow it at once.
        bus_write32(R(Sdmmc::Dctrl), (9u << 4) | (read ? 2u : 0u));
        bus_write32(R(Sdmmc::Idmactrlr), 1);
        bus_write32(R(Sdmmc::Idmabaser), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
        uint32_t star = command(index, argument, 1, true);
        // Without a response no data will come, so waiting for it would be pointless. The caller
        // sees the command's flags and no DataEnd.
        if (!(star & (1u << Sdmmc::CmdRend)))
            return star;
        return wait_data();
    }
};

struct SdmmcBench : ::testing::Test {
    Machine machine;
    Sdmmc sdmmc{machine};
    SdmmcBench() { machine.bus().attach(sdmmc, Sdmmc::kBase, Sdmmc::kSize); }
    template <typename F> void run(F body) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            10 * kPicosPerSecond);
    }
    // This pointer serves both the test's own accesses and, cut to 32 bits, the DMA's base
    // address, so the machine's SRAM has to lie below 4 GB in the test process.
    uint8_t* sram_buffer(size_t offset = 0) { return machine.sram() + 0x1000 + offset; }
};

TEST_F(SdmmcBench, AddressingFollowsTheCardKind) {
    struct Case {
        CardKind kind;
        bool sd;
        // High-capacity cards are addressed in blocks, the others in bytes, so block 8 is either 8
        // or 8 * 512 = 4096.
        uint32_t argument_for_block_8;
    } cases[] = {
        {CardKind::SdHighCapacity, true, 8},
        {CardKind::SdV2Standard, true, 8 * 512},
        {CardKind::SdV1, true, 8 * 512},
        {CardKind::MmcHighCapacity, false, 8},
        {CardKind::MmcLowCapacity, false, 8 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        vdev::MemoryBlockStore store(4096);
        // Fills just block 8, so a card that takes the argument in the wrong unit does not deliver
        // a full block of 0xA5.
        std::memset(store.data().data() + 8 * 512, 0xA5, 512);
        vdev::SdCard card(store, c.kind);
        sdmmc.insert(&card);
        uint32_t star = 0;
        run([&] {
            Host::identify(c.sd);
            star = Host::transfer(17, c.argument_for_block_8, sram_buffer(), 512, true);
        });
        EXPECT_TRUE(star & (1u << Sdmmc::DataEnd)) << std::hex << star;
        EXPECT_EQ(sram_buffer()[0], 0xA5);
        EXPECT_EQ(sram_buffer()[511], 0xA5);
        ASSERT_FALSE(card.trace.empty());
        EXPECT_EQ(card.trace.back().index, 17);
    }
}

TEST_F(SdmmcBench, WritesLandInTheStoreAndTheCardIsBusyAfterwards) {
    vdev::MemoryBlockStore store(4096);
    vdev::SdCard card(store, CardKind::SdHighCapacity);
    sdmmc.insert(&card);
    std::memset(sram_buffer(), 0x5A, 1024);
    uint32_t star = 0, busy_status = 0;
    run([&] {
        Host::identify(true);
        // 1024 bytes from block 100 cover blocks 100 and 101. The checks below take the first and
        // last byte written and the first byte of block 102, which must stay 0.
        star = Host::transfer(25, 100, sram_buffer(), 1024, false);
        Host::command(12, 0, 1);
        // Sent straight after the stop command, while the card is still busy. Bits 9..12 of its
        // response hold the card state, and 7 is programming.
        Host::command(13, vdev::SdCard::kRca << 16, 1);
        busy_status = bus_read32(R(Sdmmc::Resp1));
    });
    EXPECT_TRUE(star & (1u << Sdmmc::DataEnd));
    EXPECT_EQ(store.data()[100 * 512], 0x5A);
    EXPECT_EQ(store.data()[102 * 512 - 1], 0x5A);
    EXPECT_EQ(store.data()[102 * 512], 0);
    EXPECT_EQ(card.blocks_written, 2u);
    EXPECT_EQ((busy_status >> 9) & 0xFu, 7u) << "still programming right after the last block";
}

TEST_F(SdmmcBench, FaultsShowAsTheirFlags) {
    struct Case {
        const char* what;
        void (*arrange)(vdev::SdCard&);
        // An offset of 2 breaks the word alignment the DMA demands; the other cases use 0, so that
        // their card fault is what ends the transfer.
        uint32_t buffer_offset;
        unsigned flag;
    } cases[] = {
        {"read error at block 8", [](vdev::SdCard& c) { c.faults.read_error_block = 8; }, 0, Sdmmc::DcrcFail},
        {"card stops sending", [](vdev::SdCard& c) { c.faults.data_timeout = true; }, 0, Sdmmc::DTimeout},
        {"unaligned buffer refused by the DMA", [](vdev::SdCard&) {}, 2, Sdmmc::IdmaTe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdev::MemoryBlockStore store(4096);
        vdev::SdCard card(store, CardKind::SdHighCapacity);
        c.arrange(card);
        sdmmc.insert(&card);
        uint32_t star = 0;
        run([&] {
            Host::identify(true);
            star = Host::transfer(17, 8, sram_buffer(c.buffer_offset), 512, true);
        });
        EXPECT_TRUE(star & (1u << c.flag)) << std::hex << star;
        EXPECT_FALSE(star & (1u << Sdmmc::DataEnd));
    }
}

TEST_F(SdmmcBench, RemovedCardAnswersNothing) {
    vdev::MemoryBlockStore store(4096);
    vdev::SdCard card(store, CardKind::SdHighCapacity);
    card.faults.removed = true;
    sdmmc.insert(&card);
    uint32_t star = 0;
    run([&] {
        bus_write32(R(Sdmmc::Power), 3);
        // Calls command directly because identify drops the status flags, and the timeout flag is
        // what this test is about.
        star = Host::command(8, 0x1AA, 1);
    });
    EXPECT_TRUE(star & (1u << Sdmmc::CTimeout));
}

} // namespace
