#include "targets/board/interrupt/faults.h"

#include <stdint.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/rcc.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/startup/vectors.h"

namespace {

constexpr uint32_t kScbCfsr = 0xE000ED28;
constexpr uint32_t kScbMmfar = 0xE000ED34;
constexpr uint32_t kScbBfar = 0xE000ED38;
constexpr uint32_t kScbShcsr = 0xE000ED24;
// SHCSR: MEMFAULTENA, BUSFAULTENA, USGFAULTENA.
constexpr uint32_t kShcsrFaultsEnabled = (1u << 16) | (1u << 17) | (1u << 18);
constexpr uint32_t kRccCifr = regs::rcc::kBase + 0x054;
constexpr uint32_t kRccCicr = regs::rcc::kBase + 0x058;
constexpr uint32_t kCifrHsecssf = 1u << 10;
constexpr uint32_t kLsecssIrq = 125;
constexpr const char* kRed = "\x1b[0;31m";
constexpr const char* kReset = "\x1b[0m";

struct FaultBit {
    uint32_t mask;
    const char* text;
};

constexpr const char* kLazyStacking = " - lazy stacking for exception entry\r\n";
constexpr const char* kStacking = " - stacking for exception entry\r\n";
constexpr const char* kUnstacking = " - unstacking for exception return\r\n";

constexpr FaultBit kMemBits[] = {{1u << 5, kLazyStacking},
                                 {1u << 4, kStacking},
                                 {1u << 3, kUnstacking},
                                 {1u << 1, " - data access violation\r\n"},
                                 {1u << 0, " - instruction access violation\r\n"}};
constexpr FaultBit kBusBits[] = {{1u << 13, kLazyStacking},
                                 {1u << 12, kStacking},
                                 {1u << 11, kUnstacking},
                                 {1u << 10, " - imprecise data access\r\n"},
                                 {1u << 9, " - precise data access\r\n"},
                                 {1u << 8, " - instruction\r\n"}};
constexpr FaultBit kUsageBits[] = {
    {1u << 25, " - division by zero\r\n"},     {1u << 24, " - unaligned access\r\n"},
    {1u << 20, " - stack overflow\r\n"},       {1u << 19, " - no coprocessor\r\n"},
    {1u << 18, " - invalid PC\r\n"},           {1u << 17, " - invalid state\r\n"},
    {1u << 16, " - undefined instruction\r\n"}};
constexpr uint32_t kMmarValid = 1u << 7;
constexpr uint32_t kBfarValid = 1u << 15;

void print_bits(uint32_t cfsr, const FaultBit* bits, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        if (cfsr & bits[i].mask) {
            mavo_log_puts(bits[i].text);
        }
    }
}

void print_address(uint32_t address) {
    mavo_log_puts(" -- at 0x");
    mavo_log_puthex32(address);
    mavo_log_puts("\r\n");
}

void hard_fault_handler(void) {
    mavo_crash("HardFault");
}

void mem_manage_handler(void) {
    uint32_t cfsr = bus_read32(kScbCfsr);
    mavo_log_puts("\r\n");
    mavo_log_puts(kRed);
    mavo_log_puts("Mem fault:\r\n");
    print_bits(cfsr, kMemBits, sizeof kMemBits / sizeof kMemBits[0]);
    if (cfsr & kMmarValid) {
        uint32_t address = bus_read32(kScbMmfar);
        print_address(address);
        mavo_log_puts(address < 0x100000u ? " -- NULL pointer dereference"
                                          : " -- MPU fault, possibly stack overflow");
    }
    mavo_log_puts(kReset);
    mavo_log_puts("\r\n");
    mavo_crash("MemManage");
}

void bus_fault_handler(void) {
    uint32_t cfsr = bus_read32(kScbCfsr);
    mavo_log_puts("\r\n");
    mavo_log_puts(kRed);
    mavo_log_puts("Bus fault:\r\n");
    print_bits(cfsr, kBusBits, sizeof kBusBits / sizeof kBusBits[0]);
    if (cfsr & kBfarValid) {
        uint32_t address = bus_read32(kScbBfar);
        print_address(address);
        if (address == 0) {
            mavo_log_puts(" -- NULL pointer dereference");
        }
    }
    mavo_log_puts(kReset);
    mavo_log_puts("\r\n");
    mavo_crash("BusFault");
}

void usage_fault_handler(void) {
    uint32_t cfsr = bus_read32(kScbCfsr);
    mavo_log_puts("\r\n");
    mavo_log_puts(kRed);
    mavo_log_puts("Usage fault\r\n");
    print_bits(cfsr, kUsageBits, sizeof kUsageBits / sizeof kUsageBits[0]);
    mavo_log_puts(kReset);
    mavo_crash("UsageFault");
}

// The clock-security system found a dead crystal: nothing runs right on a wrong clock.
} // namespace

void mavo_hal_faults_hse_css_isr(void* context) {
    if (bus_read32(kRccCifr) & kCifrHsecssf) {
        bus_write32(kRccCicr, kCifrHsecssf);
        mavo_log_print_format(MavoLogLevelError, "MavoHalInterrupt", "HSE CSS fired: resetting system");
        mavo_hal_cortex_system_reset();
    }
}

namespace {

void lse_css_handler(void) {
    mavo_log_print_format(MavoLogLevelError, "MavoHalInterrupt", "LSE CSS fired: resetting system");
    mavo_hal_cortex_system_reset();
}

} // namespace

void mavo_hal_faults_init(void) {
    mavo_hal_vector_set(CortexExceptionHardFault, hard_fault_handler);
    mavo_hal_vector_set(CortexExceptionMemManage, mem_manage_handler);
    mavo_hal_vector_set(CortexExceptionBusFault, bus_fault_handler);
    mavo_hal_vector_set(CortexExceptionUsageFault, usage_fault_handler);
    mavo_hal_vector_set(CortexExceptionIrq0 + kLsecssIrq, lse_css_handler);
    bus_write32(kScbShcsr, bus_read32(kScbShcsr) | kShcsrFaultsEnabled);
}
