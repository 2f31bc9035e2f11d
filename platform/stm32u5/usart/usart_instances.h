#pragma once
// The USART/UART blocks of the STM32U5A/U59x: register base (non-secure alias) and device interrupt line.

#include <array>
#include <cstdint>

namespace vstm32 {

enum class UsartId { Usart1, Usart2, Usart3, Uart4, Uart5, Usart6, Lpuart1 };

struct UsartInstance {
    UsartId id;
    const char* name;
    uint32_t base;
    unsigned irq;
    bool low_power; // LPUART: 256-step divider, no oversampling choice, no automatic baud detection
};

// USART6 only exists on the STM32U59x/U5Ax: its line is the first of those the larger parts add behind the
// LSE clock-security line (125).
inline constexpr std::array<UsartInstance, 7> kUsartInstances = {{
    {UsartId::Usart1, "USART1", 0x40013800, 61, false},
    {UsartId::Usart2, "USART2", 0x40004400, 62, false},
    {UsartId::Usart3, "USART3", 0x40004800, 63, false},
    {UsartId::Uart4, "UART4", 0x40004C00, 64, false},
    {UsartId::Uart5, "UART5", 0x40005000, 65, false},
    {UsartId::Usart6, "USART6", 0x40006400, 126, false},
    {UsartId::Lpuart1, "LPUART1", 0x46002400, 66, true},
}};

inline const UsartInstance& usart_instance(UsartId id) {
    return kUsartInstances[static_cast<size_t>(id)];
}

} // namespace vstm32
