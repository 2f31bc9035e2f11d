/*
 * Boots the image on a virtual board for a set virtual time and compares its log and backup words
 * with the expected ones. Each test first puts the option bytes in their settled state, and some
 * write NVM words before booting. The log is then masked, cut into records and stripped of the
 * services' lines, and matched with text built by the small helpers. The booted system does not
 * return, so a good boot ends with TimeLimit.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lib/runtime/check/check.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/version/version.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "targets/board/nvm/nvm.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::RunEnd;

// The log port takes its time per byte, so each line's tick depends on the lines before it; lines are
// compared with the tick replaced by "*".
std::string masked_ticks(const std::string& log) {
    // Keeps the line break it matched and replaces only the number after it. Digits within a
    // message stay, because they do not follow a line start.
    return std::regex_replace(log, std::regex("(^|\n)[0-9]+ "), "$1* ");
}

// The board layer's and the launcher's own lines, in order: the services' lines interleave with them.
std::string start_up_view(const std::string& log) {
    std::string masked = masked_ticks(log), view;
    std::regex record("\\* \x1b\\[[0-9;]+m\\[[A-Z ]\\]\\[([A-Za-z0-9]+)\\] \x1b\\[0m");
    size_t at = 0;
    bool banner_seen = false;
    while (at < masked.size()) {
        // A record ends only where a masked tick follows the line break, so the banner's
        // tab-indented lines stay in one record. The + 2 leaves the CRLF with this record and
        // starts the next at its "*".
        size_t next = masked.find("\r\n* ", at);
        size_t end = next == std::string::npos ? masked.size() : next + 2;
        std::string one = masked.substr(at, end - at);
        std::smatch tag;
        // The head must stand at position 0; a match further in would belong to a message's text.
        if (std::regex_search(one, tag, record) && tag.position(0) == 0) {
            std::string name = tag[1];
            // The board layer's lines come before the banner; later ones are the services' own.
            bool launcher = name == "Vantrel" || name == "SvcStartup";
            if (launcher || (!banner_seen && name.rfind("MavoHal", 0) == 0))
                view += one;
            banner_seen |= name == "Vantrel";
        }
        at = end;
    }
    return view;
}

std::string line(const char* decoration, const std::string& tag, const std::string& message) {
    return std::string("* ") + decoration + "[" + tag + "] \x1b[0m" + message + "\r\n";
}
const char* kInfo = "\x1b[0;32m[I]";
const char* kWarn = "\x1b[0;33m[W]";

// Has no line break at its end, because line() adds the one that closes the record.
std::string banner() {
    const Version* v = version_get();
    return std::string("\r\n\tFirmware version:\t") + v->version + "\r\n\tBuild date:\t\t" + v->build_date +
           "\r\n\tGit Commit:\t\t" + v->git_hash + " (0)" + (v->build_is_dirty ? " (dirty)" : "") +
           "\r\n\tGit Branch:\t\t" + v->git_branch;
}

// The service count follows the constant, but the hook count is a literal: adding a startup hook
// means changing it here.
std::string start_up_lines(int boot_mode) {
    return line(kInfo, "Vantrel", banner()) +
           line(kInfo, "Vantrel", "Boot mode " + std::to_string(boot_mode)) +
           line(kInfo, "SvcStartup", "Starting " + std::to_string(VANTREL_SERVICES_COUNT) + " services") +
           line(kInfo, "SvcStartup", "Running 1 startup hooks") + line(kInfo, "Vantrel", "Startup complete");
}

// What the board layer logs once the log has its port.
std::string board_lines() {
    std::string lines;
    for (const char* tag : {"MavoHalNvm", "MavoHalSDMMC", "MavoHalRandom", "MavoHalRtc", "MavoHalInterrupt",
                            "MavoHalSpi", "MavoHalI2c", "MavoHalUsb"})
        lines += line(kInfo, tag, "Init OK");
    return lines + line(kInfo, "MavoHalSAI", "mckdiv: 2, real_freq: 44084") +
           line(kInfo, "MavoHalSAI", "error: -0.04%") + line(kInfo, "MavoHalSAI", "Init OK");
}

// The chip as its first boot leaves it: the option-byte fix of the flash start-up (a reset) is done.
void first_boot_done(vtest::VirtualBoard& board) {
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen);
}

// Both words are set so that start-up keeps the stored data; tests write their other NVM words on
// top.
void set_valid_nvm(vtest::VirtualBoard& board) {
    board.tamp().backup()[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
    board.tamp().backup()[MavoHalNvmWordVersion] = MAVO_HAL_NVM_VERSION;
}

TEST(BootTest, AFreshBoardResetsTheNvmAndStartsUp) {
    vtest::VirtualBoard board;
    first_boot_done(board);
    auto result = board.boot_for(1);
    EXPECT_EQ(result.end, RunEnd::TimeLimit) << result.detail;
    EXPECT_EQ(start_up_view(board.log()),
              line(kWarn, "MavoHalNvm", "Data was reset") + board_lines() + start_up_lines(0));
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordMagic], MAVO_HAL_NVM_MAGIC);
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordVersion], MAVO_HAL_NVM_VERSION);
}

TEST(BootTest, UpdateBootModeIsReported) {
    vtest::VirtualBoard board;
    first_boot_done(board);
    set_valid_nvm(board);
    board.tamp().backup()[MavoHalNvmWordBootMode] = MavoHalNvmBootModeUpdate;
    board.boot_for(1);
    // The view starts with no reset warning, which shows that the prepared NVM was accepted as it
    // stood.
    EXPECT_EQ(start_up_view(board.log()), board_lines() + start_up_lines(1));
}

std::string boot_log(double seconds) {
    vtest::VirtualBoard board;
    first_boot_done(board);
    board.boot_for(seconds);
    return board.log();
}

TEST(BootTest, TwoBootsGiveByteIdenticalLogs) {
    std::string first = boot_log(2);
    std::string second = boot_log(2);
    // Two empty logs would also be equal, so the comparison needs this check.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
}

TEST(BootTest, ARebootKeepsTheNvmAndStartsUpAgain) {
    vtest::VirtualBoard board;
    first_boot_done(board);
    board.boot_for(1);
    board.reset_for_reboot();
    // The log goes on growing across the reboot, so only what follows this length belongs to the
    // second boot.
    size_t first_log = board.log().size();
    auto result = board.boot_for(1);
    EXPECT_EQ(result.end, RunEnd::TimeLimit) << result.detail;
    EXPECT_EQ(start_up_view(board.log().substr(first_log)), board_lines() + start_up_lines(0));
}

TEST(BootTest, TheCrashFaultNoteSurvivesTheReboot) {
    vtest::VirtualBoard board;
    first_boot_done(board);
    set_valid_nvm(board);
    std::string log;
    auto crash = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_crash("lost with the RAM");
    });
    ASSERT_EQ(crash.end, RunEnd::Reset) << crash.detail;
    // The backup word holds the note's address cut to 32 bits, not its text, so the test compares
    // addresses.
    const uint32_t note =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS));
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData], note);
    board.reset_for_reboot();
    auto boot = board.boot_for(1);
    EXPECT_EQ(boot.end, RunEnd::TimeLimit) << boot.detail;
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData], note);
    EXPECT_NE(board.log().find("Startup complete"), std::string::npos);
    // A reset of the NVM during the second boot would show here.
    EXPECT_EQ(board.log().find("Data was reset"), std::string::npos);
}

} // namespace
