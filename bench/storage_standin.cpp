/*
 * Brings up the runtime on the calling task, then the calendar and SD host, and starts the storage
 * service, whose opened record it returns. Log output goes to a handler that discards it, and a
 * highest-priority thread runs mavo_thread_scrub.
 */
#include "bench/storage_standin.h"

#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/rtc/rtc.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "tests/support/power_standin.h"
#include "tests/support/service_start.h"

namespace {

void drop_log(const uint8_t*, size_t, void*) {}

int32_t reaper_body(void*) {
    mavo_thread_scrub();
}

} // namespace

Storage* bench_start_storage(vtest::VirtualBoard& board, const std::function<bool()>& prepare) {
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
    // An empty std::function tests false, so the default argument skips this step. A false result
    // returns before power is published or the service starts.
    if (prepare && !prepare())
        return nullptr;
    vtest::power_standin_publish();
    vtest::start_service("StorageSrv");
    return static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
}
