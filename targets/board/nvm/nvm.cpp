/*
 * Keeps a few words in the backup registers and applies the debug setting found there at start-up.
 * The early step checks the header, rebuilds the data if it is invalid, and only then reads the
 * Debug flag. It leaves a note in a static variable, which the later init step turns into a log
 * warning. The getters read the registers afresh on each call and do not check the header.
 */
#include "targets/board/nvm/nvm.h"

#include "lib/runtime/log/log.h"
#include "lib/runtime/version/version.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/tamp.h"
#include "targets/board/cortex/cortex.h"

#define TAG "MavoHalNvm"

namespace {

bool nvm_data_was_reset;

uint32_t nvm_read(MavoHalNvmWord word) {
    return bus_read32(regs::tamp::backup(word));
}

void nvm_write(MavoHalNvmWord word, uint32_t value) {
    bus_write32(regs::tamp::backup(word), value);
}

} // namespace

void mavo_hal_nvm_init_early(void) {
    if (nvm_read(MavoHalNvmWordMagic) != MAVO_HAL_NVM_MAGIC || nvm_read(MavoHalNvmWordVersion) == 0) {
        // Clears the flags and boot mode too, so after a reset of the data the Debug flag reads 0
        // and the debug port is disabled below.
        for (uint32_t word = 0; word < MavoHalNvmWordCount; word++) {
            nvm_write((MavoHalNvmWord)word, 0);
        }
        nvm_write(MavoHalNvmWordMagic, MAVO_HAL_NVM_MAGIC);
        nvm_write(MavoHalNvmWordVersion, MAVO_HAL_NVM_VERSION);
        nvm_data_was_reset = true;
    }
    // Version 1 lacked the image version word, which is written below anyway.
    if (nvm_read(MavoHalNvmWordVersion) < MAVO_HAL_NVM_VERSION) {
        nvm_write(MavoHalNvmWordVersion, MAVO_HAL_NVM_VERSION);
    }
    // Stores the address version_get() returns, not the text or data behind it.
    nvm_write(MavoHalNvmWordImageVersion, (uint32_t)(uintptr_t)version_get());

    if (mavo_hal_nvm_is_flag_set(MavoHalNvmFlagDebug)) {
        mavo_hal_debug_enable();
        mavo_log_set_level(MavoLogLevelDebug);
    } else {
        mavo_hal_debug_disable();
        mavo_log_set_level(MavoLogLevelDefault);
    }
}

void mavo_hal_nvm_init(void) {
    if (nvm_data_was_reset) {
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Data was reset");
    }
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

// The enum value is a bit number: flag 3 tests mask 0x8.
bool mavo_hal_nvm_is_flag_set(MavoHalNvmFlag flag) {
    return (nvm_read(MavoHalNvmWordFlags) & (1u << flag)) != 0;
}

MavoHalNvmBootMode mavo_hal_nvm_get_boot_mode(void) {
    return (MavoHalNvmBootMode)(nvm_read(MavoHalNvmWordBootMode) & 0xFFu);
}

void mavo_hal_nvm_set_fault_data(uint32_t data) {
    nvm_write(MavoHalNvmWordFaultData, data);
}
