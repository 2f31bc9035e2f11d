// The FAT layer's disk driver on the SD card host. One driver serves both volumes of drive 0 and ignores the
// drive number; sector transfers have 10 s each. A failed transfer is tried again after the card is
// initialised anew, since a single CRC error leaves the host marking the card not alive.

#include "applications/services/storage/storages/storage_ext.h"
#include "platform/fat/fat_disk.h"
#include "targets/board/sdmmc/sdmmc.h"

namespace {

const uint32_t SD_TRANSFER_TIMEOUT_MS = 10000;
const uint8_t SD_VOLUME_LINKS_MAX = 2;
const uint8_t SD_TRANSFER_TRIES = 3;

uint8_t sd_volume_links = 0;

uint8_t sd_initialize(void* context, uint8_t drive) {
    return 0;
}

uint8_t sd_status(void* context, uint8_t drive) {
    return mavo_hal_sd_alive() ? 0 : STA_NOINIT;
}

// Whether the transfer succeeded within its tries; a card that cannot be initialised again ends them.
bool sd_transfer_retried(MavoHalSdError (*transfer)(void* buffer, uint32_t sector, uint32_t count),
                         void* buffer, uint32_t sector, uint32_t count) {
    for (uint8_t attempt = 0; attempt < SD_TRANSFER_TRIES; attempt++) {
        if (attempt > 0 && mavo_hal_sdmmc_init_card() != MavoHalSdErrorNone) {
            return false;
        }
        if (transfer(buffer, sector, count) == MavoHalSdErrorNone) {
            return true;
        }
    }
    return false;
}

MavoHalSdError sd_read_blocks(void* buffer, uint32_t sector, uint32_t count) {
    return mavo_hal_sdmmc_read_blocks((uint8_t*)buffer, sector, count, SD_TRANSFER_TIMEOUT_MS);
}

MavoHalSdError sd_write_blocks(void* buffer, uint32_t sector, uint32_t count) {
    return mavo_hal_sdmmc_write_blocks((const uint8_t*)buffer, sector, count, SD_TRANSFER_TIMEOUT_MS);
}

DRESULT sd_read(void* context, uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count) {
    return sd_transfer_retried(sd_read_blocks, buffer, sector, count) ? RES_OK : RES_ERROR;
}

DRESULT sd_write(void* context, uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    return sd_transfer_retried(sd_write_blocks, (void*)buffer, sector, count) ? RES_OK : RES_ERROR;
}

DRESULT sd_ioctl(void* context, uint8_t drive, uint8_t command, void* buffer) {
    if (sd_status(context, drive) & STA_NOINIT) {
        return RES_NOTRDY;
    }
    if (command == CTRL_SYNC) {
        return RES_OK;
    }
    if (command != GET_SECTOR_COUNT && command != GET_SECTOR_SIZE && command != GET_BLOCK_SIZE) {
        return RES_PARERR;
    }
    MavoHalSdInfo info;
    if (mavo_hal_sdmmc_get_card_info(&info) != MavoHalSdErrorNone) {
        return RES_NOTRDY;
    }
    switch (command) {
    case GET_SECTOR_COUNT:
        *(uint32_t*)buffer = info.logical_block_count;
        break;
    case GET_SECTOR_SIZE:
        *(uint16_t*)buffer = (uint16_t)info.logical_block_size;
        break;
    default:
        // The erase block is answered with the block size, which the FAT layer reads in sectors.
        *(uint32_t*)buffer = info.logical_block_size;
        break;
    }
    return RES_OK;
}

const FatDiskOps SD_DISK_OPS = {sd_initialize, sd_status, sd_read, sd_write, sd_ioctl, NULL};

} // namespace

FS_Error storage_ext_init_bsp(void) {
    return mavo_hal_sdmmc_init_card() == MavoHalSdErrorNone ? FSE_OK : FSE_NOT_READY;
}

bool fatfs_init(char path[4]) {
    if (sd_volume_links >= SD_VOLUME_LINKS_MAX) {
        return false;
    }
    if (sd_volume_links == 0) {
        fat_disk_register(&SD_DISK_OPS, NULL);
    }
    path[0] = (char)('0' + sd_volume_links);
    path[1] = ':';
    path[2] = '/';
    path[3] = '\0';
    sd_volume_links++;
    return true;
}
