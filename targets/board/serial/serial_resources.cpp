/*
 * Holds the fixed wiring of each port: registers, alternate function, pins, interrupt and bus.
 * Rows are indexed by MavoHalSerialId, so their order must follow that enumeration. Ports without
 * pins still have a row, and the pin helpers skip the empty entries.
 */
#include "targets/board/serial/serial_resources.h"

#include "platform/stm32u5/regs/gpio.h"
#include "platform/stm32u5/regs/usart.h"

namespace {

constexpr GpioPin pin(uint32_t port, uint32_t number) {
    // The pin is stored as a bit mask, not a number: pin(B, 6) holds 1 << 6 = 0x40.
    return GpioPin{regs::gpio::port(port), static_cast<uint16_t>(1u << number)};
}

constexpr uint32_t A = 0, B = 1, C = 2;
constexpr GpioPin none = {0, 0};

} // namespace

// The DMA request lines of the ports are not listed: no transfer of this layer uses DMA.
const MavoHalSerialResources mavo_hal_serial_resources[MavoHalSerialIdMax] = {
    {regs::usart::kUsart1, GpioAltFn7Usart, pin(B, 6), pin(B, 7), pin(B, 3), pin(B, 4),
     MavoHalInterruptIdUsart1, MavoHalBusUsart1},
    {regs::usart::kUsart2, GpioAltFn7Usart, pin(A, 2), pin(A, 3), none, none, MavoHalInterruptIdUsart2,
     MavoHalBusUsart2},
    {regs::usart::kUsart3, GpioAltFn7Usart, none, none, none, none, MavoHalInterruptIdUsart3,
     MavoHalBusUsart3},
    {regs::usart::kUart4, GpioAltFn8Uart, none, none, none, none, MavoHalInterruptIdUart4, MavoHalBusUart4},
    {regs::usart::kUart5, GpioAltFn8Uart, none, none, none, none, MavoHalInterruptIdUart5, MavoHalBusUart5},
    {regs::usart::kUsart6, GpioAltFn7Usart, pin(C, 3), pin(C, 2), none, none, MavoHalInterruptIdUsart6,
     MavoHalBusUsart6},
};
