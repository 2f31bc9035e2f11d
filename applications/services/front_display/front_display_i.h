#pragma once
// The service's record and its messages.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/front_display/front_display.h"
#include "applications/services/front_display/led_driver_encode.h"
#include "applications/services/power/power_service/power.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/pubsub/pubsub.h"
#include "lib/runtime/sync/sync.h"

#ifndef MAVO_API_LOCK_EVENT
typedef MavoEventFlag MavoApiLock;
#define MAVO_API_LOCK_EVENT (1u << 0)
#endif

#define FRONT_DISPLAY_QUEUE_LENGTH 8u
#define FRONT_DISPLAY_TRANSITION_PERIOD 16u // ms between two fade steps

typedef enum {
    FrontDisplayMessageTypeDraw = 0,
    FrontDisplayMessageTypeDrawEnd = 1,
    FrontDisplayMessageTypeBrightness = 2,
    FrontDisplayMessageTypeBlanking = 3,
    FrontDisplayMessageTypeSleep = 4,
    FrontDisplayMessageTypeOn = 5,
    FrontDisplayMessageTypeOff = 6,
    FrontDisplayMessageTypeBatteryReady = 7,
} FrontDisplayMessageType;

typedef struct {
    uint8_t val; // percent
} FrontDisplayBrightness;

// 12 bytes on the device; pointers keep their host width in the simulator, so frames may lie anywhere.
typedef struct {
    MavoApiLock* api_lock; // or NULL when nobody waits
    uint8_t type;          // FrontDisplayMessageType
    union {
        const uint8_t* frame;
        FrontDisplayBrightness brightness;
        bool value;
    } data;
} FrontDisplayMessage;

struct FrontDisplaySrv {
    Power* power;
    MavoEventLoop* event_loop;
    MavoEventLoopTimer* transition_timer;
    MavoMessageQueue* message_queue;
    MavoPubSubSubscription* power_subscription;
    bool enabled;
    bool send_in_progress;
    bool need_update;
    bool is_blanked;
    bool power_off_pending;
    uint8_t last_frame[LED_DRIVER_FRAME_SIZE];
    uint8_t brightness_override;
    uint8_t brightness_current;
};

uint8_t front_display_get_brightness(const FrontDisplaySrv* srv);
