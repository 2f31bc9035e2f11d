// The SD host's start-up and card initialisation: MMC first, then SD.
#include "targets/board/sdmmc/sdmmc.h"

#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/sdmmc/sdmmc_internal.h"

namespace {

constexpr const char* kTag = "MavoHalSDMMC";
constexpr uint32_t kCardSupplyMs = 135;

} // namespace

SdmmcDriver sdmmc_driver;

// The event flag is allocated once and kept, so a repeated call does not allocate another. A first
// call without the RTOS leaves it NULL, and a later call with it can still add one.
void mavo_hal_sdmmc_init(bool have_rtos) {
    if (have_rtos && sdmmc_driver.dma.event == NULL) {
        sdmmc_driver.dma.event = mavo_event_flag_alloc();
    }
    sdmmc_driver.card_alive = false;
    mavo_log_print_format(MavoLogLevelInfo, kTag, "Init OK");
}

MavoHalSdError mavo_hal_sdmmc_init_card(void) {
    // Cleared before anything else, so the error return below leaves the card marked not alive.
    sdmmc_driver.card_alive = false;
    memset(&sdmmc_driver.csd, 0, sizeof sdmmc_driver.csd);
    memset(&sdmmc_driver.status, 0, sizeof sdmmc_driver.status);
    memset(&sdmmc_driver.info, 0, sizeof sdmmc_driver.info);
    memset(sdmmc_driver.ext_csd, 0, sizeof sdmmc_driver.ext_csd);
    sdmmc_driver.card_rca = 0;
    sdmmc_host_setup();
    mavo_delay_ms(kCardSupplyMs);

    uint32_t error = sdmmc_mmc_init();
    if (error) {
        mavo_log_print_format(MavoLogLevelInfo, kTag, "MMC init failed, trying SD card");
        // The failed MMC attempt may have filled in some fields, and the SD attempt must not
        // inherit them.
        memset(&sdmmc_driver.info, 0, sizeof sdmmc_driver.info);
        error = sdmmc_sd_init();
        if (error) {
            mavo_log_print_format(MavoLogLevelError, kTag, "SD card init failed");
            return sdmmc_error_code(error);
        }
    }
    sdmmc_driver.card_alive = true;
    return MavoHalSdErrorNone;
}

bool mavo_hal_sd_alive(void) {
    return sdmmc_driver.card_alive;
}

MavoHalSdError mavo_hal_sdmmc_get_card_info(MavoHalSdInfo* info) {
    mavo_check(info != NULL);
    // When the card is not alive, the caller's structure is left untouched.
    if (!sdmmc_driver.card_alive) {
        return MavoHalSdErrorCardAbsent;
    }
    *info = sdmmc_driver.info;
    return MavoHalSdErrorNone;
}
