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

namespace {

constexpr uint32_t ENTRIES_PER_SECTOR = FAT_SECTOR_SIZE / FAT_ENTRY_SIZE;
constexpr uint8_t XDIR_DELETED_FILE = XDIR_FILE & 0x7F;

// A set starting at slot of a sector: one that fits lies in that sector, so that creating,
// changing and deleting it each write one sector, which a power cut leaves old or new. A longer
// one keeps its file and stream entries together: they are all a change of size or cluster
// touches.
bool set_may_start(uint32_t slot, uint32_t count) {
    return count <= ENTRIES_PER_SECTOR ? slot + count <= ENTRIES_PER_SECTOR : slot + 2 <= ENTRIES_PER_SECTOR;
}

// Never-used entries mark the end of the directory: those before a set placed past them become
// deleted ones, written before the set.
FRESULT mark_deleted(FatDir* dp, uint32_t from, uint32_t to) {
    FRESULT res = fat_dir_seek(dp, from);
    while (res == FR_OK && dp->ofs < to) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        e[0] = XDIR_DELETED_FILE;
        dp->obj.fs->win_dirty = 1;
        res = fat_dir_next(dp, false);
    }
    return res;
}

bool is_secondary_in_use(const uint8_t* e) {
    return (e[0] & 0xC0) == 0xC0;
}

// A file entry at the cursor whose secondaries a power cut left unwritten (free entries, or another
// set's) is deleted with what it did write, before anything is placed after it: a set placed there
// would become its own. The cursor stays on the entry.
FRESULT drop_half_written(FatDir* dp) {
    uint32_t primary = dp->ofs;
    uint8_t* e;
    FRESULT res = fat_dir_entry(dp, &e);
    uint32_t count = e[XDIR_COUNT];
    bool whole = true;
    for (uint32_t i = 0; res == FR_OK && whole && i < count; i++) {
        if ((res = fat_dir_next(dp, false)) == FR_OK && (res = fat_dir_entry(dp, &e)) == FR_OK) {
            whole = is_secondary_in_use(e);
        }
    }
    if (res == FR_NO_FILE) {
        whole = false;
    } else if (res != FR_OK) {
        return res;
    }
    res = fat_dir_seek(dp, primary);
    for (uint32_t i = 0; !whole && res == FR_OK && i <= count; i++) {
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        if (i > 0 && !is_secondary_in_use(e)) {
            break;
        }
        e[0] = static_cast<uint8_t>(e[0] & 0x7F);
        dp->obj.fs->win_dirty = 1;
        res = fat_dir_next(dp, false);
    }
    if (res != FR_OK && res != FR_NO_FILE) {
        return res;
    }
    return fat_dir_seek(dp, primary);
}

} // namespace

FRESULT fat_exfat_alloc(FatDir* dp, uint32_t count) {
    FRESULT res = fat_dir_seek(dp, 0);
    uint32_t n = 0;
    uint32_t unused_from = FAT_DIR_MAX_EXFAT;
    while (res == FR_OK) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        if (e[0] == XDIR_FILE) {
            if ((res = drop_half_written(dp)) != FR_OK || (res = fat_dir_entry(dp, &e)) != FR_OK) {
                return res;
            }
        }
        bool free = !(e[0] & 0x80);
        if (e[0] == 0 && unused_from == FAT_DIR_MAX_EXFAT) {
            unused_from = dp->ofs;
        }
        if (!free) {
            n = 0;
        } else if (n > 0 || set_may_start((dp->ofs / FAT_ENTRY_SIZE) % ENTRIES_PER_SECTOR, count)) {
            if (n++ == 0) {
                dp->set_ofs = dp->ofs;
            }
            if (n == count) {
                uint32_t at = dp->set_ofs;
                if (unused_from < at && (res = mark_deleted(dp, unused_from, at)) != FR_OK) {
                    return res;
                }
                res = fat_dir_seek(dp, at);
                return res;
            }
        }
        res = fat_dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

uint32_t fat_exfat_set_entries(const uint16_t* name) {
    return 2 + (fat_name_length(name) + 14) / 15;
}

void fat_exfat_take_fields(FatVolume* fs, const uint8_t* saved) {
    uint8_t* s = fs->set;
    memcpy(s + XDIR_ATTR, saved + XDIR_ATTR, FAT_ENTRY_SIZE - XDIR_ATTR);
    s[XDIR_FLAGS] = saved[XDIR_FLAGS];
    memcpy(s + XDIR_VALID, saved + XDIR_VALID, 8);
    memcpy(s + XDIR_SCLUST, saved + XDIR_SCLUST, 12);
}

FRESULT fat_exfat_rename_in_sector(FatDir* old_dir, const uint8_t* saved, bool* done) {
    FatVolume* fs = old_dir->obj.fs;
    uint32_t first = old_dir->set_ofs;
    uint32_t last = old_dir->ofs;
    uint32_t count = fat_exfat_set_entries(fs->name);
    *done = false;
    if (first / FAT_SECTOR_SIZE != last / FAT_SECTOR_SIZE) {
        return FR_OK;
    }
    uint32_t base = first - first % FAT_SECTOR_SIZE;
    FRESULT res = fat_dir_seek(old_dir, base);
    if (res != FR_OK) {
        return res;
    }
    uint8_t* sector;
    if ((res = fat_dir_entry(old_dir, &sector)) != FR_OK) {
        return res;
    }
    // Slots the new set may take: free ones and the old set's own.
    uint32_t run = 0;
    uint32_t claimed = 0;
    uint32_t start = ENTRIES_PER_SECTOR;
    for (uint32_t i = 0; i < ENTRIES_PER_SECTOR && start == ENTRIES_PER_SECTOR; i++) {
        const uint8_t* e = sector + i * FAT_ENTRY_SIZE;
        uint32_t ofs = base + i * FAT_ENTRY_SIZE;
        bool own = ofs >= first && ofs <= last;
        // Never the entries a file entry of this sector counts as its own, written or not.
        bool usable = own || (!(e[0] & 0x80) && claimed == 0);
        if (claimed > 0) {
            claimed--;
        } else if (e[0] == XDIR_FILE && !own) {
            claimed = e[XDIR_COUNT];
        }
        run = usable ? run + 1 : 0;
        if (run == count) {
            start = i + 1 - count;
        }
    }
    if (start == ENTRIES_PER_SECTOR) {
        return FR_OK;
    }
    for (uint32_t i = 0; i < ENTRIES_PER_SECTOR; i++) {
        uint8_t* e = sector + i * FAT_ENTRY_SIZE;
        uint32_t ofs = base + i * FAT_ENTRY_SIZE;
        if ((ofs >= first && ofs <= last) || (e[0] == 0 && i < start)) {
            e[0] = static_cast<uint8_t>(e[0] & 0x7F);
            e[0] = e[0] == 0 ? XDIR_DELETED_FILE : e[0];
        }
    }
    fat_exfat_build_set(fs, fat_now());
    fat_exfat_take_fields(fs, saved);
    fat_st16(fs->set + XDIR_SUM, fat_exfat_set_checksum(fs->set, count));
    memcpy(sector + start * FAT_ENTRY_SIZE, fs->set, count * FAT_ENTRY_SIZE);
    fs->win_dirty = 1;
    *done = true;
    return FR_OK;
}
