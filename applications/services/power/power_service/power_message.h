#pragma once
// Requests to the power service: one fixed-size message per request on the service's queue. Addresses are
// held in 32 bits, as on the device, so a message is 16 bytes.

#include <stdint.h>

#include "lib/runtime/sync/sync.h"

#ifdef __cplusplus
extern "C" {
#endif

// The one-shot answer signal: the service sets bit 0 when the request is done.
#ifndef MAVO_API_LOCK_EVENT
typedef MavoEventFlag MavoApiLock;
#define MAVO_API_LOCK_EVENT (1u << 0)
#endif

typedef enum {
    PowerMessageTypeOff = 0,
    PowerMessageTypeReboot = 1,
    PowerMessageTypeGetInfo = 2,
    PowerMessageTypeIsUsbConnected = 3,
    PowerMessageTypeIsBatteryReady = 4,
    PowerMessageTypeChargeEnable = 5,
    PowerMessageTypeSetChargeLimit = 6,
    PowerMessageTypeSetChargeCurrent = 7,
    PowerMessageTypePdGetInfo = 8,
    PowerMessageTypePdRequest = 9,
    PowerMessageTypeLoadBatCal = 10,
    PowerMessageTypeUsbPdUpdate = 11,
} PowerMessageType;

typedef struct {
    uint32_t type; // PowerMessageType
    uint32_t lock; // MavoApiLock*, or 0 when nobody waits
    union {
        uint32_t reboot_mode; // PowerRebootMode
        struct {
            uint32_t voltage; // mV
            uint32_t current; // mA
        } pd_mode;
        uint32_t power_info;      // PowerInfo*
        uint32_t pd_info;         // PowerPdInfo*
        uint32_t param_bool;      // bool*
        uint32_t param_int;       // int32_t*
        uint32_t param_str_owned; // char*, freed by the service
    };
} PowerMessage;

#define POWER_MESSAGE_QUEUE_LENGTH 4u

#ifdef __cplusplus
static_assert(sizeof(PowerMessage) == 16, "a power message is 16 bytes");
#endif

#ifdef __cplusplus
}
#endif
