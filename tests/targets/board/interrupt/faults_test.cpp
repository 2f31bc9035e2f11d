// The fault handlers' reports: which fault status bits they name, the fault address when the core latched
// one, and the crash that follows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/system_control_space.h"
#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/regs/rcc.h"
#include "targets/board/interrupt/faults.h"
#include "targets/board/poll/poll.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

// Two parameterised suites put a fault or a hardware event on a fresh virtual board and check the
// log and the way the run ends. The first plants values in the core's fault registers, pends the
// exception and compares the handler's text byte for byte with a FaultCase. The second raises an
// EventCase through the clock, interrupt or NMI model and looks for its message. Both go through
// bind_and_raise(), which fixes the order: prepare the board, bind the handlers, raise, then let
// the core take it. Each case must end in a reset.
struct FaultCase {
    const char* name;
    unsigned exception;
    uint32_t cfsr;
    uint32_t mmfar;
    uint32_t bfar;
    const char* report; // what the handler prints before the crash report
    const char* crash;
};

// The status word holds memory faults in bits 0 to 7, bus faults in 8 to 15 and usage faults from
// 16 up. Bit 7 and bit 15 say that the memory or bus fault address is valid. MemAddressNotValid
// and BusImpreciseWithoutAddress leave that bit clear but still plant an address, which must then
// stay out of the report. Where two causes are set, the higher bit is expected first.
const FaultCase kCases[] = {
    {"MemDataAccessNearNull", CortexExceptionMemManage, (1u << 1) | (1u << 7), 0x10, 0,
     "\r\n\x1b[0;31mMem fault:\r\n - data access violation\r\n -- at 0x10\r\n -- NULL pointer dereference"
     "\x1b[0m\r\n",
     "MemManage"},
    {"MemStackingAboveTheGuard", CortexExceptionMemManage, (1u << 4) | (1u << 7), 0x20001000, 0,
     "\r\n\x1b[0;31mMem fault:\r\n - stacking for exception entry\r\n -- at 0x20001000\r\n"
     " -- MPU fault, possibly stack overflow\x1b[0m\r\n",
     "MemManage"},
    {"MemAddressNotValid", CortexExceptionMemManage, (1u << 5) | (1u << 0), 0x10, 0,
     "\r\n\x1b[0;31mMem fault:\r\n - lazy stacking for exception entry\r\n - instruction access violation\r\n"
     "\x1b[0m\r\n",
     "MemManage"},
    {"BusPreciseAtNull", CortexExceptionBusFault, (1u << 9) | (1u << 15), 0, 0,
     "\r\n\x1b[0;31mBus fault:\r\n - precise data access\r\n -- at 0x0\r\n -- NULL pointer "
     "dereference\x1b[0m\r\n",
     "BusFault"},
    {"BusUnstackingElsewhere", CortexExceptionBusFault, (1u << 11) | (1u << 8) | (1u << 15), 0, 0x40000000,
     "\r\n\x1b[0;31mBus fault:\r\n - unstacking for exception return\r\n - instruction\r\n -- at "
     "0x40000000\r\n"
     "\x1b[0m\r\n",
     "BusFault"},
    {"BusImpreciseWithoutAddress", CortexExceptionBusFault, 1u << 10, 0, 0x1234,
     "\r\n\x1b[0;31mBus fault:\r\n - imprecise data access\r\n\x1b[0m\r\n", "BusFault"},
    {"UsageDivideAndUndefined", CortexExceptionUsageFault, (1u << 25) | (1u << 16), 0, 0,
     "\r\n\x1b[0;31mUsage fault\r\n - division by zero\r\n - undefined instruction\r\n\x1b[0m", "UsageFault"},
    {"UsageStackOverflow", CortexExceptionUsageFault, 1u << 20, 0, 0,
     "\r\n\x1b[0;31mUsage fault\r\n - stack overflow\r\n\x1b[0m", "UsageFault"},
};

struct FaultRun {
    vstm32::RunResult result;
    std::string log;
};

// On a fresh board with the runtime started: `before` runs ahead of the binding of the handlers and `raise`
// after it; the core then takes what was raised.
FaultRun bind_and_raise(const std::function<void()>& before,
                        const std::function<void(vtest::VirtualBoard&)>& raise) {
    // The board lives only for this call, so what the checks need is copied out in FaultRun and
    // `raise` gets the board by reference.
    vtest::VirtualBoard board;
    FaultRun run;
    run.result = board.run_kernel_test([&] {
        thread_test::start_runtime(run.log);
        before();
        mavo_hal_faults_init();
        raise(board);
        // Pending an exception only marks it; this makes the core take it, with the handlers
        // already bound.
        board.machine().take_interrupts();
    });
    return run;
}

class BoardFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(BoardFaults, ReportsTheLatchedCauseThenCrashes) {
    const FaultCase& fault = GetParam();
    auto [result, log] = bind_and_raise([] {},
                                        [&](vtest::VirtualBoard& board) {
                                            vstm32::SystemControlSpace& scs = board.machine().scs();
                                            // Written straight into the model, so no faulting
                                            // access has to be made and each bit pattern can be
                                            // chosen freely.
                                            scs.cfsr = fault.cfsr;
                                            scs.mmfar = fault.mmfar;
                                            scs.bfar = fault.bfar;
                                            board.machine().pend_exception(fault.exception);
                                        });
    EXPECT_EQ(result.end, vstm32::RunEnd::Reset) << result.detail;
    size_t crash = log.find("\r\n\x1b[0;31m[CRASH]");
    ASSERT_NE(crash, std::string::npos) << log;
    std::string report = fault.report;
    // Keeps the unsigned subtraction below from wrapping when less text than the report stands
    // before the crash marker.
    ASSERT_GE(crash, report.size()) << log;
    // The report must end exactly where the crash marker begins, so extra, missing or reordered
    // text fails.
    EXPECT_EQ(log.substr(crash - report.size(), report.size()), report) << log;
    // The search starts at the crash marker, so the name cannot be matched in earlier text.
    EXPECT_NE(log.find(fault.crash, crash), std::string::npos) << log.substr(crash);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardFaults, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The events that do not come from the core's fault status: each reaches its handler once the handlers are
// bound, and ends in its message and a reset, or in the crash path.
struct EventCase {
    const char* name;
    void (*prepare)();                   // on the board, before the handlers are bound
    void (*raise)(vtest::VirtualBoard&); // the event, as the hardware raises it
    const char* text;
};

void start_hse_with_css() {
    // Read, then write back with the bits added, so that the clock sources already running stay
    // on.
    bus_write32(regs::rcc::kCr, bus_read32(regs::rcc::kCr) | regs::rcc::kCrHseon | regs::rcc::kCrCsson);
}

void start_lse() {
    bus_write32(regs::rcc::kBdcr, bus_read32(regs::rcc::kBdcr) | regs::rcc::kBdcrLseon);
    // The case needs a crystal that is already running when the handlers are bound, so this waits
    // for the ready bit; the clock-security bit is not set here.
    mavo_hal_poll_bits(regs::rcc::kBdcr, regs::rcc::kBdcrLserdy, regs::rcc::kBdcrLserdy, 10000);
}

const EventCase kEvents[] = {
    {"HseCssOnTheNmi", start_hse_with_css, [](vtest::VirtualBoard& b) { b.rcc().fail_hse(); },
     "HSE CSS fired: resetting system"},
    {"LseCssArmedOnceTheCrystalRuns", start_lse, [](vtest::VirtualBoard& b) { b.rcc().fail_lse(); },
     "LSE CSS fired: resetting system"},
    {"FpuInterrupt", [] {}, [](vtest::VirtualBoard& b) { b.machine().set_irq_line(95, true); }, "FpuFault"},
    {"NmiOfAnotherCause", [] {},
     [](vtest::VirtualBoard& b) { b.machine().pend_exception(CortexExceptionNmi); }, "[CRASH]"},
};

// Without this, GoogleTest would print a parameter as raw bytes. It is found by argument-dependent
// lookup, so it has to stay in the namespace of EventCase.
void PrintTo(const EventCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardFaultEvents : public testing::TestWithParam<EventCase> {};

TEST_P(BoardFaultEvents, ReachTheirHandler) {
    const EventCase& event = GetParam();
    auto [result, log] = bind_and_raise(event.prepare, event.raise);
    EXPECT_EQ(result.end, vstm32::RunEnd::Reset) << result.detail;
    EXPECT_NE(log.find(event.text), std::string::npos) << result.detail << "\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Events, BoardFaultEvents, testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
