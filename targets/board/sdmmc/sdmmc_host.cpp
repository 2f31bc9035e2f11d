// The SD host's peripheral side: pins, clocks and power, and the card clock.
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/gpio.h"
#include "platform/stm32u5/regs/rcc.h"
#include "platform/stm32u5/regs/sdmmc.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

namespace s = regs::sdmmc;
namespace g = regs::gpio;
namespace rcc = regs::rcc;

constexpr uint32_t kIdentificationHz = 800000; // twice the 400 kHz card clock
// Clock cycles a card must be given after power-up before its first command.
constexpr uint32_t kPowerUpClocks = 74;

// Alternate function 12, push-pull, no pull, medium speed on each pin of the mask.
void setup_pins(uint32_t port_index, uint32_t pins) {
    uint32_t port = g::port(port_index);
    for (uint32_t pin = 0; pin < 16; pin++) {
        if (!(pins & (1u << pin))) {
            continue;
        }
        // Mode, speed and pull take two bits per pin, while the alternate function takes four,
        // split over two registers of eight pins. Pin 12 therefore uses bits 24 and 25 in the
        // former and bits 16 to 19 of the high register.
        uint32_t two = pin * 2;
        regs::modify(port + g::kModer, 3u << two, g::kModeAlternate << two);
        regs::clear_bits(port + g::kOtyper, 1u << pin);
        regs::modify(port + g::kOspeedr, 3u << two, 1u << two);
        regs::modify(port + g::kPupdr, 3u << two, g::kPullNone << two);
        uint32_t afr = port + (pin < 8 ? g::kAfrl : g::kAfrh);
        uint32_t four = (pin % 8) * 4;
        regs::modify(afr, 0xFu << four, s::kPinAlternateFunction << four);
    }
}

} // namespace

// The limit is computed in 64 bits because it can exceed the 32-bit cycle counter: at 160 cycles
// per microsecond, that counter wraps after about 27 s.
SdmmcDeadline sdmmc_deadline_start(uint32_t timeout_ms) {
    return SdmmcDeadline{mavo_hal_cpu_get_cycle_count(), 0,
                         uint64_t{timeout_ms} * 1000u * mavo_hal_cpu_get_cycles_per_us()};
}

bool sdmmc_deadline_expired(SdmmcDeadline* deadline) {
    uint32_t now = mavo_hal_cpu_get_cycle_count();
    // The unsigned difference survives a counter wrap: from 0xFFFFFFF0 to 0x10 it adds 32. At most
    // one wrap may pass between two calls, or the lost cycles go uncounted.
    deadline->elapsed += now - deadline->last;
    deadline->last = now;
    return deadline->elapsed >= deadline->limit;
}

void sdmmc_host_setup(void) {
    regs::set_bits(rcc::kAhb2Enr1, rcc::ahb2enr1_gpio_en(s::kPortC) | rcc::ahb2enr1_gpio_en(s::kPortD));
    setup_pins(s::kPortC, s::kPortCPins);
    setup_pins(s::kPortD, s::kPortDPins);
    regs::set_bits(rcc::kCr, rcc::kCrHsi48on);
    SdmmcDeadline deadline = sdmmc_deadline_start(SDMMC_STATE_WAIT_MS);
    while (!(bus_read32(rcc::kCr) & rcc::kCrHsi48rdy) && !sdmmc_deadline_expired(&deadline)) {
    }
    // With both fields cleared the peripheral runs from the 48 MHz internal oscillator, which is
    // why that was started first.
    regs::clear_bits(rcc::kCcipr1, rcc::kCcipr1IclkselMask);
    regs::clear_bits(rcc::kCcipr2, rcc::kCcipr2SdmmcselPll1p);
    regs::set_bits(rcc::kAhb2Enr1, rcc::kAhb2Enr1Sdmmc1En);
}

// The card clock is the kernel clock over twice the divider: 48 MHz gives 60, hence 400 kHz.
uint32_t sdmmc_host_identification_divider(void) {
    return s::kKernelClockHz / kIdentificationHz;
}

void sdmmc_host_power_on(uint32_t clock_divider) {
    // Overwrites the whole register, so bits added by sdmmc_host_set_clock_bits must be set again
    // after a power-on.
    bus_write32(s::kClkcr, clock_divider & s::kClkcrClkdivMask);
    bus_write32(s::kPower, s::kPowerOn);
    // A divider of zero passes the kernel clock straight through. At 400 kHz the wait is 185 + 1 =
    // 186 microseconds, the extra one covering the rounding down.
    uint32_t card_hz = clock_divider ? s::kKernelClockHz / (2 * clock_divider) : s::kKernelClockHz;
    mavo_delay_us(kPowerUpClocks * 1000000u / card_hz + 1);
}

void sdmmc_host_power_off(void) {
    bus_write32(s::kPower, s::kPowerOff);
}

// Changes the divider alone and keeps the other clock register bits.
void sdmmc_host_set_clock_divider(uint32_t clock_divider) {
    regs::modify(s::kClkcr, s::kClkcrClkdivMask, clock_divider & s::kClkcrClkdivMask);
}

void sdmmc_host_set_clock_bits(uint32_t bits) {
    regs::set_bits(s::kClkcr, bits);
}
