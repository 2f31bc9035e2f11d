#pragma once
// What the storage service uses of the power service: its record, its event hub and the shutdown event. The
// power module is not part of the image yet, so the hub accessor is referenced weakly: the image loads
// without it, and only whoever publishes "power" (the power service, or a test's stand-in) is asked for it.

#include <stdint.h>

#include "lib/runtime/pubsub/pubsub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_POWER "power"

typedef struct Power Power;

// The one power event the storage service acts on, with its number in the power service's event list.
typedef enum {
    PowerEventShutdown = 11,
} PowerEventType;

// One byte, published on the power service's hub.
typedef struct {
    uint8_t type;
} PowerEvent;

MavoPubSub* power_get_pubsub(Power* power) __attribute__((weak));

#ifdef __cplusplus
}
#endif
