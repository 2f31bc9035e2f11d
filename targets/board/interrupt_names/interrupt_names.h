#pragma once
// Names of the core exceptions and device interrupts as the vector table names them, for the crash report.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// NULL for numbers without a name (reserved slots, out of range).
const char* mavo_hal_interrupt_get_name(uint32_t exception_number);

#ifdef __cplusplus
}
#endif
