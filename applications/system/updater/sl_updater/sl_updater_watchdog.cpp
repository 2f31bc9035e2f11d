// The idle watchdog and the install progress. The watchdog's period is restarted by every received chunk,
// so it fires only after a whole period of silence.
#include "applications/system/updater/sl_updater/sl_updater_internal.h"
#include "lib/runtime/log/log.h"

static uint32_t sl_updater_install_period_ms(const SlUpdater* sl) {
    return (uint32_t)sl->install_timeout_seconds * 1000u;
}

void sl_update_idle_timer_callback(void* context) {
    SlUpdater* sl = (SlUpdater*)context;
    // The co-processor is silent while it installs: the first silent period only starts the install wait.
    if (sl->bootloader_state == Si917BootloaderStateWaitInstall &&
        mavo_event_loop_timer_get_interval(sl->idle_timer) != sl_updater_install_period_ms(sl)) {
        mavo_event_loop_timer_start(sl->idle_timer, sl_updater_install_period_ms(sl));
        mavo_log_print_format(MavoLogLevelInfo, SL_UPDATER_TAG, "Setting install timeout to %d seconds",
                              (int)sl->install_timeout_seconds);
        return;
    }
    sl_updater_expire(sl);
}

void sl_updater_expire(SlUpdater* sl) {
    mavo_log_print_format(MavoLogLevelWarn, SL_UPDATER_TAG, "Watchdog expired");
    sl_updater_stop(sl);
}

void sl_updater_tick(void* context) {
    SlUpdater* sl = (SlUpdater*)context;
    uint32_t period = sl_updater_install_period_ms(sl);
    if (sl->bootloader_state != Si917BootloaderStateWaitInstall || !sl->progress_callback ||
        !mavo_event_loop_timer_is_running(sl->idle_timer) ||
        mavo_event_loop_timer_get_interval(sl->idle_timer) != period) {
        return;
    }
    uint32_t remaining = mavo_event_loop_timer_get_remaining_time(sl->idle_timer);
    sl->progress_callback(SlUpdaterProgressPhaseAwaitingInstall,
                          (uint8_t)((period - remaining) * 100u / period), sl->progress_callback_context);
}
