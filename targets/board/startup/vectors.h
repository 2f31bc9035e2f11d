#pragma once
// The vector table of the image, at the image's start (VTOR points at it from SystemInit on).

#include <stdint.h>

#include "platform/stm32u5/core/cortex.h"

#ifdef __cplusplus
extern "C" {
#endif

// 16 core exceptions and the device's 141 interrupt lines.
#define MAVO_HAL_VECTOR_COUNT (16u + 141u)

// Puts handler at an exception number and reloads VTOR.
void mavo_hal_vector_set(uint32_t exception_number, CortexHandler handler);

// The reset vector, and the board's initialisation it runs before the C++ world exists.
void Reset_Handler(void) __attribute__((noreturn));
void SystemInit(void);

#ifdef __cplusplus
}
#endif
