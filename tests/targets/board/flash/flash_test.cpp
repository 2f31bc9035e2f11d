// The board's flash driver on the virtual board: geometry from the size word, page programming in bursts
// and quad-words, bank selection, the fatal checks and controller errors, the option-bit fix.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/runtime/check/check.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/icache/icache.h"
#include "targets/board/flash/flash.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::FlashController;
using vstm32::RunEnd;

constexpr size_t kBase = 0x08000000;
constexpr size_t kPage = 8192;
// Source paths expected in crash reports; range checks on pages and OTP blocks sit in the geometry
// file, programming and erase checks in the driver.
const std::string kDriver = "targets/board/flash/flash.cpp";
const std::string kGeometry = "targets/board/flash/flash_geometry.cpp";

// Bytes step by 13 and wrap at 256, so seed 5 gives 5, 18, 31 and so on. Since 13 is odd, the
// sequence repeats after 256 bytes, and data of two different seeds differs at each offset.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
}

// Tests in this fixture may run several bodies on one board. Flash contents and the model's
// counters and erase log carry over between those runs, so expected counts are totals since the
// test began, while the text log covers the latest run.
class FlashDriverTest : public ::testing::Test {
  protected:
    // Runs body with the runtime started, after a reset if the board ran before (flash and its model's
    // records survive it); the log collects what the image printed.
    vstm32::RunResult run(const std::function<void()>& body) {
        // A board that has already run, perhaps to a crash, must be reset before another body can
        // start on it.
        if (ran)
            board.reset_for_reboot();
        ran = true;
        log.clear();
        return board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            body();
        });
    }
    // The assertion returns from this helper alone; the calling test goes on with its next line.
    void run_to_end(const std::function<void()>& body) {
        auto result = run(body);
        ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    }
    // The body must stop the system with a crash report carrying text, from the check in file that holds
    // code.
    void expect_crash(const std::function<void()>& body, const std::string& text, const std::string& file,
                      const std::string& code) {
        auto result = run(body);
        EXPECT_EQ(result.end, RunEnd::Reset) << result.detail;
        EXPECT_NE(log.find("[CRASH]"), std::string::npos) << log;
        EXPECT_NE(log.find(text), std::string::npos) << log;
        EXPECT_TRUE(vtest::crashed_at(result, file, code));
    }
    // Pages are numbered straight through both banks, so on the 4 MiB chip index 256 is the first
    // page of bank 2.
    const uint8_t* page(unsigned index) { return board.machine().flash() + index * kPage; }
    // Erased flash reads as 0xFF.
    bool erased(const uint8_t* bytes, size_t size) const {
        return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0xFF; });
    }

    vtest::VirtualBoard board;
    std::string log;
    bool ran = false;
};

TEST_F(FlashDriverTest, GeometryOfTheFourMegabyteChip) {
    struct Case {
        size_t address;
        int16_t page;
    };
    // The edges of the range: the last byte of page 0 and the first of page 1, one byte below the
    // base, the last byte of the 4 MiB (0x3FFFFF / 8192 = 511) and the first beyond it. The OTP
    // area and address 0 lie outside main flash and give -1 too.
    const Case cases[] = {
        {kBase, 0},
        {kBase + kPage - 1, 0},
        {kBase + kPage, 1},
        {kBase - 1, -1},
        {kBase + (4u << 20) - 1, 511},
        {kBase + (4u << 20), -1},
        {0x0BFA0000, -1},
        {0, -1},
    };
    run_to_end([&] {
        EXPECT_EQ(mavo_hal_flash_get_base(), kBase);
        EXPECT_EQ(mavo_hal_flash_get_page_size(), kPage);
        EXPECT_EQ(mavo_hal_flash_get_free_end_address(), reinterpret_cast<const void*>(0x08400000));
        for (const Case& c : cases)
            EXPECT_EQ(mavo_hal_flash_get_page_number(c.address), c.page) << std::hex << c.address;
    });
}

TEST_F(FlashDriverTest, UnreadableSizeWordMeansFourMegabytes) {
    // Both all ones and zero must be refused as a size; taken literally, zero would leave no pages
    // at all.
    for (uint16_t word : {uint16_t{0xFFFF}, uint16_t{0}}) {
        board.flash().set_size_word(word);
        run_to_end([&] {
            EXPECT_EQ(mavo_hal_flash_get_free_end_address(), reinterpret_cast<const void*>(0x08400000));
            EXPECT_EQ(mavo_hal_flash_get_page_number(kBase + (4u << 20) - 1), 511);
        });
    }
}

TEST_F(FlashDriverTest, SmallerChipEndsEarlierAndPutsHigherPagesInBankTwo) {
    // 1024 KiB make 128 pages of 8 KiB. Page 63 is then the last of bank 1, 64 becomes page 0 of
    // bank 2 and 127 its page 63, which the erase log shows as bank and page pairs.
    board.flash().set_size_word(1024); // 64 pages per bank
    run_to_end([&] {
        EXPECT_EQ(mavo_hal_flash_get_free_end_address(), reinterpret_cast<const void*>(0x08100000));
        EXPECT_EQ(mavo_hal_flash_get_page_number(0x08100000), -1);
        mavo_hal_flash_erase(63);
        mavo_hal_flash_erase(64);
        mavo_hal_flash_erase(127);
    });
    EXPECT_EQ(board.flash().erase_log(), (std::vector<FlashController::Erase>{{0, 63}, {1, 0}, {1, 63}}));
    // Page 128 would exist on the larger chip, so this shows that the bound follows the size word.
    expect_crash([] { mavo_hal_flash_erase(128); }, "mavo_check failed", kGeometry,
                 "mavo_check(page < flash_page_count())");
}

TEST_F(FlashDriverTest, WholePageGoesInSixtyFourBursts) {
    auto data = pattern(kPage, 5);
    run_to_end([&] { mavo_hal_flash_program_page(17, data.data(), static_cast<uint16_t>(data.size())); });
    // A burst carries 128 bytes, and 8192 / 128 = 64, so nothing is left over for quad-words.
    EXPECT_EQ(board.flash().burst_writes(), 64u);
    EXPECT_EQ(board.flash().quad_word_writes(), 0u);
    EXPECT_EQ(std::memcmp(page(17), data.data(), kPage), 0);
    // Programming erases the page itself, once, so callers need no erase beforehand.
    EXPECT_EQ(board.flash().erase_log(), (std::vector<FlashController::Erase>{{0, 17}}));
    // The instruction cache is invalidated once for the whole page, not after each burst; without
    // it, stale contents could still be read from the cache.
    EXPECT_EQ(board.icache().invalidations(), 1u);
}

TEST_F(FlashDriverTest, ShortBlockGoesInQuadWordsAndRewritesTheWholePage) {
    // The page is first filled with other data, so old bytes left behind the short block would be
    // noticed.
    auto old_data = pattern(kPage, 1);
    auto data = pattern(100, 9);
    run_to_end([&] {
        mavo_hal_flash_program_page(255, old_data.data(), static_cast<uint16_t>(old_data.size()));
        mavo_hal_flash_program_page(255, data.data(), static_cast<uint16_t>(data.size()));
    });
    // 100 bytes need 7 quad-words of 16, 112 bytes in all; the 12 bytes of padding must be 0xFF to
    // read as erased.
    EXPECT_EQ(board.flash().quad_word_writes(), 7u);
    EXPECT_EQ(board.flash().burst_writes(), 64u) << "only the first write used bursts";
    EXPECT_EQ(std::memcmp(page(255), data.data(), data.size()), 0);
    EXPECT_TRUE(erased(page(255) + 100, kPage - 100)) << "the last quad-word's pad and the rest are erased";
    // A write that ran past the page or picked the wrong bank could show up here.
    EXPECT_TRUE(erased(page(256), kPage)) << "page 255 is the last of bank 1";
}

TEST_F(FlashDriverTest, MixedLengthUsesBurstsThenQuadWords) {
    // 300 = 2 * 128 + 44, and 44 = 2 * 16 + 12, so the last quad-word is padded with 4 bytes.
    auto data = pattern(300, 3); // two bursts, three quad-words (the last with 12 data bytes)
    run_to_end([&] { mavo_hal_flash_program_page(0, data.data(), static_cast<uint16_t>(data.size())); });
    EXPECT_EQ(board.flash().burst_writes(), 2u);
    EXPECT_EQ(board.flash().quad_word_writes(), 3u);
    EXPECT_EQ(std::memcmp(page(0), data.data(), data.size()), 0);
    EXPECT_TRUE(erased(page(0) + 300, kPage - 300));
}

TEST_F(FlashDriverTest, NoInterruptIsTakenWhileAPageIsWritten) {
    // The handler is a plain function pointer and cannot capture, so it reaches the controller and
    // leaves its result through statics.
    static uint64_t bursts_seen_by_handler;
    static vstm32::FlashController* controller;
    // Set on each run of the test, since statics keep their value; all ones means that the handler
    // was not called.
    bursts_seen_by_handler = ~0ull;
    controller = &board.flash();
    board.install_irq(40, [] { bursts_seen_by_handler = controller->burst_writes(); });
    auto data = pattern(kPage, 7);
    run_to_end([&] {
        // The line is raised from the virtual clock 5 ms on, while the page is being written. It
        // must stay pending until the write is over: a handler let in between bursts would record
        // fewer than 64.
        board.machine().clock().schedule_in(5 * vstm32::kPicosPerMilli, [&] { board.raise_irq(40); });
        mavo_hal_flash_program_page(3, data.data(), static_cast<uint16_t>(data.size()));
    });
    EXPECT_EQ(bursts_seen_by_handler, 64u);
}

TEST_F(FlashDriverTest, LengthOutsideOneToAPageIsFatal) {
    // One byte longer than a page, so the oversized length still has real memory behind it.
    static uint8_t data[kPage + 1];
    for (uint16_t length : {uint16_t{0}, uint16_t{kPage + 1}}) {
        SCOPED_TRACE(length);
        expect_crash([&] { mavo_hal_flash_program_page(1, data, length); }, "mavo_check failed", kDriver,
                     "mavo_check(length >= 1 && length <= FLASH_PAGE_BYTES)");
    }
    // The erase log survives the reboot between the passes, so this covers both lengths: the check
    // comes before the erase, and a bad call costs no data.
    EXPECT_TRUE(board.flash().erase_log().empty()) << "nothing is touched";
}

TEST_F(FlashDriverTest, NullDataIsFatal) {
    // Length 16 is valid, so the null check is the one that can fail.
    expect_crash([] { mavo_hal_flash_program_page(1, nullptr, 16); }, "mavo_check failed", kDriver,
                 "mavo_check(data != NULL)");
}

TEST_F(FlashDriverTest, EraseErrorIsFatal) {
    // The fault is planted in the model before the run; the driver sees it in the status register
    // after the erase.
    board.flash().fail_erase(42);
    expect_crash([] { mavo_hal_flash_erase(42); }, "mavo_check failed", kDriver,
                 "mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_ERASE_ERRORS))");
}

TEST_F(FlashDriverTest, BurstErrorIsAFailedCheck) {
    // A whole page goes in bursts, so the planted fault meets the burst path and its register
    // check.
    board.flash().fail_program(8);
    auto data = pattern(kPage, 1);
    expect_crash([&] { mavo_hal_flash_program_page(8, data.data(), static_cast<uint16_t>(data.size())); },
                 "mavo_check failed", kDriver, "mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_NSSR_ERRORS))");
}

TEST_F(FlashDriverTest, QuadWordErrorCrashesWithItsMessage) {
    board.flash().fail_program(8);
    // 100 bytes are less than one burst, so the same fault now meets the quad-word path, which
    // crashes with a message of its own.
    auto data = pattern(100, 1);
    expect_crash([&] { mavo_hal_flash_program_page(8, data.data(), static_cast<uint16_t>(data.size())); },
                 "error: QW write", kDriver, "mavo_crash(\"error: QW write\")");
}

TEST_F(FlashDriverTest, OtpBlocksAndTheirBounds) {
    run_to_end([] {
        // Blocks lie 0x80 = 128 bytes apart, so the fourth starts at 0x0BFA0000 + 3 * 0x80 =
        // 0x0BFA0180.
        EXPECT_EQ(mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock1), 0x0BFA0000u);
        EXPECT_EQ(mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock2), 0x0BFA0080u);
        EXPECT_EQ(mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock3), 0x0BFA0100u);
        EXPECT_EQ(mavo_hal_flash_otp_get_block_address(MavoHalFlashOtpBlock4), 0x0BFA0180u);
    });
    expect_crash([] { mavo_hal_flash_otp_get_block_address(static_cast<MavoHalFlashOtpBlock>(5)); },
                 "mavo_check failed", kGeometry, "mavo_check(block >= MavoHalFlashOtpBlock1");
}

TEST_F(FlashDriverTest, OptionFixClearsThePullUpAndReloadsThenStaysQuiet) {
    // The test depends on a factory chip having the bit set; otherwise the fix would have nothing
    // to do.
    ASSERT_NE(board.flash().option_bytes() & FlashController::kOptrPa15Pupen, 0u);
    // Uses run and not run_to_end, because reloading the option bytes resets the chip and the body
    // does not finish.
    auto result = run([] { mavo_hal_flash_init(); });
    EXPECT_EQ(result.end, RunEnd::Reset);
    EXPECT_EQ(result.cause, vstm32::RunCause::OptionByteReload);
    // All other option bits must keep their factory value.
    EXPECT_EQ(board.flash().option_bytes(),
              FlashController::kFactoryOptionBytes & ~FlashController::kOptrPa15Pupen);

    board.reset_for_reboot();
    uint64_t writes = 0;
    run_to_end([&] {
        // The baseline is taken inside the body, so writes made during start-up do not count
        // against the driver.
        writes = board.flash().register_writes(); // the clock set-up has set the wait states by now
        mavo_hal_flash_init();
    });
    EXPECT_EQ(board.flash().register_writes(), writes) << "a chip with the bit clear is not touched";
}

} // namespace
