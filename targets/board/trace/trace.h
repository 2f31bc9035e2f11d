#pragma once
// The core's instrumentation trace (ITM): stimulus ports a debug probe reads beside the log port. Port 0
// carries early start-up text, port 1 the update run's progress records.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAVO_HAL_TRACE_PORT_UPDATE 1u

// Writes one byte to a stimulus port (0..31).
void mavo_hal_trace_put(uint32_t port, uint8_t byte);

#ifdef __cplusplus
}
#endif
