/*
 * Checks a DfuSe image and feeds its contents, page by page, to a callback that does the actual
 * work. The header check returns the target count that dfu_file_process_targets takes, and the
 * latter does not look at the prefix again, so the check belongs before it. Inside the walk the
 * file position is the shared state: each element must leave it at the next header, whether its
 * data was used or skipped.
 */
#include "lib/toolbox/update_lib/dfu_file.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/crc32/crc32_file.h"
#include "targets/board/flash/flash.h"

#define DFU_TAG "DfuFile"
#define DFU_SIGNATURE "DfuSe"
#define DFU_VERSION 1
#define DFU_SUFFIX_LENGTH 16
#define DFU_BCD_VERSION 0x011A
#define DFU_BLOCK_SIZE 8192
// The DFU CRC is stored without the final inversion, so running over it brings the register to 0,
// which the CRC-32's last step inverts to this value.
#define DFU_CRC_RESIDUE 0xFFFFFFFFu

// The structs are filled by reading the file straight into them, so their sizes have to match the
// stored layout byte for byte.
static_assert(sizeof(DfuPrefix) == 11, "DfuSe prefix layout");
static_assert(sizeof(TargetPrefix) == 274, "DfuSe target prefix layout");
static_assert(sizeof(ImageElementHeader) == 8, "DfuSe element header layout");
static_assert(sizeof(DfuSuffix) == DFU_SUFFIX_LENGTH, "DFU suffix layout");

bool dfu_file_validate_crc(File* dfuf, DfuPageTaskProgressCb progress_cb, void* context) {
    uint32_t crc;
    return crc32_calc_file(dfuf, &crc, progress_cb, context) && crc == DFU_CRC_RESIDUE;
}

uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params) {
    mavo_check(reference_params);
    if (!storage_file_is_open(dfuf) || !storage_file_seek(dfuf, 0, true)) {
        return 0;
    }
    uint64_t size = storage_file_size(dfuf);
    DfuPrefix prefix;
    if (storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) {
        return 0;
    }
    // The image size in the prefix leaves out the suffix: a file of 1000 bytes must state 984. The
    // minimum size is tested first so that the subtraction cannot wrap.
    if (memcmp(prefix.szSignature, DFU_SIGNATURE, sizeof(prefix.szSignature)) != 0 ||
        prefix.bVersion != DFU_VERSION || size < DFU_SUFFIX_LENGTH ||
        prefix.DFUImageSize != size - DFU_SUFFIX_LENGTH) {
        return 0;
    }
    DfuSuffix suffix;
    if (!storage_file_seek(dfuf, (uint32_t)(size - DFU_SUFFIX_LENGTH), true) ||
        storage_file_read(dfuf, &suffix, sizeof(suffix)) != sizeof(suffix)) {
        return 0;
    }
    if (suffix.bLength != DFU_SUFFIX_LENGTH || suffix.bcdDFU != DFU_BCD_VERSION ||
        suffix.idVendor != reference_params->vendor || suffix.idProduct != reference_params->product ||
        suffix.bcdDevice != reference_params->device) {
        return 0;
    }
    // A well-formed file that states 0 targets looks the same to the caller as an invalid one.
    return prefix.bTargets;
}

static void dfu_report(const DfuUpdateTask* task, uint8_t progress) {
    if (task->progress_cb) {
        task->progress_cb(progress, task->context);
    }
}

static DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(const DfuUpdateTask* task, File* dfuf,
                                                                   const ImageElementHeader* element) {
    dfu_report(task, 0);
    size_t page_size = mavo_hal_flash_get_page_size();
    uint32_t address = element->dwElementAddress;
    uint32_t size = element->dwElementSize;
    // The mask works for a page size that is a power of two. With 4096-byte pages 0x08001000
    // passes, while 0x08001800 leaves 0x800 and fails.
    if ((address & (page_size - 1)) != 0) {
        return UpdateBlockResult_Failed;
    }
    // Both the first address and the one just past the end must be accepted. A refusal skips the
    // element's data with a relative seek, so the next header is read from the right place, and
    // does not fail the update.
    if (task->address_cb && (!task->address_cb(address) || !task->address_cb(address + size))) {
        storage_file_seek(dfuf, size, false);
        dfu_report(task, 100);
        mavo_log_print_format(
            MavoLogLevelWarn, DFU_TAG,
            "Update task address callback failed for element at 0x%08lX, size %lu, skipping",
            (unsigned long)address, (unsigned long)size);
        return UpdateBlockResult_Skipped;
    }
    // One block takes one flash page, so the page size must not exceed 8192.
    uint8_t* block = (uint8_t*)malloc(DFU_BLOCK_SIZE);
    mavo_log_print_format(MavoLogLevelDebug, DFU_TAG, "Processing update element at 0x%08lX, size %lu",
                          (unsigned long)address, (unsigned long)size);
    uint32_t done = 0;
    // With 4096-byte pages an element of 10000 bytes goes out as 4096, 4096 and 1808. Each early
    // break leaves done below size, which becomes the failed result; an empty element makes no
    // pass and succeeds.
    while (done < size) {
        uint32_t left = size - done;
        size_t count = storage_file_read(dfuf, block, left < page_size ? left : page_size);
        if (count == 0) {
            break;
        }
        int16_t page = mavo_hal_flash_get_page_number(address + done);
        if (page < 0 || page > UINT8_MAX) {
            // Page tasks take an 8-bit index: only the first 256 pages can be written.
            mavo_log_print_format(MavoLogLevelError, DFU_TAG,
                                  "Page index %d of address 0x%08lX is out of range 0..255, stopping", page,
                                  (unsigned long)(address + done));
            break;
        }
        if (!task->task_cb((uint8_t)page, block, (uint16_t)count)) {
            break;
        }
        done += (uint32_t)count;
        // The product needs 64 bits, as done * 100 would overflow 32 bits from about 43 MB on. For
        // 4096 of 10000 bytes it reports 40.
        dfu_report(task, (uint8_t)((uint64_t)done * 100 / size));
    }
    free(block);
    return done == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    mavo_check(task);
    mavo_check(task->task_cb);
    if (!storage_file_seek(dfuf, sizeof(DfuPrefix), true)) {
        return false;
    }
    // The target prefix is large for a task stack.
    TargetPrefix* target = (TargetPrefix*)malloc(sizeof(TargetPrefix));
    bool result = true;
    for (uint8_t t = 0; result && t < n_targets; t++) {
        if (storage_file_read(dfuf, target, sizeof(TargetPrefix)) != sizeof(TargetPrefix)) {
            result = false;
            break;
        }
        for (uint32_t e = 0; e < target->dwNbElements; e++) {
            ImageElementHeader element;
            // Only a failed element ends the walk; a skipped one counts as handled. The break
            // leaves just the inner loop, and the cleared result then stops the loop over targets.
            if (storage_file_read(dfuf, &element, sizeof(element)) != sizeof(element) ||
                dfu_file_perform_task_for_update_pages(task, dfuf, &element) == UpdateBlockResult_Failed) {
                result = false;
                break;
            }
        }
    }
    free(target);
    return result;
}
