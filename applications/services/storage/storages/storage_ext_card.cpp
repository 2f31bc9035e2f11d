// The backend's volume side: backend data per storage, mounting, formatting with the card's label, the card
// and volume information, and repartitioning the whole card.
#include <stdlib.h>
#include <string.h>

#include "applications/services/storage/storages/storage_ext.h"
#include "applications/services/storage/storages/storage_ext_internal.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "targets/board/sdmmc/sdmmc.h"

// Binds each storage to a volume object and path, then mounts, unmounts, formats and measures that
// volume through the FAT layer. Functions taking a StorageData reach their volume through
// storage->data, so storage_ext_init must run first; mounting, unmounting and formatting also move
// storage->status along with what succeeded. Repartitioning takes no StorageData: it rewrites the
// whole card and touches neither status nor mounts.
#define TAG "StorageExt"

namespace {

const uint32_t FAT_WORK_SIZE = 512;
const char SD_LABEL[] = "Vantrel SD";

SDFsType sd_fs_type(uint8_t fs_type) {
    switch (fs_type) {
    case FS_FAT12:
        return FST_FAT12;
    case FS_FAT16:
        return FST_FAT16;
    case FS_FAT32:
        return FST_FAT32;
    case FS_EXFAT:
        return FST_EXFAT;
    default:
        return FST_UNKNOWN;
    }
}

// Leaves info as it is when the card does not answer, so the caller must have zeroed it.
void copy_card_identification(SDInfo* info) {
    MavoHalSdInfo card;
    if (mavo_hal_sdmmc_get_card_info(&card) != MavoHalSdErrorNone) {
        return;
    }
    info->manufacturer_id = card.manufacturer_id;
    memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
    memcpy(info->product_name, card.product_name, sizeof(info->product_name));
    info->product_revision_major = card.product_revision_major;
    info->product_revision_minor = card.product_revision_minor;
    info->product_serial_number = card.product_serial_number;
    info->manufacturing_month = card.manufacturing_month;
    info->manufacturing_year = card.manufacturing_year;
}

// formats is a mask of permitted types: given several, f_mkfs picks one to suit the volume, while
// FM_EXFAT alone forces exFAT.
FRESULT format_volume(const char* path, uint8_t formats) {
    void* work = malloc(FAT_WORK_SIZE);
    FatMkfsParams params = {formats, 0, 0}; // cluster size chosen by the FAT layer
    FRESULT result = f_mkfs(path, &params, work, FAT_WORK_SIZE);
    free(work);
    return result;
}

} // namespace

void storage_ext_init(StorageData* storage, uint32_t logical_unit_number) {
    mavo_check(storage);
    SDData* data = (SDData*)malloc(sizeof(SDData));
    data->fs = (FatVolume*)malloc(sizeof(FatVolume));
    storage->data = data;
    storage->fs_api = &storage_ext_fs_api;
    // Paths are handed out in call order: the first storage initialised gets "0:/", the second
    // "1:/", and a third stops at this check.
    mavo_check(fatfs_init(data->path));
}

FS_Error storage_ext_mount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    // The 1 makes f_mount read the volume at once, so a missing file system is reported here and
    // not at the first file access. On an error status keeps its old value.
    FS_Error error = storage_ext_parse_error(f_mount(data->fs, data->path, 1));
    if (error == FSE_OK) {
        storage->status = StorageStatusOK;
    }
    return error;
}

FS_Error storage_ext_unmount(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    FS_Error error = storage_ext_parse_error(f_mount(NULL, data->path, 0));
    if (error == FSE_OK) {
        storage->status = StorageStatusNotReady;
    }
    return error;
}

const char* storage_ext_prefix(StorageData* storage) {
    return ((SDData*)storage->data)->path;
}

FS_Error sd_format_card(StorageData* storage) {
    SDData* data = (SDData*)storage->data;
    // Status advances one step per success, so a failure leaves it showing how far the format got:
    // NotAccessible after f_mkfs, NoFS after the label, NotMounted after the mount.
    storage->status = StorageStatusNotAccessible;
    FRESULT result = format_volume(data->path, FM_FAT | FM_FAT32 | FM_EXFAT);
    if (result == FR_OK) {
        storage->status = StorageStatusNoFS;
        // "N:" followed by the label text names the volume.
        char label[sizeof(data->path) + sizeof(SD_LABEL)];
        // Two bytes take "0:" without the slash, and sizeof(SD_LABEL) brings the terminating zero:
        // 2 + 11 = 13 bytes of the 15 available.
        memcpy(label, data->path, 2);
        memcpy(label + 2, SD_LABEL, sizeof(SD_LABEL));
        result = f_setlabel(label);
    }
    if (result == FR_OK) {
        storage->status = StorageStatusNotMounted;
        result = f_mount(data->fs, data->path, 1);
    }
    if (result == FR_OK) {
        storage->status = StorageStatusOK;
    }
    return storage_ext_parse_error(result);
}

FS_Error sd_card_info(StorageData* storage, SDInfo* info) {
    SDData* data = (SDData*)storage->data;
    memset(info, 0, sizeof(*info));
    FRESULT result = f_getlabel(data->path, info->label, NULL);
    if (result == FR_OK) {
        FatSpace space;
        result = f_getfree(data->path, &space);
        if (result == FR_OK) {
            info->fs_type = sd_fs_type(space.fs_type);
            // Whole MiB steps of 512 KiB: the divisions are meant to be integer ones.
            info->kb_total = (uint32_t)(((uint64_t)(space.n_fatent - 2) * space.csize / 1024) * 512);
            // With 15000 free clusters of 64 sectors, 960000 / 1024 gives 937, and 937 * 512 gives
            // 479744 KiB; the remainder is dropped.
            info->kb_free = (uint32_t)(((uint64_t)space.free_clusters * space.csize / 1024) * 512);
            info->cluster_size = (uint16_t)space.csize;
            info->sector_size = FAT_SECTOR_SIZE;
        }
    }
    // Runs even when the volume could not be read, so an unformatted card still reports its
    // identification.
    copy_card_identification(info);
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_mk_partititons(void) {
    uint32_t sectors = 0;
    DRESULT disk_result = fat_disk_ioctl(0, GET_SECTOR_COUNT, &sectors);
    if (disk_result != RES_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "disk_ioctl failed: %d", (int)disk_result);
        return FSE_INTERNAL;
    }
    // The second partition takes whatever the first leaves of the card.
    FatPartitionTable table = {{STORAGE_EXT_BACKUP_SECTORS, sectors - STORAGE_EXT_BACKUP_SECTORS, 0, 0}};
    void* work = malloc(FAT_WORK_SIZE);
    // The table must be in place before the volumes are formatted, since they live in its
    // partitions. A later failure leaves the new table on the card.
    FRESULT result = f_fdisk(0, &table, work, FAT_WORK_SIZE);
    free(work);
    if (result != FR_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "f_fdisk failed: %d", (int)result);
        return storage_ext_parse_error(result);
    }
    result = format_volume("0:/", FM_EXFAT);
    if (result != FR_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "f_mkfs \"0:/\" failed: %d", (int)result);
        return storage_ext_parse_error(result);
    }
    result = format_volume("1:/", FM_EXFAT);
    if (result != FR_OK) {
        mavo_log_print_format(MavoLogLevelError, TAG, "f_mkfs \"1:/\" failed: %d", (int)result);
        return storage_ext_parse_error(result);
    }
    return FSE_OK;
}
