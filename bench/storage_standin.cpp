#include "bench/storage_standin.h"

#include "applications/services/storage/storage_power.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/rtc/rtc.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"

// The storage service listens on the power record's hub.
extern "C" MavoPubSub* power_get_pubsub(Power* power) {
    return power->event_pubsub;
}

namespace {

void drop_log(const uint8_t*, size_t, void*) {}

int32_t reaper_body(void*) {
    mavo_thread_scrub();
}

} // namespace

Storage* bench_start_storage(vtest::VirtualBoard& board, Power& power, const std::function<bool()>& prepare) {
    mavo_hal_cortex_init_early();
    mavo_thread_init();
    mavo_log_init();
    mavo_log_add_handler({drop_log, nullptr});
    MavoThread* reaper = mavo_thread_alloc_ex("Init", 4096, reaper_body, nullptr);
    mavo_thread_set_priority(reaper, MavoThreadPriorityHighest);
    mavo_thread_start(reaper);
    mavo_record_init();
    mavo_hal_rtc_init_early();
    mavo_hal_sdmmc_init(false);
    board.rtc().set({2026, 3, 14, 6, 9, 26, 53});
    if (prepare && !prepare())
        return nullptr;
    power.event_pubsub = mavo_pubsub_alloc();
    mavo_record_create(RECORD_POWER, &power);
    MavoThread* thread = mavo_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
    mavo_thread_set_appid(thread, "storage");
    mavo_thread_start(thread);
    return static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
}
