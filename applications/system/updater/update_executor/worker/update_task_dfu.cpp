// The firmware stages: check the DFU file, erase and program every page it covers, then read every page back.
#include <string.h>

#include "applications/system/updater/update_executor/worker/update_executor_task_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/update_lib/dfu_file.h"
#include "targets/board/flash/flash.h"

#define TAG UPDATE_EXECUTOR_TASK_TAG

namespace {

// ST's USB vendor id, the product id of its DFU mode, and the device value that stands for any device.
const DfuValidationParams updater_dfu_params = {0x0483, 0xDF11, 0xFFFF};

// The stage's progress range whose error text is "DFU file read error".
constexpr uint8_t DFU_READ_ERROR_FIRST_PROGRESS = 1;
constexpr uint8_t DFU_READ_ERROR_LAST_PROGRESS = 97;

size_t page_address(uint8_t i_page) {
    return mavo_hal_flash_get_base() + (size_t)i_page * mavo_hal_flash_get_page_size();
}

// After a failed check: when the card did not give the file's bytes, says so. The error text follows the
// stage's progress, and a CRC pass that fails at the file's last block has already reported 98 ("CRC
// mismatch") or, at its first, nothing at all ("Failed to open"): the progress is held inside the read
// error's range.
void note_read_failure(UpdateExecutorTask* task) {
    FS_Error error = storage_file_get_error(task->file);
    if (error == FSE_OK) {
        return;
    }
    mavo_log_print_format(MavoLogLevelError, TAG, "Failed to read DFU file, Err: %s",
                          storage_error_get_desc(error));
    uint8_t progress = task->state.stage_progress;
    if (progress < DFU_READ_ERROR_FIRST_PROGRESS) {
        progress = DFU_READ_ERROR_FIRST_PROGRESS;
    } else if (progress > DFU_READ_ERROR_LAST_PROGRESS) {
        progress = DFU_READ_ERROR_LAST_PROGRESS;
    }
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, progress);
}

} // namespace

void update_task_file_progress(uint8_t progress, void* context) {
    update_executor_task_set_progress((UpdateExecutorTask*)context, UpdateExecutorTaskStageProgress,
                                      progress);
}

bool update_task_flash_program_page(uint8_t i_page, const uint8_t* update_block, uint16_t update_block_len) {
    mavo_log_print_format(MavoLogLevelDebug, TAG,
                          "Programming flash page %u at address 0x%08X with update block of length %u",
                          i_page, (unsigned)page_address(i_page), update_block_len);
    // The driver stops the system on any failure.
    mavo_hal_flash_program_page(i_page, update_block, update_block_len);
    return true;
}

bool update_task_compare_flash(uint8_t i_page, const uint8_t* update_block, uint16_t update_block_len) {
    mavo_log_print_format(MavoLogLevelDebug, TAG,
                          "Comparing flash page %u at address 0x%08X with update block of length %u", i_page,
                          (unsigned)page_address(i_page), update_block_len);
    return memcmp((const void*)page_address(i_page), update_block, update_block_len) == 0;
}

bool check_address_boundaries(size_t address) {
    size_t base = mavo_hal_flash_get_base();
    size_t free_end = (size_t)mavo_hal_flash_get_free_end_address();
    mavo_log_print_format(MavoLogLevelDebug, TAG,
                          "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X", (unsigned)address,
                          (unsigned)base, (unsigned)free_end);
    return base <= address && address < free_end;
}

bool update_task_write_dfu(UpdateExecutorTask* task) {
    mavo_check(task);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);

    UpdateManifest* manifest = update_config_get_manifest(task->config);
    if (!update_executor_task_open_file(task, updater_manifest_get_path(manifest, UpdateManifestPathDfu))) {
        return false;
    }
    if (!dfu_file_validate_crc(task->file, update_task_file_progress, task)) {
        note_read_failure(task);
        return false;
    }
    uint8_t n_targets = dfu_file_validate_headers(task->file, &updater_dfu_params);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "DFU targets: %u", n_targets);
    if (n_targets == 0) {
        note_read_failure(task);
        return false;
    }

    DfuUpdateTask page_task = {update_task_flash_program_page, update_task_file_progress,
                               [](uint32_t address) { return check_address_boundaries(address); }, task};
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    if (!dfu_file_process_targets(&page_task, task->file, n_targets)) {
        return false;
    }

    page_task.task_cb = update_task_compare_flash;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    // The file stays open on the task's handle; the next open or the task's end closes it.
    return dfu_file_process_targets(&page_task, task->file, n_targets);
}
