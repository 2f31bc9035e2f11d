#include "targets/board/init/init.h"

#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/nvm/nvm.h"

namespace {

constexpr uint32_t kItmStimulus0 = 0xE0000000;

// The log's output until the log serial port takes it over.
void init_log_to_itm(const uint8_t* data, size_t size, void* context) {
    for (size_t i = 0; i < size; i++) {
        bus_write8(kItmStimulus0, data[i]);
    }
}

} // namespace

void mavo_hal_init_early(void) {
    mavo_hal_cortex_init_early();
    mavo_hal_os_init();
    mavo_hal_nvm_init_early();
}

void mavo_hal_init(void) {
    mavo_log_add_handler(MavoLogHandler{init_log_to_itm, NULL});
    mavo_hal_nvm_init();
}
