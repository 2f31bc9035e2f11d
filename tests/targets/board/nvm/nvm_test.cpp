// The non-volatile data in the backup registers across boots: cleared once on a wrong header, migrated from
// version 1, and the Debug flag's log level and debug port.
#include <gtest/gtest.h>

#include <string>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "targets/board/nvm/nvm.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::FlashController;

// Each test plants words in the backup registers of a virtual board, starts it and checks what the
// words and the log have become. Two tests boot the whole board; the debug test runs only the
// early NVM initialisation on a kernel task. The header words, magic and version, decide whether
// the data is kept, migrated or cleared. The backup registers are reached by reference, so reads
// after a boot show their current content.
constexpr uint32_t kDbgmcuCr = 0xE0044004;
constexpr uint32_t kDbgStopStandby = (1u << 1) | (1u << 2);

// Steps on by one character, so overlapping matches count too: "aa" is found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class NvmTest : public ::testing::Test {
  protected:
    NvmTest() {
        // With this option bit already cleared, start-up has no need to correct it and reset the
        // chip, which would add another boot to the log.
        board.flash().set_option_bytes(FlashController::kFactoryOptionBytes &
                                       ~FlashController::kOptrPa15Pupen);
    }
    uint32_t& word(MavoHalNvmWord w) { return board.tamp().backup()[w]; }
    vtest::VirtualBoard board;
};

TEST_F(NvmTest, WrongMagicClearsTheDataAndIsLoggedOnceAcrossReboots) {
    // The magic is wrong while the version, flags and boot mode are all non-zero, so clearing them
    // is visible below.
    word(MavoHalNvmWordMagic) = 0xB00B0004;
    word(MavoHalNvmWordVersion) = 2;
    word(MavoHalNvmWordFlags) = 1u << MavoHalNvmFlagDetailedFilename;
    word(MavoHalNvmWordBootMode) = MavoHalNvmBootModeUpdate;
    board.boot_for(1);
    EXPECT_EQ(count(board.log(), "[MavoHalNvm] \x1b[0mData was reset\r\n"), 1u) << board.log();
    EXPECT_EQ(word(MavoHalNvmWordMagic), MAVO_HAL_NVM_MAGIC);
    EXPECT_EQ(word(MavoHalNvmWordVersion), MAVO_HAL_NVM_VERSION);
    EXPECT_EQ(word(MavoHalNvmWordFlags), 0u);
    EXPECT_EQ(word(MavoHalNvmWordBootMode), 0u);
    EXPECT_NE(board.log().find("Boot mode 0"), std::string::npos);

    board.reset_for_reboot();
    board.boot_for(1);
    // The log runs on over both boots, so a count that is still 1 shows that the second boot reset
    // nothing.
    EXPECT_EQ(count(board.log(), "Data was reset"), 1u) << "the second boot finds valid data";
    EXPECT_EQ(count(board.log(), "Startup complete"), 2u);
}

TEST(Nvm, ZeroVersionIsInvalidAndVersionOneIsMigratedKeepingTheFlags) {
    struct Case {
        uint32_t version;
        bool reset;
    };
    // Version 0 must clear the flags and version 1 must keep them; both must end at the current
    // version.
    for (Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.version);
        vtest::VirtualBoard fresh;
        fresh.flash().set_option_bytes(FlashController::kFactoryOptionBytes &
                                       ~FlashController::kOptrPa15Pupen);
        auto& backup = fresh.tamp().backup();
        backup[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
        backup[MavoHalNvmWordVersion] = c.version;
        backup[MavoHalNvmWordFlags] = 1u << MavoHalNvmFlagStorageFormatInternal;
        fresh.boot_for(1);
        EXPECT_EQ(fresh.log().find("Data was reset") != std::string::npos, c.reset);
        EXPECT_EQ(backup[MavoHalNvmWordVersion], MAVO_HAL_NVM_VERSION);
        EXPECT_EQ(backup[MavoHalNvmWordFlags], c.reset ? 0u : 1u << MavoHalNvmFlagStorageFormatInternal);
        EXPECT_NE(backup[MavoHalNvmWordImageVersion], 0u) << "the running image's version record";
    }
}

TEST(Nvm, DebugFlagKeepsTheDebugPortAndLogsAtDebugLevel) {
    for (bool debug : {true, false}) {
        SCOPED_TRACE(debug);
        vtest::VirtualBoard fresh;
        auto& backup = fresh.tamp().backup();
        backup[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
        backup[MavoHalNvmWordVersion] = MAVO_HAL_NVM_VERSION;
        backup[MavoHalNvmWordFlags] = debug ? 1u << MavoHalNvmFlagDebug : 0u;
        std::string log;
        uint32_t dbgmcu = 0;
        auto result = fresh.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_nvm_init_early();
            // This line reaches the log only if the initialisation above raised the log level,
            // which it should do just for the Debug flag.
            mavo_log_print_format(MavoLogLevelDebug, "NvmTest", "debug line");
            // Read inside the run and after the initialisation, whose effect on the debug bits is
            // being checked.
            dbgmcu = bus_read32(kDbgmcuCr);
        });
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
        EXPECT_EQ(log.find("debug line") != std::string::npos, debug) << log;
        EXPECT_EQ(dbgmcu & kDbgStopStandby, debug ? kDbgStopStandby : 0u);
    }
}

} // namespace
