/*
 * Switches and resets peripheral clocks through a table that gives each MavoHalBus its RCC enable
 * register and bit. Switching on or off goes through set_enabled(), which changes the register in
 * a critical section and, for tracked buses, treats a switch that would change nothing as fatal.
 * Nothing is counted, so a bus has one owner at a time. The state lives in the hardware registers
 * alone.
 */
#include "targets/board/bus/bus.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/rcc.h"

namespace {

namespace r = regs::rcc;

// The mask serves twice: mavo_hal_bus_reset() uses the same bit in the matching reset register.
struct BusClock {
    uint32_t enable_register;
    uint32_t mask;
    bool tracked; // a driver owns it: switching it twice the same way is a bug
};

// In the order of MavoHalBus.
constexpr BusClock kBuses[MavoHalBusMax] = {
    {r::kAhb2Enr1, r::ahb2enr1_gpio_en(0), false}, {r::kAhb2Enr1, r::ahb2enr1_gpio_en(1), false},
    {r::kAhb2Enr1, r::ahb2enr1_gpio_en(2), false}, {r::kAhb2Enr1, r::ahb2enr1_gpio_en(3), false},
    {r::kAhb2Enr1, r::ahb2enr1_gpio_en(4), false}, {r::kAhb2Enr1, r::ahb2enr1_gpio_en(5), false},
    {r::kAhb2Enr1, r::ahb2enr1_gpio_en(6), false}, {r::kAhb2Enr1, r::ahb2enr1_gpio_en(7), false},
    {r::kAhb2Enr1, r::ahb2enr1_gpio_en(8), false}, {r::kAhb3Enr, r::kAhb3EnrPwren, false},
    {r::kAhb1Enr, r::kAhb1EnrCrcen, true},         {r::kAhb2Enr1, r::kAhb2Enr1RngEn, true},
    {r::kAhb2Enr1, r::kAhb2Enr1OtgEn, true},       {r::kAhb2Enr1, r::kAhb2Enr1Sdmmc1En, true},
    {r::kAhb2Enr2, r::kAhb2Enr2Octospi1En, true},  {r::kAhb2Enr1, r::kAhb2Enr1OctospimEn, true},
    {r::kApb1Enr1, r::kApb1Enr1I2c1En, true},      {r::kApb2Enr, r::kApb2EnrSpi1En, true},
    {r::kApb1Enr1, r::kApb1Enr1Spi2En, true},      {r::kApb2Enr, r::kApb2EnrSai1En, true},
    {r::kApb1Enr1, r::kApb1Enr1Tim5En, true},      {r::kApb2Enr, r::kApb2EnrTim8En, true},
    {r::kApb1Enr2, r::kApb1Enr2Ucpd1En, true},     {r::kApb3Enr, r::kApb3EnrSyscfgEn, false},
    {r::kApb3Enr, r::kApb3EnrRtcapbEn, false},     {r::kApb2Enr, r::kApb2EnrUsart1En, true},
    {r::kApb1Enr1, r::kApb1Enr1Usart2En, true},    {r::kApb1Enr1, r::kApb1Enr1Usart3En, true},
    {r::kApb1Enr1, r::kApb1Enr1Uart4En, true},     {r::kApb1Enr1, r::kApb1Enr1Uart5En, true},
    {r::kApb1Enr1, r::kApb1Enr1Usart6En, true},
};

// These are exactly the untracked entries of kBuses. A bus added here has to be untracked there as
// well, or a repeated switch becomes fatal.
constexpr MavoHalBus kEarlyBuses[] = {
    MavoHalBusGpioA, MavoHalBusGpioB, MavoHalBusGpioC, MavoHalBusGpioD, MavoHalBusGpioE,  MavoHalBusGpioF,
    MavoHalBusGpioG, MavoHalBusGpioH, MavoHalBusGpioI, MavoHalBusPwr,   MavoHalBusSyscfg, MavoHalBusRtcApb,
};

const BusClock& bus_clock(MavoHalBus bus) {
    // Keeps MavoHalBusMax and anything above it from reading past the table.
    mavo_check(bus < MavoHalBusMax);
    return kBuses[bus];
}

void set_enabled(MavoHalBus bus, bool enable) {
    const BusClock& clock = bus_clock(bus);
    uint32_t mask = clock.mask;
    // Many peripherals share one enable register, so the read, the check and the write must not be
    // interrupted; a bit switched by someone else in between would be lost.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t value = bus_read32(clock.enable_register);
    if (clock.tracked) {
        // Enabling a bus whose bit is already set compares true with true and fails the check;
        // with the bit clear it passes.
        mavo_check(((value & mask) != 0) != enable);
    }
    bus_write32(clock.enable_register, enable ? value | mask : value & ~mask);
    // Read back: the clock is running when the write has reached the RCC.
    (void)bus_read32(clock.enable_register);
    __mavo_critical_exit(critical);
}

} // namespace

void mavo_hal_bus_init_early(void) {
    for (MavoHalBus bus : kEarlyBuses) {
        if (!mavo_hal_bus_is_enabled(bus)) {
            set_enabled(bus, true);
        }
    }
}

// After this the GPIO registers no longer respond, so pins must have been set up for the last time
// before the call.
void mavo_hal_bus_deinit_early(void) {
    for (MavoHalBus bus : kEarlyBuses) {
        set_enabled(bus, false);
    }
}

void mavo_hal_bus_enable(MavoHalBus bus) {
    set_enabled(bus, true);
}

void mavo_hal_bus_disable(MavoHalBus bus) {
    set_enabled(bus, false);
}

void mavo_hal_bus_reset(MavoHalBus bus) {
    const BusClock& clock = bus_clock(bus);
    // Each reset register lies a fixed distance below its enable register and has the same bit
    // layout, so the table needs no second column.
    uint32_t reset_register = clock.enable_register - r::kResetToEnableOffset;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Setting the bit holds the peripheral in reset and clearing it lets go. Its registers are
    // back at their reset values afterwards, so a driver has to configure it again. The tracked
    // flag plays no part here.
    regs::set_bits(reset_register, clock.mask);
    regs::clear_bits(reset_register, clock.mask);
    __mavo_critical_exit(critical);
}

bool mavo_hal_bus_is_enabled(MavoHalBus bus) {
    const BusClock& clock = bus_clock(bus);
    // Asking the register also sees clocks switched on elsewhere, such as the power control clock
    // that mavo_hal_clock_init() sets directly.
    return (bus_read32(clock.enable_register) & clock.mask) != 0;
}
