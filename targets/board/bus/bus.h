#pragma once
// Peripheral bus clocks: one enable bit and one reset bit per peripheral in the RCC.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoHalBusGpioA,
    MavoHalBusGpioB,
    MavoHalBusGpioC,
    MavoHalBusGpioD,
    MavoHalBusGpioE,
    MavoHalBusGpioF,
    MavoHalBusGpioG,
    MavoHalBusGpioH,
    MavoHalBusGpioI,
    MavoHalBusPwr,
    MavoHalBusCrc,
    MavoHalBusRng,
    MavoHalBusUsbOtg,
    MavoHalBusSdmmc1,
    MavoHalBusOctospi1,
    MavoHalBusOctospim,
    MavoHalBusI2c1,
    MavoHalBusSpi1,
    MavoHalBusSpi2,
    MavoHalBusSai1,
    MavoHalBusTim5,
    MavoHalBusTim8,
    MavoHalBusUcpd1,
    MavoHalBusSyscfg,
    MavoHalBusRtcApb,
    MavoHalBusUsart1,
    MavoHalBusUsart2,
    MavoHalBusUsart3,
    MavoHalBusUart4,
    MavoHalBusUart5,
    MavoHalBusUsart6,
    MavoHalBusMax,
} MavoHalBus;

// The clocks that stay on for the whole run: GPIO ports, power control, system configuration, RTC APB.
void mavo_hal_bus_init_early(void);
void mavo_hal_bus_deinit_early(void);

// Switch one peripheral's clock, or pulse its reset. For the peripherals that drivers switch (all but the
// ones on from early start), enabling a running clock or disabling a stopped one is fatal.
void mavo_hal_bus_enable(MavoHalBus bus);
void mavo_hal_bus_disable(MavoHalBus bus);
void mavo_hal_bus_reset(MavoHalBus bus);
bool mavo_hal_bus_is_enabled(MavoHalBus bus);

#include <stdbool.h>

#ifdef __cplusplus
}
#endif
