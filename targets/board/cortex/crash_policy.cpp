// This board's crash policy: halt for a debugger or when the NVM Debug flag asks for it, otherwise reboot.
#include "lib/runtime/check/check.h"
#include "targets/board/nvm/nvm.h"

bool mavo_crash_handler(bool dap_debug) {
    if (dap_debug) {
        return false;
    }
    return !mavo_hal_nvm_is_flag_set(MavoHalNvmFlagDebug);
}
