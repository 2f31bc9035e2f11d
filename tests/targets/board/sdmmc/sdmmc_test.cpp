// The SD host on the virtual board with a memory-backed card of each kind: initialisation and its log,
// addressing, block transfers (aligned and not), range checks, faults and the alive flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/log/log.h"
#include "platform/devices/sd_card/sd_card.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/init/init.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "tests/support/virtual_board.h"

namespace {

using vdev::CardKind;

// The tests call the SD host driver on a kernel task and compare three views of the same work: the
// returned error, the driver's log lines and the commands and blocks seen by the simulated card.
// insert() builds a new board and card, and must come before run() and before any use of sram() or
// block(). run() sets up the vector table, the log and the host, then calls the body, which
// initialises the card itself so that tests can change the card first. Buffers lie in the
// machine's SRAM, and block() reaches the card's content directly.
constexpr uint64_t kCardBlocks = 8192; // 4 MiB
constexpr uint32_t kLimitMs = 10000;

// The log handler's context is the string to append to; the text is taken by its size, so it needs
// no terminator.
void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// The host's log lines as "level letter:message".
std::vector<std::string> host_lines(const std::string& log) {
    // The leading bracket closes the level field, so the character just before a match is the
    // level letter. "[E][MavoHalSDMMC] ...Address out of range" becomes "E:Address out of range".
    static const std::string kTag = "][MavoHalSDMMC] \x1b[0m";
    std::vector<std::string> lines;
    for (size_t at = log.find(kTag); at != std::string::npos; at = log.find(kTag, at + 1)) {
        size_t end = log.find("\r\n", at);
        lines.push_back(log.substr(at - 1, 1) + ":" + log.substr(at + kTag.size(), end - at - kTag.size()));
    }
    return lines;
}

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> data(bytes);
    // The term i / 512 makes blocks differ: 512 * 7 is a multiple of 256, so without it every
    // block would hold the same bytes and a swapped or repeated block would go unnoticed.
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(seed + i * 7 + i / 512);
    return data;
}

class SdmmcTest : public ::testing::Test {
  protected:
    // A fresh board with a fresh card of the kind.
    vdev::SdCard& insert(CardKind kind) {
        board_.reset(); // one machine at a time
        board_ = std::make_unique<vtest::VirtualBoard>();
        auto store = std::make_unique<vdev::MemoryBlockStore>(kCardBlocks);
        // Taken before ownership moves to the board. The pointer, like card_, is good only until
        // the next insert() destroys that board.
        store_ = store.get();
        return *(card_ = &board_->insert_card(std::move(store), kind));
    }
    // Runs body on a kernel task with the log captured at debug level and the host initialised.
    void run(const std::function<void()>& body, bool have_rtos = false) {
        // For runs that must finish. Tests that expect another end call run_to_end() and check the
        // result themselves.
        auto result = run_to_end(body, have_rtos);
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log_;
    }
    vstm32::RunResult run_to_end(const std::function<void()>& body, bool have_rtos = false) {
        return board_->run_kernel_test([&] {
            mavo_hal_cortex_init_early();
            mavo_hal_os_init(); // the board's vector table, which the host's interrupt goes into
            mavo_log_init();
            // The handler and the debug level are set before the host starts, so that its "Init
            // OK" and its debug lines are captured as well.
            mavo_log_add_handler({capture, &log_});
            mavo_log_set_level(MavoLogLevelDebug);
            mavo_hal_sdmmc_init(have_rtos);
            body();
        });
    }
    // A DMA-reachable buffer in SRAM, below the heap.
    uint8_t* sram(size_t offset) { return board_->machine().sram() + 0x10000 + offset; }
    // Points into the card's own memory, past the driver, to plant data before a read or check it
    // after a write. The index is not checked.
    uint8_t* block(uint64_t index) { return store_->data().data() + index * 512; }
    std::vector<vdev::CardCommand> commands(uint8_t index) const {
        std::vector<vdev::CardCommand> found;
        // Application commands share numbers with the ordinary ones, so they are left out here.
        for (const auto& command : card_->trace)
            if (command.index == index && !command.app)
                found.push_back(command);
        return found;
    }

    std::unique_ptr<vtest::VirtualBoard> board_;
    vdev::MemoryBlockStore* store_ = nullptr;
    vdev::SdCard* card_ = nullptr;
    std::string log_;
};

TEST_F(SdmmcTest, EveryCardKindInitialisesWithItsLogLinesAndIdentity) {
    // The driver tries MMC first, so for an SD card a failed MMC attempt with its error line is
    // part of a normal start.
    const std::vector<std::string> kSdLines = {"I:Init OK", "E:sdmmc_init_mmc failed",
                                               "I:MMC init failed, trying SD card"};
    auto sd = [&](const char* cmd8_line) {
        auto lines = kSdLines;
        lines.push_back(cmd8_line);
        return lines;
    };
    struct Case {
        CardKind kind;
        MavoHalSdType type;
        MavoHalSdVersion version;
        MavoHalSdSpeed speed;
        std::vector<std::string> lines;
    } cases[] = {
        {CardKind::SdV1, MavoHalSdTypeSC, MavoHalSdVersion1, MavoHalSdSpeedNormal,
         sd("D:No response to CMD8, assume SD card v1.x")},
        {CardKind::SdV2Standard, MavoHalSdTypeSC, MavoHalSdVersion2, MavoHalSdSpeedNormal,
         sd("D:Response to CMD8, assume SD card v2.x")},
        {CardKind::SdHighCapacity, MavoHalSdTypeHCXC, MavoHalSdVersion2, MavoHalSdSpeedUltraHigh,
         sd("D:Response to CMD8, assume SD card v2.x")},
        {CardKind::MmcLowCapacity,
         MavoHalSdTypeMMCLowCapacity,
         MavoHalSdVersion1,
         MavoHalSdSpeedHigh,
         {"I:Init OK", "D:Found low capacity MMC"}},
        {CardKind::MmcHighCapacity,
         MavoHalSdTypeMMCHighCapacity,
         MavoHalSdVersion1,
         MavoHalSdSpeedHigh,
         {"I:Init OK", "D:Found high capacity MMC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // insert() does not clear the log, so the lines of the previous card would otherwise be
        // compared too.
        log_.clear();
        vdev::SdCard& card = insert(c.kind);
        // Both errors start with a failure value, so they read as success only if the calls really
        // ran.
        MavoHalSdError error = MavoHalSdErrorOther, info_error = MavoHalSdErrorOther;
        MavoHalSdInfo info{};
        bool alive = false;
        run([&] {
            error = mavo_hal_sdmmc_init_card();
            alive = mavo_hal_sd_alive();
            info_error = mavo_hal_sdmmc_get_card_info(&info);
        });
        EXPECT_EQ(error, MavoHalSdErrorNone);
        EXPECT_TRUE(alive);
        EXPECT_EQ(info_error, MavoHalSdErrorNone);
        EXPECT_EQ(host_lines(log_), c.lines);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.version, c.version);
        EXPECT_EQ(info.speed, c.speed);
        EXPECT_EQ(info.logical_block_count, kCardBlocks);
        EXPECT_EQ(info.logical_block_size, 512u);
        EXPECT_EQ(card.bus_width(), 4u);
        // A default identity holds the same values as the inserted card, which was given no other.
        vdev::CardIdentity identity;
        EXPECT_EQ(info.manufacturer_id, identity.manufacturer_id);
        EXPECT_EQ(info.product_serial_number, identity.serial);
        EXPECT_EQ(info.manufacturing_year, identity.year);
        EXPECT_EQ(info.manufacturing_month, identity.month);
        EXPECT_EQ(info.product_revision_major, 1u);
        EXPECT_EQ(info.product_revision_minor, 0u);
        bool mmc = card.is_mmc();
        EXPECT_EQ(std::string(info.oem_id), mmc ? "T" : "VT") << "an MMC's OEM id is one byte";
        // The length is passed because the name is compared by its fixed width: six characters for
        // MMC, with a trailing space here, and five for SD.
        EXPECT_EQ(std::string(info.product_name, mmc ? 6 : 5), mmc ? "VCARD " : "VCARD");
    }
}

TEST_F(SdmmcTest, OddAddressReadMovesOneBlockAtATimeAndReturnsTheBytes) {
    insert(CardKind::SdHighCapacity);
    auto data = pattern(4 * 512, 3);
    std::memcpy(block(10), data.data(), data.size());
    // One byte off alignment, which makes the driver give up the multiple-block command.
    uint8_t* buffer = sram(1);
    MavoHalSdError error = MavoHalSdErrorOther;
    run([&] {
        ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
        error = mavo_hal_sdmmc_read_blocks(buffer, 10, 4, kLimitMs);
    });
    EXPECT_EQ(error, MavoHalSdErrorNone);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer));
    // Four single reads with arguments 10 to 13 are expected, and no command 18.
    auto singles = commands(17);
    ASSERT_EQ(singles.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(singles[i].argument, 10 + i);
    EXPECT_TRUE(commands(18).empty());
}

TEST_F(SdmmcTest, LastBlockReadsAndOnePastAnswersParamWithoutACardCommand) {
    insert(CardKind::SdHighCapacity);
    std::memset(block(kCardBlocks - 1), 0x6C, 512);
    uint8_t* buffer = sram(0);
    // The last read starts as a failure and the two bad requests as successes, each the opposite
    // of what is expected.
    MavoHalSdError last = MavoHalSdErrorOther, past = MavoHalSdErrorNone, straddling = MavoHalSdErrorNone;
    size_t trace_before = 0, trace_after = 0;
    bool alive = false;
    run([&] {
        ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
        last = mavo_hal_sdmmc_read_blocks(buffer, kCardBlocks - 1, 1, kLimitMs);
        trace_before = card_->trace.size();
        past = mavo_hal_sdmmc_read_blocks(buffer, kCardBlocks, 1, kLimitMs);
        // Starts on the valid block 8191 but needs 8192 too, so the check must cover the end of
        // the range and not just its start.
        straddling = mavo_hal_sdmmc_write_blocks(buffer, kCardBlocks - 1, 2, kLimitMs);
        trace_after = card_->trace.size();
        alive = mavo_hal_sd_alive();
    });
    EXPECT_EQ(last, MavoHalSdErrorNone);
    EXPECT_EQ(buffer[0], 0x6C);
    EXPECT_EQ(buffer[511], 0x6C);
    EXPECT_EQ(past, MavoHalSdErrorParam);
    EXPECT_EQ(straddling, MavoHalSdErrorParam);
    EXPECT_EQ(trace_after, trace_before) << "the card saw nothing";
    // A refused request says nothing about the card, so it must not mark it as gone.
    EXPECT_TRUE(alive);
    EXPECT_NE(log_.find("[E][MavoHalSDMMC] \x1b[0mAddress out of range\r\n"), std::string::npos);
}

TEST_F(SdmmcTest, BlockAddressedCardsGetBlockNumbersOthersByteAddresses) {
    // Block 8 is sent as 8 to a block-addressed card and as 8 * 512 = 4096 to the others.
    struct Case {
        CardKind kind;
        uint32_t argument_for_block_8;
    } cases[] = {
        {CardKind::SdHighCapacity, 8}, {CardKind::MmcHighCapacity, 8},      {CardKind::SdV2Standard, 8 * 512},
        {CardKind::SdV1, 8 * 512},     {CardKind::MmcLowCapacity, 8 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        insert(c.kind);
        // Different fill bytes in the two blocks show that the second half of the double read came
        // from block 9.
        std::memset(block(8), 0x42, 512);
        std::memset(block(9), 0x43, 512);
        uint8_t* buffer = sram(0);
        MavoHalSdError single = MavoHalSdErrorOther, multiple = MavoHalSdErrorOther;
        run([&] {
            ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
            single = mavo_hal_sdmmc_read_blocks(buffer, 8, 1, kLimitMs);
            multiple = mavo_hal_sdmmc_read_blocks(buffer, 8, 2, kLimitMs);
        });
        EXPECT_EQ(single, MavoHalSdErrorNone);
        EXPECT_EQ(multiple, MavoHalSdErrorNone);
        // One block must go out as a single read and two as a multiple read, both with the same
        // start address.
        ASSERT_EQ(commands(17).size(), 1u);
        EXPECT_EQ(commands(17)[0].argument, c.argument_for_block_8);
        ASSERT_EQ(commands(18).size(), 1u);
        EXPECT_EQ(commands(18)[0].argument, c.argument_for_block_8);
        EXPECT_EQ(card_->trace.back().index, 13) << "status poll after the stop";
        EXPECT_EQ(buffer[0], 0x42);
        EXPECT_EQ(buffer[512], 0x43);
    }
}

TEST_F(SdmmcTest, TransferFailuresAnswerTheirErrorAndMarkTheCardNotAlive) {
    struct Case {
        const char* what;
        std::function<void(vdev::SdCard&)> arrange;
        uint32_t count;
        uint32_t limit_ms;
        MavoHalSdError expected;
        // The reads start at block 5, so the faulty block 7 is the third of four. The 400 blocks
        // are 204800 bytes, far more than the bus can move in 1 ms, yet still inside the card's
        // range.
        std::string line;
    } cases[] = {
        {"the card stops sending", [](vdev::SdCard& c) { c.faults.data_timeout = true; }, 1, kLimitMs,
         MavoHalSdErrorDataTimeout, "E:DMA operation error 0x00000008 for 1 blocks at 0x00000005"},
        {"data CRC error in the third block", [](vdev::SdCard& c) { c.faults.read_error_block = 7; }, 4,
         kLimitMs, MavoHalSdErrorDataCrcFail, "E:DMA operation error 0x00000002 for 4 blocks at 0x00000005"},
        {"the transfer outlasts its limit", [](vdev::SdCard&) {}, 400, 1, MavoHalSdErrorTimeout,
         "E:DMA operation timeout for 400 blocks at 0x00000005"},
        {"the card is gone", [](vdev::SdCard& c) { c.faults.removed = true; }, 1, kLimitMs,
         MavoHalSdErrorOther, "E:SDMMC_CmdReadSingle/MultiBlock failed with error 0x00000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        vdev::SdCard& card = insert(CardKind::SdHighCapacity);
        MavoHalSdError error = MavoHalSdErrorNone, info_error = MavoHalSdErrorNone;
        bool alive_before = false, alive_after = true;
        MavoHalSdInfo info{};
        run([&] {
            ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
            alive_before = mavo_hal_sd_alive();
            // The fault is set after a good initialisation, so it strikes the transfer and the
            // alive flag has something to lose.
            c.arrange(card);
            error = mavo_hal_sdmmc_read_blocks(sram(0), 5, c.count, c.limit_ms);
            alive_after = mavo_hal_sd_alive();
            info_error = mavo_hal_sdmmc_get_card_info(&info);
        });
        EXPECT_EQ(error, c.expected);
        EXPECT_TRUE(alive_before);
        EXPECT_FALSE(alive_after);
        // Once the card is marked not alive, asking for its information must answer that it is
        // absent.
        EXPECT_EQ(info_error, MavoHalSdErrorCardAbsent);
        auto lines = host_lines(log_);
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << log_;
    }
}

TEST_F(SdmmcTest, LockedCardAndCardWithoutFourBitBusFailInitialisation) {
    struct Case {
        const char* what;
        void (*arrange)(vdev::SdCard&);
        MavoHalSdError expected;
        std::vector<std::string> last_lines;
    } cases[] = {
        {"locked",
         [](vdev::SdCard& c) { c.locked = true; },
         MavoHalSdErrorLockUnlockFailed,
         {"E:SD Card unlock failed", "E:SD card init failed"}},
        {"1-bit only",
         [](vdev::SdCard& c) { c.four_bit_capable = false; },
         MavoHalSdErrorRequestNotApplicable,
         {"D:Response to CMD8, assume SD card v2.x", "E:SD card init failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.clear();
        vdev::SdCard& card = insert(CardKind::SdHighCapacity);
        // Here the card is changed before the run, because the initialisation itself has to fail.
        c.arrange(card);
        MavoHalSdError error = MavoHalSdErrorNone;
        bool alive = true;
        run([&] {
            error = mavo_hal_sdmmc_init_card();
            alive = mavo_hal_sd_alive();
        });
        EXPECT_EQ(error, c.expected);
        EXPECT_FALSE(alive);
        auto lines = host_lines(log_);
        // Makes sure that stepping back two lines from the end stays inside the vector.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), c.last_lines);
        // Command 6 sent as an application command sets an SD card's bus width; the app flag tells
        // it from the ordinary command 6.
        bool bus_width_set =
            std::any_of(card.trace.begin(), card.trace.end(),
                        [](const vdev::CardCommand& command) { return command.app && command.index == 6; });
        EXPECT_FALSE(bus_width_set);
        EXPECT_EQ(card.bus_width(), 1u);
    }
}

TEST_F(SdmmcTest, PowerCutEndsTheRunWithTheWrittenBlocksOnTheCard) {
    vdev::SdCard& card = insert(CardKind::SdHighCapacity);
    // Power goes after two of the four blocks, so blocks 50 and 51 must hold data and 52 and 53
    // must still be zero.
    card.faults.power_cut_after_writes = 2;
    auto data = pattern(4 * 512, 5);
    std::memcpy(sram(0), data.data(), data.size());
    bool returned = false;
    // run() would fail here, since it demands a finished run and this one ends with the power off.
    auto result = run_to_end([&] {
        ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
        mavo_hal_sdmmc_write_blocks(sram(0), 50, 4, kLimitMs);
        returned = true;
    });
    EXPECT_EQ(result.end, vstm32::RunEnd::PowerOff) << result.detail;
    // Still false, because the write call never comes back once the power is gone.
    EXPECT_FALSE(returned);
    EXPECT_EQ(card.blocks_written, 2u);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, block(50)));
    EXPECT_TRUE(std::all_of(block(52), block(54), [](uint8_t byte) { return byte == 0; }));
}

// Both ways of waiting for the interrupt: the flags word before the kernel's services, the event flag after.
class SdmmcWriteTest : public SdmmcTest, public ::testing::WithParamInterface<bool> {};

// Runs with both values of have_rtos, which run() passes to the host's initialisation.
TEST_P(SdmmcWriteTest, WrittenBlocksLandOnTheCardAndReadBack) {
    insert(CardKind::SdHighCapacity);
    auto aligned = pattern(3 * 512, 11);
    auto unaligned = pattern(2 * 512, 99);
    std::memcpy(sram(0), aligned.data(), aligned.size());
    // The four buffers start far enough apart that none overlaps another: the longest is 1536
    // bytes, or 0x600.
    std::memcpy(sram(0x1003), unaligned.data(), unaligned.size());
    std::vector<MavoHalSdError> errors;
    uint8_t* back = sram(0x2000);
    uint8_t* back_odd = sram(0x3001);
    run(
        [&] {
            ASSERT_EQ(mavo_hal_sdmmc_init_card(), MavoHalSdErrorNone);
            errors.push_back(mavo_hal_sdmmc_write_blocks(sram(0), 100, 3, kLimitMs));
            errors.push_back(mavo_hal_sdmmc_write_blocks(sram(0x1003), 200, 2, kLimitMs));
            errors.push_back(mavo_hal_sdmmc_read_blocks(back, 100, 3, kLimitMs));
            errors.push_back(mavo_hal_sdmmc_read_blocks(back_odd, 200, 2, kLimitMs));
            // A write of zero blocks counts as success and must add neither a command nor a
            // written block to the totals below.
            errors.push_back(mavo_hal_sdmmc_write_blocks(sram(0), 300, 0, kLimitMs));
        },
        GetParam());
    EXPECT_EQ(errors, std::vector<MavoHalSdError>(5, MavoHalSdErrorNone));
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), block(100)));
    EXPECT_TRUE(std::equal(unaligned.begin(), unaligned.end(), block(200)));
    EXPECT_TRUE(std::equal(aligned.begin(), aligned.end(), back));
    EXPECT_TRUE(std::equal(unaligned.begin(), unaligned.end(), back_odd));
    // Three aligned blocks and two unaligned ones.
    EXPECT_EQ(card_->blocks_written, 5u);
    // Only the aligned write may use the multiple-block command.
    EXPECT_EQ(commands(25).size(), 1u);
    EXPECT_EQ(commands(24).size(), 2u) << "the unaligned buffer goes one block at a time";
    // One stop belongs to the aligned write and one to the aligned read; single-block transfers
    // need none.
    EXPECT_EQ(commands(12).size(), 2u) << "a stop after each multiple-block transfer";
}

INSTANTIATE_TEST_SUITE_P(Waits, SdmmcWriteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EventFlag" : "FlagsWord"; });

} // namespace
