// The volume's one-sector window: every partial sector access (FAT, directories, bitmap, file
// data) goes through it, so no two buffers ever hold the same sector.
#include "platform/fat/fat_internal.h"

#include <cstring>

// Keeps one sector in fs->win with its number in win_sect. Callers change the buffer and set
// win_dirty; the next fat_window_move to another sector, or a sync, writes it out. Multi-sector
// transfers bypass the window and then reconcile any overlap with it.
FRESULT fat_window_sync(FatVolume* fs) {
    if (!fs->win_dirty) {
        return FR_OK;
    }
    if (fat_disk_write(FAT_DRIVE, fs->win, fs->win_sect, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    fs->win_dirty = 0;
    // The second FAT mirrors the first.
    if (fs->n_fats == 2 && fs->win_sect >= fs->fat_base && fs->win_sect < fs->fat_base + fs->fat_size) {
        if (fat_disk_write(FAT_DRIVE, fs->win, fs->win_sect + fs->fat_size, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    return FR_OK;
}

FRESULT fat_window_move(FatVolume* fs, uint32_t sect) {
    if (sect == fs->win_sect) {
        return FR_OK;
    }
    FRESULT res = fat_window_sync(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fat_disk_read(FAT_DRIVE, fs->win, sect, 1) != RES_OK) {
        // The failed read may have overwritten part of the buffer, so it no longer stands for any
        // sector.
        fs->win_sect = FAT_NO_SECTOR;
        return FR_DISK_ERR;
    }
    fs->win_sect = sect;
    return FR_OK;
}

FRESULT fat_sectors_read(FatVolume* fs, uint8_t* buf, uint32_t sect, uint32_t count) {
    if (fat_disk_read(FAT_DRIVE, buf, sect, count) != RES_OK) {
        return FR_DISK_ERR;
    }
    // The window may hold newer data than the disk.
    if (fs->win_dirty && fs->win_sect >= sect && fs->win_sect - sect < count) {
        memcpy(buf + (fs->win_sect - sect) * FAT_SECTOR_SIZE, fs->win, FAT_SECTOR_SIZE);
    }
    return FR_OK;
}

FRESULT fat_sectors_write(FatVolume* fs, const uint8_t* buf, uint32_t sect, uint32_t count) {
    if (fat_disk_write(FAT_DRIVE, buf, sect, count) != RES_OK) {
        return FR_DISK_ERR;
    }
    // Without this refresh the window would keep old data, and a dirty window would later
    // overwrite the new sectors. Checking win_sect >= sect first keeps the unsigned subtraction
    // from wrapping.
    if (fs->win_sect >= sect && fs->win_sect - sect < count) {
        memcpy(fs->win, buf + (fs->win_sect - sect) * FAT_SECTOR_SIZE, FAT_SECTOR_SIZE);
        fs->win_dirty = 0;
    }
    return FR_OK;
}

FRESULT fat_cluster_clear(FatVolume* fs, uint32_t clust) {
    // Pending changes must go out before the buffer is zeroed.
    FRESULT res = fat_window_sync(fs);
    if (res != FR_OK) {
        return res;
    }
    uint32_t sect = fat_clust2sect(fs, clust);
    memset(fs->win, 0, FAT_SECTOR_SIZE);
    fs->win_sect = FAT_NO_SECTOR;
    for (uint32_t i = 0; i < fs->csize; i++) {
        if (fat_disk_write(FAT_DRIVE, fs->win, sect + i, 1) != RES_OK) {
            return FR_DISK_ERR;
        }
    }
    // The zeroed buffer equals the last sector written, so the window can claim it.
    fs->win_sect = sect + fs->csize - 1;
    return FR_OK;
}
