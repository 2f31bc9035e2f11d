#include "targets/board/init/init.h"

#include "targets/board/cortex/cortex.h"
#include "targets/board/nvm/nvm.h"
#include "targets/board/serial/serial_control.h"

void mavo_hal_init_early(void) {
    mavo_hal_cortex_init_early();
    mavo_hal_os_init();
    mavo_hal_nvm_init_early();
}

void mavo_hal_init(void) {
    mavo_hal_serial_control_init();
    mavo_hal_nvm_init();
}
