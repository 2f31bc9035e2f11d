/*
 * Makes code fail on a virtual board, on a thread, in an interrupt, in a log handler and through
 * the kernel's assertion, then checks what remains: the printed report, how the run ended, the
 * note in the backup registers and the crash location found from the run. Most tests go through
 * crash_on_thread, which starts the runtime with its log captured and runs the failing lambda on a
 * named thread. Locations are compared by source text, so a failing statement and its quoted copy
 * must change together.
 */
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/tamp/tamp.h"
#include "sim/board/crash_location.h"
#include "targets/board/interrupt/faults.h"
#include "targets/board/nvm/nvm.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

using thread_test::FunctionThread;
using vstm32::RunCause;
using vstm32::RunEnd;

const std::string kThisFile = "tests/lib/runtime/check/crash_test.cpp";

// The report with the numbers that depend on the build (addresses, stack and heap figures) as patterns.
std::string report_pattern(const std::string& context, const std::string& message, bool with_watermark) {
    // Builds a regular expression, so the brackets are escaped. The context arrives escaped by the
    // caller, while the message goes in as it is and must hold no characters special to a pattern.
    std::string text = "\r\n\x1b\\[0;31m\\[CRASH\\]" + context + message;
    // r0 to r10 are expected to be 0; r11 and lr differ from build to build and are matched as any
    // hex number.
    for (int n = 0; n <= 10; n++)
        text += "\r\n\tr" + std::to_string(n) + " : 0";
    text += "\r\n\tr11 : [0-9a-f]+\r\n\tlr : [0-9a-f]+";
    // Present for a crash on a thread, absent for one in an interrupt.
    if (with_watermark)
        text += "\r\n\tstack watermark: [0-9]+";
    // The heap total is compared exactly, so a change of the heap's size has to be made here too.
    text += "\r\n\t     heap total: 2066152\r\n\t      heap free: [0-9]+\r\n\t heap watermark: [0-9]+\r\n\n";
    return text;
}

// Closes the colour that the report's first line opened. Like kHalt, this is a pattern and is
// appended to report_pattern's text.
const std::string kReboot = "\r\nRebooting system.\r\n\x1b\\[0m\r\n";
const std::string kHalt = "\r\nSystem halted. Connect debugger for more info\r\n\x1b\\[0m\r\n";

struct Crash {
    vstm32::RunResult result;
    std::string log;
};

Crash crash_on_thread(vtest::VirtualBoard& board, const char* name, const std::function<void()>& fail) {
    Crash crash;
    std::optional<FunctionThread> thread; // outside the run, which ends in the crash path
    crash.result = board.run_kernel_test([&] {
        thread_test::start_runtime(crash.log);
        // Captures fail by reference, which holds because the run is over before crash_on_thread
        // returns.
        thread.emplace(name, [&] {
            fail();
            return 0;
        });
        mavo_thread_start(thread->get());
    });
    return crash;
}

// The lr field of a report: the return address of the crash entry's call.
uint32_t reported_lr(const std::string& log) {
    std::smatch match;
    // Takes the hex digits after the tab and label: "lr : 1f40" gives 0x1f40, and a log without
    // the field gives 0.
    if (!std::regex_search(log, match, std::regex("\tlr : ([0-9a-f]+)")))
        return 0;
    return static_cast<uint32_t>(std::stoul(match[1].str(), nullptr, 16));
}

TEST(CrashReportTest, FailedCheckOnAThreadPrintsTheReportAndReboots) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "Gui", [] { mavo_check(1 + 1 == 3); });
    EXPECT_EQ(crash.result.cause, RunCause::ResetRequest) << crash.result.detail;
    // regex_match has to cover the whole log, so output before or after the report fails the test
    // as well.
    EXPECT_TRUE(std::regex_match(
        crash.log, std::regex(report_pattern("\\[Gui\\] ", "mavo_check failed", true) + kReboot)))
        << crash.log;
    EXPECT_TRUE(vtest::crashed_at(crash.result, kThisFile, "mavo_check(1 + 1 == 3)"));
}

TEST(CrashReportTest, TheLocationIsFoundFromTheReportsReturnAddress) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "T", [] { mavo_crash("here"); });
    std::optional<vsim::CrashLocation> location = vsim::crash_location(crash.result);
    ASSERT_TRUE(location);
    // A crash call is not a processor fault; the breakpoint test below has the opposite case.
    EXPECT_FALSE(location->fault);
    // The report prints 32 bits, so the address found from the run is cut to the same width.
    EXPECT_EQ(static_cast<uint32_t>(location->return_address), reported_lr(crash.log)) << crash.log;
    ASSERT_TRUE(location->code);
    EXPECT_EQ(vsim::describe(*location),
              location->code->function + " at " + kThisFile + ":" + std::to_string(location->code->line));
}

TEST(CrashReportTest, MessagesOfTheThreeKindsAndText) {
    struct Case {
        std::function<void()> fail;
        const char* text;
        const char* code;
    };
    const Case cases[] = {
        {[] { mavo_assert(false); }, "mavo_assert failed", "mavo_assert(false)"},
        {[] { mavo_crash(NULL); }, "Fatal Error", "mavo_crash(NULL)"},
        {[] { mavo_crash("Jump failed"); }, "Jump failed", "mavo_crash(\"Jump failed\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each failure ends its run in a reset, so each case starts on a new board.
        vtest::VirtualBoard board;
        Crash crash = crash_on_thread(board, "T", c.fail);
        EXPECT_EQ(crash.result.end, RunEnd::Reset);
        EXPECT_TRUE(
            std::regex_match(crash.log, std::regex(report_pattern("\\[T\\] ", c.text, true) + kReboot)))
            << crash.log;
        EXPECT_TRUE(vtest::crashed_at(crash.result, kThisFile, c.code));
    }
}

TEST(CrashReportTest, TheFaultNoteOfARamMessageIsCheckSerialLogs) {
    vtest::VirtualBoard board;
    crash_on_thread(board, "T", [] { mavo_crash("in RAM"); });
    // The backup word is 32 bits wide and holds an address, not text. It is compared with the
    // note's address cut to that width, and the wording is checked separately.
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData],
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS)));
    EXPECT_STREQ(MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS, "Check serial logs");
}

TEST(CrashReportTest, ADebuggerHaltsAtABreakpoint) {
    vtest::VirtualBoard board(vsim::BoardOptions{.debugger_attached = true});
    // Fails just because a debugger is attached, so the crash itself shows that the option took
    // effect.
    Crash crash = crash_on_thread(board, "T", [&board] { mavo_check(!board.machine().debugger_attached); });
    EXPECT_EQ(crash.result.cause, RunCause::Breakpoint);
    EXPECT_TRUE(vtest::crashed_at(crash.result, kThisFile, "mavo_check(!board.machine().debugger_attached)"));
    EXPECT_TRUE(std::regex_match(crash.log,
                                 std::regex(report_pattern("\\[T\\] ", "mavo_check failed", true) + kHalt)))
        << crash.log;
    // Halting instead of rebooting leaves no fault note behind.
    EXPECT_EQ(board.tamp().backup()[MavoHalNvmWordFaultData], 0u);
}

TEST(CrashReportTest, TheNvmDebugFlagHaltsWithoutADebugger) {
    vtest::VirtualBoard board;
    board.set_nvm_flag(MavoHalNvmFlagDebug);
    // Were the flag not set, the check would pass and there would be no crash to find.
    Crash crash =
        crash_on_thread(board, "T", [] { mavo_check(!mavo_hal_nvm_is_flag_set(MavoHalNvmFlagDebug)); });
    // With no debugger attached the halt ends as a masked wait, not as a breakpoint.
    EXPECT_EQ(crash.result.cause, RunCause::MaskedWait);
    EXPECT_TRUE(vtest::crashed_at(crash.result, kThisFile,
                                  "mavo_check(!mavo_hal_nvm_is_flag_set(MavoHalNvmFlagDebug))"));
    // kHalt is a pattern, so it cannot be searched for as plain text. Its first 10 characters, the
    // line break and "System h", contain no escapes.
    EXPECT_NE(crash.log.find(kHalt.substr(0, 10)), std::string::npos);
    EXPECT_NE(crash.log.find("System halted"), std::string::npos) << crash.log;
}

void fail_in_interrupt() {
    // IPSR is 0 in thread mode and holds the exception number in a handler, so the check fails
    // when an interrupt runs it.
    mavo_check(cortex_get_ipsr() == 0);
}

TEST(CrashReportTest, InAnInterruptTheNameIsTheVectorsAndThereIsNoWatermark) {
    vtest::VirtualBoard board;
    std::string log;
    // Interrupt 100 is I2C4_ER on this chip, the name expected in the report.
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
    EXPECT_TRUE(vtest::crashed_at(result, kThisFile, "mavo_check(cortex_get_ipsr() == 0)"));
}

// The report names the handler; the location is the code the fault interrupted, as the stacked PC says.
TEST(CrashReportTest, ABreakpointWithoutADebuggerIsAHardFaultLocatedAtTheBreakpoint) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "T", [] {
        mavo_hal_faults_init();
        // Without a debugger or debug monitor, a Cortex-M escalates this instruction to a
        // HardFault.
        cortex_bkpt();
        ADD_FAILURE() << "the breakpoint returned"; // and keeps it from being a tail call
    });
    EXPECT_EQ(crash.result.end, RunEnd::Reset);
    EXPECT_NE(crash.log.find("[CRASH][ISR HardFault] HardFault"), std::string::npos) << crash.log;
    std::optional<vsim::CrashLocation> location = vsim::crash_location(crash.result);
    ASSERT_TRUE(location);
    EXPECT_TRUE(location->fault);
    EXPECT_TRUE(vtest::crashed_at(crash.result, kThisFile, "cortex_bkpt();"));
}

TEST(CrashReportTest, AResetThatIsNoCrashHasNoLocation) {
    vtest::VirtualBoard board;
    auto result = board.run_kernel_test([] { mavo_hal_cortex_system_reset(); });
    // The same cause as the reboot after a crash, so the cause alone cannot tell the two apart;
    // the missing location does.
    EXPECT_EQ(result.cause, RunCause::ResetRequest);
    EXPECT_FALSE(vsim::crash_location(result));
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
        // One character is enough to call the handler, which then crashes in the middle of the
        // print.
        mavo_log_puts("x");
    });
    EXPECT_EQ(result.end, RunEnd::Reset);
    // Neither the report nor the "x" arrives in the captured log.
    EXPECT_EQ(log, "");
    // Found from the run, not the log.
    EXPECT_TRUE(vtest::crashed_at(result, kThisFile, "mavo_crash(\"inside a handler\")"));
}

TEST(CrashReportTest, KernelAssertionsCrashWithTheirOwnText) {
    vtest::VirtualBoard board;
    Crash crash = crash_on_thread(board, "T", [] { kernel_app_assert_failed("file", 1); });
    EXPECT_NE(crash.log.find("[T] FreeRTOS Assert"), std::string::npos) << crash.log;
    // The crash call sits in the kernel hook, so the location is that file and not this one.
    EXPECT_TRUE(vtest::crashed_at(crash.result, "lib/runtime/thread/kernel_hooks.cpp",
                                  "mavo_crash(\"FreeRTOS Assert\")"));
}

} // namespace
