// The service thread: start-up of the panel, the event loop whose custom events swap the buffers, write
// the pending frame at the frame-sync pulse and apply panel properties; and the draw call of other threads.
#include <stdlib.h>

#include "applications/services/back_display/back_display_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "targets/board/gpio/gpio.h"

namespace {

constexpr uint8_t kInitialContrast = 25;

void lock(MavoMutex* mutex) {
    mavo_check(mavo_mutex_acquire(mutex, MavoWaitForever) == MavoStatusOk);
}

void unlock(MavoMutex* mutex) {
    mavo_check(mavo_mutex_release(mutex) == MavoStatusOk);
}

void back_display_swap_buffers(BackDisplaySrv* srv) {
    lock(srv->buffers_mutex);
    uint8_t* sent = srv->send_buffer;
    srv->send_buffer = srv->draw_buffer;
    srv->draw_buffer = sent;
    srv->dirty = true;
    unlock(srv->buffers_mutex);
}

void back_display_events(uint32_t events, void* context) {
    BackDisplaySrv* srv = (BackDisplaySrv*)context;
    if (events & BackDisplayEventFrame) {
        back_display_swap_buffers(srv);
    }
    // Only this thread swaps, so send_buffer stays put while it is written.
    if ((events & BackDisplayEventFrameSync) && srv->dirty) {
        ssd1320_draw(srv->send_buffer);
        srv->dirty = false;
    }
    if (events & BackDisplayEventContrast) {
        lock(srv->property_mutex);
        ssd1320_set_contrast(srv->sensor_contrast);
        unlock(srv->property_mutex);
    }
    if (events & BackDisplayEventGammaTable) {
        lock(srv->property_mutex);
        ssd1320_set_grayscale_table(&srv->gamma_table);
        unlock(srv->property_mutex);
    }
    if (events & BackDisplayEventSleep) {
        lock(srv->property_mutex);
        ssd1320_sleep_mode(srv->sleep_holders != 0);
        unlock(srv->property_mutex);
    }
}

// Interrupt context: only raises the event, and only while a frame waits, so the pulses of an idle panel
// (about a hundred a second) do not wake the thread. A pulse that comes before the swap leaves the frame to
// the next one, rather than writing it late into the scan.
void back_display_tearing_callback(void* context) {
    BackDisplaySrv* srv = (BackDisplaySrv*)context;
    if (srv->dirty) {
        mavo_event_loop_set_custom_event(srv->event_loop, BackDisplayEventFrameSync);
    }
}

BackDisplaySrv* back_display_alloc(void) {
    BackDisplaySrv* srv = (BackDisplaySrv*)malloc(sizeof(BackDisplaySrv));
    mavo_check(srv != NULL);
    srv->event_loop = mavo_event_loop_alloc();
    srv->buffers_mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    srv->send_buffer = srv->data[0];
    srv->draw_buffer = srv->data[1];
    srv->dirty = false;
    srv->property_mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    srv->sensor_contrast = kInitialContrast;
    mavo_event_loop_set_custom_event_callback(srv->event_loop, back_display_events, srv);
    ssd1320_init();
    ssd1320_set_contrast(srv->sensor_contrast);
    mavo_hal_gpio_init(&gpio_back_display_frame_sync, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    mavo_hal_gpio_add_int_callback(&gpio_back_display_frame_sync, back_display_tearing_callback, srv);
    mavo_thread_set_current_priority(MavoThreadPriorityHigh);
    mavo_record_create(RECORD_BACK_DISPLAY, srv);
    return srv;
}

} // namespace

int32_t back_display_srv(void* context) {
    BackDisplaySrv* srv = back_display_alloc();
    for (;;) {
        mavo_event_loop_run(srv->event_loop);
    }
}

void back_display_draw(BackDisplaySrv* back_display, const uint8_t* data) {
    mavo_check(back_display != NULL);
    mavo_check(data != NULL);
    lock(back_display->buffers_mutex);
    buffer_l8_to_l4(data, back_display->draw_buffer, BACK_DISPLAY_L8_FRAME_SIZE);
    unlock(back_display->buffers_mutex);
    mavo_event_loop_set_custom_event(back_display->event_loop, BackDisplayEventFrame);
}

uint32_t back_display_get_width(void) {
    return BACK_DISPLAY_WIDTH;
}

uint32_t back_display_get_height(void) {
    return BACK_DISPLAY_HEIGHT;
}
