// exFAT directory entry sets: a file entry, a stream extension and 1-17 name entries, bound
// together by a checksum.
#include "platform/fat/fat_internal.h"

#include <cstring>

FRESULT fat_exfat_read_set(FatDir* dp) {
    FatVolume* fs = dp->obj.fs;
    uint8_t* e;
    FRESULT res = fat_dir_entry(dp, &e);
    if (res != FR_OK) {
        return res;
    }
    uint32_t entries = e[XDIR_COUNT] + 1u;
    if (e[0] != XDIR_FILE || entries < 3 || entries > XDIR_SET_MAX) {
        return FR_INT_ERR;
    }
    dp->set_ofs = dp->ofs;
    memcpy(fs->set, e, FAT_ENTRY_SIZE);
    for (uint32_t i = 1; i < entries; i++) {
        if ((res = fat_dir_next(dp, false)) != FR_OK) {
            return res == FR_NO_FILE ? FR_INT_ERR : res;
        }
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        memcpy(fs->set + i * FAT_ENTRY_SIZE, e, FAT_ENTRY_SIZE);
    }
    if (fs->set[32] != XDIR_STREAM || fs->set[64] != XDIR_NAME ||
        fat_ld16(fs->set + XDIR_SUM) != fat_exfat_set_checksum(fs->set, entries)) {
        return FR_INT_ERR;
    }
    return FR_OK;
}

FRESULT fat_exfat_write_set(FatDir* dp) {
    FatVolume* fs = dp->obj.fs;
    uint32_t entries = fs->set[XDIR_COUNT] + 1u;
    fat_st16(fs->set + XDIR_SUM, fat_exfat_set_checksum(fs->set, entries));
    FRESULT res = fat_dir_seek(dp, dp->set_ofs);
    for (uint32_t i = 0; res == FR_OK; i++) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        memcpy(e, fs->set + i * FAT_ENTRY_SIZE, FAT_ENTRY_SIZE);
        fs->win_dirty = 1;
        if (i + 1 == entries) {
            return FR_OK;
        }
        res = fat_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

void fat_exfat_build_set(FatVolume* fs, uint32_t now) {
    uint32_t len = fat_name_length(fs->name);
    uint32_t names = (len + 14) / 15;
    uint8_t* s = fs->set;
    memset(s, 0, (2 + names) * FAT_ENTRY_SIZE);
    s[0] = XDIR_FILE;
    s[XDIR_COUNT] = static_cast<uint8_t>(1 + names);
    fat_st32(s + XDIR_CTIME, now);
    fat_st32(s + XDIR_MTIME, now);
    fat_st32(s + XDIR_ATIME, now);
    s[32] = XDIR_STREAM;
    s[XDIR_FLAGS] = XFLAG_ALLOC;
    s[XDIR_NLEN] = static_cast<uint8_t>(len);
    fat_st16(s + XDIR_HASH, fat_exfat_name_hash(fs->name));
    for (uint32_t i = 0; i < len; i++) {
        uint8_t* e = s + 64 + (i / 15) * FAT_ENTRY_SIZE;
        e[0] = XDIR_NAME;
        fat_st16(e + 2 + (i % 15) * 2, fs->name[i]);
    }
}

FRESULT fat_exfat_update_dir(FatObject* dir) {
    FatDir dj;
    FRESULT res = fat_dir_parent_cursor(dir, &dj);
    if (res != FR_OK) {
        return res;
    }
    uint8_t* s = dir->fs->set;
    s[XDIR_FLAGS] = static_cast<uint8_t>(XFLAG_ALLOC | (dir->contiguous ? XFLAG_CONTIGUOUS : 0));
    fat_st32(s + XDIR_SCLUST, dir->sclust);
    fat_st64(s + XDIR_SIZE, dir->size);
    fat_st64(s + XDIR_VALID, dir->size);
    return fat_exfat_write_set(&dj);
}
