#pragma once
// The USB Power Delivery sink on UCPD1: CC attachment and the Type-C current, the PD contract (5 V first,
// then what the power service asks for), PPS keep-alive, the messages a sink must answer, and passive mode
// after repeated Hard Resets. The protocol runs on the power service's event loop; the interrupt only moves
// data, acknowledges messages and posts events.

#include <stdint.h>

#include "applications/services/power/power_service/power.h"
#include "lib/runtime/event_loop/event_loop.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PowerUsbPd PowerUsbPd;

typedef struct {
    uint32_t passive_mode_current; // mA, from the CC level
    uint8_t cap_number;            // usable PDOs
    uint8_t cc_line;               // 0 detached, 1 or 2
    uint8_t cap_id_current;        // PDO position of the accepted contract, 0 none
    PowerPdCapability cap[POWER_PD_CAPABILITIES_MAX];
} PowerUsbPdCapability;

// The queue goes to the caller's event loop, with power_usb_pd_msg_handler and the sink as context.
PowerUsbPd* power_usb_pd_alloc(MavoMessageQueue** pd_queue);
// Once only.
void power_usb_pd_start(PowerUsbPd* pd);
// A current of 0 asks for the chosen capability's maximum.
void power_usb_pd_request_power(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);
void power_usb_pd_get_capabilities(PowerUsbPd* pd, PowerUsbPdCapability* caps);
void power_usb_pd_msg_handler(MavoEventLoopObject* queue, void* context);

#ifdef __cplusplus
}
#endif
