#include "targets/board/interrupt/faults.h"

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/nvic.h"
#include "platform/stm32u5/regs/rcc.h"
#include "platform/stm32u5/regs/scb.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/cortex/mpu.h"
#include "targets/board/startup/vectors.h"

namespace {

namespace s = regs::scb;

constexpr uint32_t kShcsrFaultsEnabled = s::kShcsrMemFaultEna | s::kShcsrBusFaultEna | s::kShcsrUsgFaultEna;
constexpr uint32_t kFpuIrq = 95;
constexpr uint32_t kUrgentLevel = 4;
constexpr const char* kRed = "\x1b[0;31m";
constexpr const char* kReset = "\x1b[0m";
constexpr const char* kNullDereference = " -- NULL pointer dereference";

struct FaultBit {
    uint32_t mask;
    const char* text;
};

constexpr const char* kLazyStacking = " - lazy stacking for exception entry\r\n";
constexpr const char* kStacking = " - stacking for exception entry\r\n";
constexpr const char* kUnstacking = " - unstacking for exception return\r\n";

constexpr FaultBit kMemBits[] = {{s::kCfsrMlspErr, kLazyStacking},
                                 {s::kCfsrMstkErr, kStacking},
                                 {s::kCfsrMunstkErr, kUnstacking},
                                 {s::kCfsrDaccViol, " - data access violation\r\n"},
                                 {s::kCfsrIaccViol, " - instruction access violation\r\n"}};
constexpr FaultBit kBusBits[] = {{s::kCfsrLspErr, kLazyStacking},
                                 {s::kCfsrStkErr, kStacking},
                                 {s::kCfsrUnstkErr, kUnstacking},
                                 {s::kCfsrImpreciseErr, " - imprecise data access\r\n"},
                                 {s::kCfsrPreciseErr, " - precise data access\r\n"},
                                 {s::kCfsrIbusErr, " - instruction\r\n"}};
constexpr FaultBit kUsageBits[] = {{s::kCfsrDivByZero, " - division by zero\r\n"},
                                   {s::kCfsrUnaligned, " - unaligned access\r\n"},
                                   {s::kCfsrStkOf, " - stack overflow\r\n"},
                                   {s::kCfsrNoCp, " - no coprocessor\r\n"},
                                   {s::kCfsrInvPc, " - invalid PC\r\n"},
                                   {s::kCfsrInvState, " - invalid state\r\n"},
                                   {s::kCfsrUndefInstr, " - undefined instruction\r\n"}};

// Below the null guard a memory fault is a null pointer; above it, the stack guard or another region.
const char* mem_address_note(uint32_t address) {
    return address < MAVO_HAL_MPU_NULL_GUARD_SIZE ? kNullDereference
                                                  : " -- MPU fault, possibly stack overflow";
}

const char* bus_address_note(uint32_t address) {
    return address == 0 ? kNullDereference : NULL;
}

// What each configurable fault prints before the crash path: its title, the CFSR bits it names and, when the
// core latched one, the faulting address.
struct FaultReport {
    uint32_t exception;
    const char* title;
    const FaultBit* bits;
    uint32_t bit_count;
    uint32_t address_valid; // CFSR bit; 0: the fault has no address register
    uint32_t address_register;
    const char* (*address_note)(uint32_t address);
    const char* end; // after the colour reset
    const char* crash_message;
};

constexpr FaultReport kReports[] = {
    {CortexExceptionMemManage, "Mem fault:\r\n", kMemBits, sizeof kMemBits / sizeof kMemBits[0],
     s::kCfsrMmarValid, s::kMmfar, mem_address_note, "\r\n", "MemManage"},
    {CortexExceptionBusFault, "Bus fault:\r\n", kBusBits, sizeof kBusBits / sizeof kBusBits[0],
     s::kCfsrBfarValid, s::kBfar, bus_address_note, "\r\n", "BusFault"},
    {CortexExceptionUsageFault, "Usage fault\r\n", kUsageBits, sizeof kUsageBits / sizeof kUsageBits[0], 0, 0,
     NULL, "", "UsageFault"},
};

const FaultReport* report_of(uint32_t exception) {
    for (const FaultReport& report : kReports) {
        if (report.exception == exception) {
            return &report;
        }
    }
    mavo_crash("Invalid argument");
}

void print_address(uint32_t address) {
    mavo_log_puts(" -- at 0x");
    mavo_log_puthex32(address);
    mavo_log_puts("\r\n");
}

void hard_fault_handler(void) {
    mavo_crash("HardFault");
}

// An enabled floating-point exception (invalid operation, division by zero, overflow...).
void fpu_fault_handler(void) {
    mavo_crash("FpuFault");
}

// The handler of every configurable fault: the running exception picks its report.
void fault_handler(void) {
    const FaultReport* report = report_of(cortex_get_ipsr());
    uint32_t cfsr = bus_read32(s::kCfsr);
    mavo_log_puts("\r\n");
    mavo_log_puts(kRed);
    mavo_log_puts(report->title);
    for (uint32_t i = 0; i < report->bit_count; i++) {
        if (cfsr & report->bits[i].mask) {
            mavo_log_puts(report->bits[i].text);
        }
    }
    if (cfsr & report->address_valid) {
        uint32_t address = bus_read32(report->address_register);
        print_address(address);
        const char* note = report->address_note(address);
        if (note) {
            mavo_log_puts(note);
        }
    }
    mavo_log_puts(kReset);
    mavo_log_puts(report->end);
    mavo_crash(report->crash_message);
}

// The clock-security system found a dead crystal: nothing runs right on a wrong clock. The line goes out
// as the fault reports do, since a formatted log line waits for the log's lock, which a handler cannot.
void css_reset(const char* text) {
    mavo_log_puts("\r\n");
    mavo_log_puts(kRed);
    mavo_log_puts(text);
    mavo_log_puts(kReset);
    mavo_log_puts("\r\n");
    mavo_hal_cortex_system_reset();
}

void lse_css_handler(void) {
    css_reset("LSE CSS fired: resetting system");
}

// On this chip the HSE clock-security event is wired to the NMI; nothing else raises it here.
void nmi_handler(void) {
    if (bus_read32(regs::rcc::kCifr) & regs::rcc::kCifrHsecssf) {
        bus_write32(regs::rcc::kCicr, regs::rcc::kCifrHsecssf);
        css_reset("HSE CSS fired: resetting system");
    }
    mavo_crash("NMI");
}

// A device line outside the table of lines the system hands out, at the level of its most urgent ones.
void enable_line(uint32_t irq) {
    bus_write8(regs::nvic::kIpr + irq, (uint8_t)(kUrgentLevel << regs::nvic::kPriorityShift));
    bus_write32(regs::nvic::word(regs::nvic::kIcpr, irq), regs::nvic::bit(irq));
    bus_write32(regs::nvic::word(regs::nvic::kIser, irq), regs::nvic::bit(irq));
}

// Watches the 32.768 kHz crystal once it runs. A detection already latched stays until the backup domain is
// reset, so arming again would only reset the chip in a loop.
void arm_lse_css(void) {
    namespace rcc = regs::rcc;
    uint32_t bdcr = bus_read32(rcc::kBdcr);
    if (!(bdcr & rcc::kBdcrLserdy) || (bdcr & rcc::kBdcrLsecssd)) {
        return;
    }
    bus_write32(rcc::kBdcr, bdcr | rcc::kBdcrLsecsson);
    enable_line(rcc::kLsecssIrq);
}

} // namespace

void mavo_hal_faults_init(void) {
    mavo_hal_vector_set(CortexExceptionNmi, nmi_handler);
    mavo_hal_vector_set(CortexExceptionHardFault, hard_fault_handler);
    for (const FaultReport& report : kReports) {
        mavo_hal_vector_set(report.exception, fault_handler);
    }
    mavo_hal_vector_set(CortexExceptionIrq0 + regs::rcc::kLsecssIrq, lse_css_handler);
    mavo_hal_vector_set(CortexExceptionIrq0 + kFpuIrq, fpu_fault_handler);
    enable_line(kFpuIrq);
    arm_lse_css();
    regs::set_bits(s::kShcsr, kShcsrFaultsEnabled);
}
