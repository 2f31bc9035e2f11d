// The service thread: matrix power, the messages of other threads and interrupts, fades, and one frame
// transfer at a time with the newest frame always winning; and the draw call of other threads.
#include <stdlib.h>
#include <string.h>

#include "applications/services/front_display/front_display_driver.h"
#include "applications/services/front_display/front_display_i.h"
#include "applications/services/front_display/front_display_scan.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/display_power/display_power.h"

namespace {

constexpr const char* kTag = "FrontDisplaySrv";
constexpr uint32_t kPowerSettle = 50; // ms
// Leaves time for the last start-up transfer, which front_display_driver_start arms but does not
// wait for.
constexpr uint32_t kStartSettle = 5;  // ms
constexpr uint8_t kFullBrightness = 100;

// From interrupts and other threads: the queue has room or the system is broken.
void post(FrontDisplaySrv* srv, FrontDisplayMessageType type) {
    // Zeroed, so api_lock is NULL and the queue callback wakes nobody.
    FrontDisplayMessage message = {};
    message.type = (uint8_t)type;
    mavo_check(mavo_message_queue_put(srv->message_queue, &message, 0) == MavoStatusOk);
}

// The driver's load-done callback, in interrupt context.
void front_display_update_done(void* context) {
    post((FrontDisplaySrv*)context, FrontDisplayMessageTypeDrawEnd);
}

// The order is fixed: driver init clears the callback, so it is set afterwards, and the row timer
// must run before front_display_driver_start, whose loop waits for transfers that only the scan
// starts and would otherwise never end.
void front_display_start(FrontDisplaySrv* srv) {
    front_display_scan_init();
    front_display_driver_init(front_display_get_brightness(srv));
    front_display_driver_set_update_callback(front_display_update_done, srv);
    front_display_scan_start();
    front_display_driver_start();
    mavo_delay_ms(kStartSettle);
}

void front_display_stop(void) {
    // The scan stops first, so no synchronisation point can start a transfer on a channel the
    // driver has given back.
    front_display_scan_deinit();
    front_display_driver_deinit();
}

void front_display_power_reset(void) {
    // Masked, or the service's own off and on would post messages to itself, and the Off would
    // stop the matrix that front_display_turn_on has just started.
    mavo_hal_display_power_pin_interrupt_disable();
    mavo_hal_display_power_disable();
    mavo_delay_ms(kPowerSettle);
    mavo_hal_display_power_enable();
    mavo_delay_ms(kPowerSettle);
    mavo_hal_display_power_pin_interrupt_enable();
}

// The transfer's DMA completion comes with its last bytes still in the port: let them out first, or the
// chain would be cut off in the middle of a word.
void front_display_power_cut(void) {
    front_display_driver_flush();
    mavo_hal_display_power_disable();
}

// Interrupt context, both edges of the power line.
void front_display_power_pin_isr(void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    post(srv, mavo_hal_display_power_pin_read() ? FrontDisplayMessageTypeOn : FrontDisplayMessageTypeOff);
}

// On the power service's thread.
void front_display_power_event(const void* message, void* context) {
    if (((const PowerEvent*)message)->type == PowerEventBatteryPresent) {
        post((FrontDisplaySrv*)context, FrontDisplayMessageTypeBatteryReady);
    }
}

// last_frame is encoded into the driver's buffer before this returns, so later draws may overwrite
// it during the transfer.
void front_display_send(FrontDisplaySrv* srv) {
    srv->need_update = false;
    srv->send_in_progress = true;
    front_display_driver_send_frame(srv->last_frame);
}

// Merges draws: if frames B and C arrive while A is being sent, both land in last_frame in turn,
// and the DrawEnd of A sends only C.
void front_display_send_if_due(FrontDisplaySrv* srv) {
    if (srv->enabled && !srv->send_in_progress && srv->need_update) {
        front_display_send(srv);
    }
}

void front_display_turn_on(FrontDisplaySrv* srv) {
    if (srv->enabled) {
        return;
    }
    front_display_power_reset();
    front_display_start(srv);
    srv->enabled = true;
    // Makes the queue callback send last_frame to the fresh matrix, so a frame drawn while it was
    // off appears without another draw.
    srv->need_update = true;
}

void front_display_handle_set_blanked(FrontDisplaySrv* srv, bool blanked) {
    if (blanked == srv->is_blanked) {
        return;
    }
    // Also sets the direction of the fade: turned back at 60 on the way down from 100, the next
    // tick goes to 68.
    srv->is_blanked = blanked;
    if (mavo_event_loop_timer_is_running(srv->transition_timer)) {
        return; // the running fade turns round
    }
    srv->brightness_current = blanked ? srv->brightness_override : 0;
    mavo_event_loop_timer_start(srv->transition_timer, FRONT_DISPLAY_TRANSITION_PERIOD);
}

void front_display_transition_tick(void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    if (srv->is_blanked ? srv->brightness_current == 0
                        : srv->brightness_current >= srv->brightness_override) {
        mavo_event_loop_timer_stop(srv->transition_timer);
        return;
    }
    // At brightness 100 the step is 8, so a fade out runs 92, 84 and so on to 4, then 0: 13 steps,
    // about 208 ms. Below 12 the division gives 0, and the minimum of 1 keeps the fade moving.
    int32_t step = srv->brightness_override / 12;
    if (step < 1) {
        step = 1;
    }
    // Signed, because the last step may pass the end: 4 - 8 gives -4, held at 0, and 96 + 8 gives
    // 104, held at 100.
    int32_t next = srv->brightness_current + (srv->is_blanked ? -step : step);
    srv->brightness_current = (uint8_t)(next < 0 ? 0 : next > kFullBrightness ? kFullBrightness : next);
    front_display_driver_set_brightness(srv->brightness_current);
    srv->need_update = true;
    // Shown now: with no other message coming, a fade would otherwise stay invisible.
    front_display_send_if_due(srv);
}

void front_display_handle_message(FrontDisplaySrv* srv, const FrontDisplayMessage* message) {
    switch (message->type) {
    case FrontDisplayMessageTypeDraw:
        mavo_check(message->data.frame != NULL);
        // Frames are dropped while blanked, during the fade out too, which goes on dimming the
        // last picture taken. The caller is released all the same.
        if (srv->is_blanked) {
            break;
        }
        memcpy(srv->last_frame, message->data.frame, sizeof(srv->last_frame));
        if (!srv->enabled || srv->send_in_progress) {
            srv->need_update = true;
        } else {
            front_display_send(srv);
        }
        break;
    case FrontDisplayMessageTypeDrawEnd:
        srv->send_in_progress = false;
        if (srv->power_off_pending) {
            front_display_power_cut();
            srv->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeBrightness:
        srv->brightness_override = message->data.brightness.val;
        // While blanked this yields the fade's level, so a new setting does not light the display.
        front_display_driver_set_brightness(front_display_get_brightness(srv));
        // Brightness is applied during encoding, so the frame has to be sent again to show it.
        srv->need_update = true;
        break;
    case FrontDisplayMessageTypeBlanking:
        front_display_handle_set_blanked(srv, message->data.value);
        break;
    case FrontDisplayMessageTypeSleep:
        if (message->data.value && srv->enabled) {
            // Power is cut only when a DrawEnd arrives, so a black frame is made due even on an
            // idle display to make sure that one comes.
            memset(srv->last_frame, 0, sizeof(srv->last_frame));
            srv->need_update = true;
            front_display_scan_output_enable(false);
            srv->power_off_pending = true;
        } else if (!message->data.value) {
            // After a cut, the rising power line posts On, and front_display_turn_on then starts
            // the matrix again.
            mavo_hal_display_power_enable();
            srv->power_off_pending = false;
        }
        break;
    case FrontDisplayMessageTypeOn:
        front_display_turn_on(srv);
        break;
    case FrontDisplayMessageTypeOff:
        // The line may also fall while the matrix is off (another party pulls it): nothing runs to stop.
        if (srv->enabled) {
            front_display_stop();
        }
        srv->enabled = false;
        // A transfer stopped here will not report DrawEnd; left set, the flag would block sending
        // after the next start.
        srv->send_in_progress = false;
        break;
    case FrontDisplayMessageTypeBatteryReady:
        // More than one such message may be queued before the first is handled, so the
        // subscription can already be gone.
        if (srv->power_subscription) {
            mavo_pubsub_unsubscribe(power_get_pubsub(srv->power), srv->power_subscription);
            srv->power_subscription = NULL;
        }
        front_display_turn_on(srv);
        break;
    default:
        break;
    }
}

void front_display_queue_callback(MavoEventLoopObject* object, void* context) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)context;
    FrontDisplayMessage message;
    if (mavo_message_queue_get((MavoMessageQueue*)object, &message, 0) != MavoStatusOk) {
        mavo_crash("FrontDisplaySrv: Failed to get message from queue");
    }
    front_display_handle_message(srv, &message);
    if (message.api_lock) {
        // The waiting thread frees the lock once woken, so it must not be touched after this.
        mavo_event_flag_set(message.api_lock, MAVO_API_LOCK_EVENT);
    }
    front_display_send_if_due(srv);
}

void front_display_power_init(FrontDisplaySrv* srv) {
    mavo_hal_display_power_pin_init();
    mavo_hal_display_power_enable();
    mavo_hal_display_power_pin_attach_callback(front_display_power_pin_isr, srv);
    mavo_delay_ms(kPowerSettle);
}

FrontDisplaySrv* front_display_alloc(void) {
    FrontDisplaySrv* srv = (FrontDisplaySrv*)malloc(sizeof(FrontDisplaySrv));
    srv->brightness_override = kFullBrightness;
    srv->event_loop = mavo_event_loop_alloc();
    srv->transition_timer = mavo_event_loop_timer_alloc(srv->event_loop, front_display_transition_tick,
                                                        MavoEventLoopTimerTypePeriodic, srv);
    srv->message_queue = mavo_message_queue_alloc(FRONT_DISPLAY_QUEUE_LENGTH, sizeof(FrontDisplayMessage));
    mavo_event_loop_subscribe_message_queue(srv->event_loop, srv->message_queue, MavoEventLoopEventIn,
                                            front_display_queue_callback, srv);
    srv->power = (Power*)mavo_record_open(RECORD_POWER);
    // The queue must exist by now, because the power pin's interrupt posts to it.
    front_display_power_init(srv);
    // Subscribed before asking for the state, so a battery that becomes ready in between is not
    // missed. A message left over from this does no harm: front_display_turn_on returns at once
    // when the matrix is enabled.
    srv->power_subscription =
        mavo_pubsub_subscribe(power_get_pubsub(srv->power), front_display_power_event, srv);
    if (power_is_battery_ready(srv->power)) {
        front_display_start(srv);
        srv->enabled = true;
        mavo_pubsub_unsubscribe(power_get_pubsub(srv->power), srv->power_subscription);
        srv->power_subscription = NULL;
    }
    // Published last, so other threads find the record only once the queue and its callback are in
    // place.
    mavo_record_create(RECORD_FRONT_DISPLAY, srv);
    return srv;
}

} // namespace

// The level for a matrix being started or a changed setting: the fade's value while blanked,
// otherwise the set one, even if a fade in is still running.
uint8_t front_display_get_brightness(const FrontDisplaySrv* srv) {
    return srv->is_blanked ? srv->brightness_current : srv->brightness_override;
}

int32_t front_display_srv(void*) {
    FrontDisplaySrv* srv = front_display_alloc();
    mavo_log_print_format(MavoLogLevelInfo, kTag, "Front Display Service started");
    for (;;) {
        mavo_event_loop_run(srv->event_loop);
    }
}

// The message carries only the pointer, so the caller waits until the service has copied the frame
// or dropped it. On the service's own thread this would wait for ever, since that thread empties
// the queue.
void front_display_draw(FrontDisplaySrv* front_display, const uint8_t* frame_buffer) {
    mavo_check(front_display != NULL);
    mavo_check(frame_buffer != NULL);
    MavoApiLock* lock = mavo_event_flag_alloc();
    FrontDisplayMessage message = {};
    message.api_lock = lock;
    message.type = FrontDisplayMessageTypeDraw;
    message.data.frame = frame_buffer;
    mavo_check(mavo_message_queue_put(front_display->message_queue, &message, MavoWaitForever) ==
               MavoStatusOk);
    mavo_event_flag_wait(lock, MAVO_API_LOCK_EVENT, MavoFlagWaitAny, MavoWaitForever);
    mavo_event_flag_free(lock);
}
