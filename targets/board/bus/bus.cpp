#include "targets/board/bus/bus.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/rcc.h"

namespace {

namespace r = regs::rcc;

struct BusClock {
    uint32_t enable_register;
    uint8_t bit;
    bool tracked; // a driver owns it: switching it twice the same way is a bug
};

constexpr BusClock kBuses[MavoHalBusMax] = {
    {r::kAhb2Enr1, 0, false}, {r::kAhb2Enr1, 1, false}, {r::kAhb2Enr1, 2, false},
    {r::kAhb2Enr1, 3, false}, {r::kAhb2Enr1, 4, false}, {r::kAhb2Enr1, 5, false},
    {r::kAhb2Enr1, 6, false}, {r::kAhb2Enr1, 7, false}, {r::kAhb2Enr1, 8, false}, // GPIOA..I
    {r::kAhb3Enr, 2, false},                                                      // PWR
    {r::kAhb1Enr, 12, true},                                                      // CRC
    {r::kAhb2Enr1, 18, true},                                                     // RNG
    {r::kAhb2Enr1, 14, true},                                                     // OTG
    {r::kAhb2Enr1, 27, true},                                                     // SDMMC1
    {r::kAhb2Enr2, 4, true},                                                      // OCTOSPI1
    {r::kAhb2Enr1, 21, true},                                                     // OCTOSPIM
    {r::kApb1Enr1, 21, true},                                                     // I2C1
    {r::kApb2Enr, 12, true},                                                      // SPI1
    {r::kApb1Enr1, 14, true},                                                     // SPI2
    {r::kApb2Enr, 21, true},                                                      // SAI1
    {r::kApb1Enr1, 3, true},                                                      // TIM5
    {r::kApb2Enr, 13, true},                                                      // TIM8
    {r::kApb1Enr2, 23, true},                                                     // UCPD1
    {r::kApb3Enr, 1, false},                                                      // SYSCFG
    {r::kApb3Enr, 21, false},                                                     // RTCAPB
    {r::kApb2Enr, 14, true},                                                      // USART1
    {r::kApb1Enr1, 17, true},                                                     // USART2
    {r::kApb1Enr1, 18, true},                                                     // USART3
    {r::kApb1Enr1, 19, true},                                                     // UART4
    {r::kApb1Enr1, 20, true},                                                     // UART5
    {r::kApb1Enr1, 25, true},                                                     // USART6
};

constexpr MavoHalBus kEarlyBuses[] = {
    MavoHalBusGpioA, MavoHalBusGpioB, MavoHalBusGpioC, MavoHalBusGpioD, MavoHalBusGpioE,  MavoHalBusGpioF,
    MavoHalBusGpioG, MavoHalBusGpioH, MavoHalBusGpioI, MavoHalBusPwr,   MavoHalBusSyscfg, MavoHalBusRtcApb,
};

const BusClock& bus_clock(MavoHalBus bus) {
    mavo_check(bus < MavoHalBusMax);
    return kBuses[bus];
}

void set_enabled(MavoHalBus bus, bool enable) {
    const BusClock& clock = bus_clock(bus);
    uint32_t mask = 1u << clock.bit;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t value = bus_read32(clock.enable_register);
    if (clock.tracked) {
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
    uint32_t reset_register = clock.enable_register - r::kResetToEnableOffset;
    uint32_t mask = 1u << clock.bit;
    __MavoCriticalInfo critical = __mavo_critical_enter();
    regs::set_bits(reset_register, mask);
    regs::clear_bits(reset_register, mask);
    __mavo_critical_exit(critical);
}

bool mavo_hal_bus_is_enabled(MavoHalBus bus) {
    const BusClock& clock = bus_clock(bus);
    return (bus_read32(clock.enable_register) & (1u << clock.bit)) != 0;
}
