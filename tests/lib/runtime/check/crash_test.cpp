#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "targets/board/nvm/nvm.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using thread_test::FunctionThread;
using vstm32::RunEnd;

// The report with the numbers that depend on the build (addresses, stack and heap figures) as patterns.
std::string report_pattern(const std::string& context, const std::string& message, bool with_watermark) {
    std::string text = "\r\n\x1b\\[0;31m\\[CRASH\\]" + context + message;
    for (int n = 0; n <= 10; n++)
        text += "\r\n\tr" + std::to_string(n) + " : 0";
    text += "\r\n\tr11 : [0-9a-f]+\r\n\tlr : [0-9a-f]+";
    if (with_watermark)
        text += "\r\n\tstack watermark: [0-9]+";
    text += "\r\n\t     heap total: 2066152\r\n\t      heap free: [0-9]+\r\n\t heap watermark: [0-9]+\r\n\n";
    return text;
}

const std::string kReboot = "\r\nRebooting system.\r\n\x1b\\[0m\r\n";
const std::string kHalt = "\r\nSystem halted. Connect debugger for more info\r\n\x1b\\[0m\r\n";

struct Crash {
    RunEnd end;
    std::string detail;
    std::string log;
};

Crash crash_on_thread(vtest::VirtualBoard& board, const char* name, const std::function<void()>& fail) {
    Crash crash;
    std::optional<FunctionThread> thread; // outside the run, which ends in the crash path
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(crash.log);
        thread.emplace(name, [&] {
            fail();
            return 0;
        });
        mavo_thread_start(thread->get());
    });
    crash.end = result.end;
    crash.detail = result.detail;
    return crash;
}

TEST(CrashReportTest, FailedCheckOnAThreadPrintsTheReportAndReboots) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "Gui", [] { mavo_check(1 + 1 == 3); });
    EXPECT_EQ(crash.end, RunEnd::Reset) << crash.detail;
    EXPECT_TRUE(std::regex_match(
        crash.log, std::regex(report_pattern("\\[Gui\\] ", "mavo_check failed", true) + kReboot)))
        << crash.log;
}

TEST(CrashReportTest, MessagesOfTheThreeKindsAndText) {
    struct Case {
        std::function<void()> fail;
        const char* text;
    };
    const Case cases[] = {
        {[] { mavo_assert(false); }, "mavo_assert failed"},
        {[] { mavo_crash(NULL); }, "Fatal Error"},
        {[] { mavo_crash("Jump failed"); }, "Jump failed"},
    };
    for (const Case& c : cases) {
        vtest::VirtualBoard board;
        Crash crash = crash_on_thread(board, "T", c.fail);
        EXPECT_EQ(crash.end, RunEnd::Reset);
        EXPECT_TRUE(
            std::regex_match(crash.log, std::regex(report_pattern("\\[T\\] ", c.text, true) + kReboot)))
            << crash.log;
    }
}

TEST(CrashReportTest, TheFaultNoteOfARamMessageIsCheckSerialLogs) {
    vtest::VirtualBoard board;
    crash_on_thread(board, "T", [] { mavo_crash("in RAM"); });
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData],
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS)));
    EXPECT_STREQ(MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS, "Check serial logs");
}

TEST(CrashReportTest, ADebuggerHaltsAtABreakpoint) {
    vtest::VirtualBoard board(vsim::BoardOptions{.debugger_attached = true});
    Crash crash = crash_on_thread(board, "T", [] { mavo_check(false); });
    EXPECT_EQ(crash.end, RunEnd::Halted);
    EXPECT_EQ(crash.detail, "breakpoint");
    EXPECT_TRUE(std::regex_match(crash.log,
                                 std::regex(report_pattern("\\[T\\] ", "mavo_check failed", true) + kHalt)))
        << crash.log;
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData], 0u);
}

TEST(CrashReportTest, TheNvmDebugFlagHaltsWithoutADebugger) {
    vtest::VirtualBoard board;
    board.tamp().backup()[MavoHalNvmWordMagic] = MAVO_HAL_NVM_MAGIC;
    board.tamp().backup()[MavoHalNvmWordVersion] = MAVO_HAL_NVM_VERSION;
    board.tamp().backup()[MavoHalNvmWordFlags] = 1u << MavoHalNvmFlagDebug;
    Crash crash = crash_on_thread(board, "T", [] { mavo_check(false); });
    EXPECT_EQ(crash.end, RunEnd::Halted);
    EXPECT_EQ(crash.detail, "waiting for interrupts with interrupts masked");
    EXPECT_NE(crash.log.find(kHalt.substr(0, 10)), std::string::npos);
    EXPECT_NE(crash.log.find("System halted"), std::string::npos) << crash.log;
}

void fail_in_interrupt() {
    mavo_check(false);
}

TEST(CrashReportTest, InAnInterruptTheNameIsTheVectorsAndThereIsNoWatermark) {
    vtest::VirtualBoard board;
    std::string log;
    board.install_irq(100, fail_in_interrupt);
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        board.raise_irq(100);
        cortex_charge_cycles(1);
    });
    EXPECT_EQ(result.end, RunEnd::Reset);
    EXPECT_TRUE(std::regex_match(
        log, std::regex(report_pattern("\\[ISR I2C4_ER\\] ", "mavo_check failed", false) + kReboot)))
        << log;
}

void crash_while_printing(const uint8_t*, size_t, void*) {
    mavo_crash("inside a handler");
}

// A handler runs with the log lock held, so the report is dropped; the reboot still happens.
TEST(CrashReportTest, AReportWhileAThreadHoldsTheLogIsDroppedButTheRebootHappens) {
    vtest::VirtualBoard board;
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_log_add_handler({crash_while_printing, nullptr});
        mavo_log_puts("x");
    });
    EXPECT_EQ(result.end, RunEnd::Reset);
    EXPECT_EQ(log, "");
}

TEST(CrashReportTest, KernelAssertionsCrashWithTheirOwnText) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "T", [] { kernel_app_assert_failed("file", 1); });
    EXPECT_NE(crash.log.find("[T] FreeRTOS Assert"), std::string::npos) << crash.log;
}

} // namespace
