// The file allocation table: entries of FAT12/16/32 and exFAT, and the cluster chains built on
// them (on exFAT the allocation bitmap says what is in use, the FAT only links chains).
#include "platform/fat/fat_internal.h"

// Reads and writes single FAT entries and, on top of them, follows, grows and frees cluster
// chains. Entries are reached through the volume's one-sector window, so a pointer into fs->win
// holds only until the next fat_window_move. Raw entry values pass through classify, after which a
// next cluster of 0 means the chain has ended. Contiguous objects have no links to follow, so
// their extent is computed from sclust and size. Growing and freeing also keep the free count and
// the FSInfo dirty flag in step.
uint32_t fat_end_of_chain(const FatVolume* fs) {
    switch (fs->fs_type) {
    case FS_FAT12:
        return 0xFFF;
    case FS_FAT16:
        return 0xFFFF;
    case FS_FAT32:
        return 0x0FFFFFFF;
    default:
        return 0xFFFFFFFF;
    }
}

FRESULT fat_entry_get(FatVolume* fs, uint32_t clust, uint32_t* value) {
    if (clust < 2 || clust >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        // An entry takes one and a half bytes. Cluster 4 starts at byte 6 and cluster 5 at byte 7:
        // byte 7 holds the top four bits of entry 4 and the bottom four of entry 5.
        uint32_t bo = clust + clust / 2;
        if ((res = fat_window_move(fs, fs->fat_base + bo / FAT_SECTOR_SIZE)) != FR_OK) {
            return res;
        }
        uint32_t w = fs->win[bo % FAT_SECTOR_SIZE];
        bo++;
        // The second byte can lie in the next sector: cluster 341 starts at byte 511, so its other
        // half is byte 512. The first byte was copied to w because this move may replace the
        // window.
        if ((res = fat_window_move(fs, fs->fat_base + bo / FAT_SECTOR_SIZE)) != FR_OK) {
            return res;
        }
        w |= static_cast<uint32_t>(fs->win[bo % FAT_SECTOR_SIZE]) << 8;
        *value = (clust & 1) ? (w >> 4) : (w & 0xFFF);
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = fat_window_move(fs, fs->fat_base + clust / (FAT_SECTOR_SIZE / 2))) != FR_OK) {
            return res;
        }
        *value = fat_ld16(fs->win + clust * 2 % FAT_SECTOR_SIZE);
        return FR_OK;
    default:
        if ((res = fat_window_move(fs, fs->fat_base + clust / (FAT_SECTOR_SIZE / 4))) != FR_OK) {
            return res;
        }
        *value = fat_ld32(fs->win + clust * 4 % FAT_SECTOR_SIZE);
        // FAT32 entries use 28 bits; the top four are reserved and must not reach comparisons with
        // cluster numbers.
        if (fs->fs_type == FS_FAT32) {
            *value &= 0x0FFFFFFF;
        }
        return FR_OK;
    }
}

FRESULT fat_entry_put(FatVolume* fs, uint32_t clust, uint32_t value) {
    if (clust < 2 || clust >= fs->n_fatent) {
        return FR_INT_ERR;
    }
    FRESULT res;
    switch (fs->fs_type) {
    case FS_FAT12: {
        uint32_t bo = clust + clust / 2;
        if ((res = fat_window_move(fs, fs->fat_base + bo / FAT_SECTOR_SIZE)) != FR_OK) {
            return res;
        }
        uint8_t* p = fs->win + bo % FAT_SECTOR_SIZE;
        *p = (clust & 1) ? static_cast<uint8_t>((*p & 0x0F) | (value << 4)) : static_cast<uint8_t>(value);
        // Set before the next move, which may leave this sector and writes it back only if it is
        // dirty.
        fs->win_dirty = 1;
        bo++;
        if ((res = fat_window_move(fs, fs->fat_base + bo / FAT_SECTOR_SIZE)) != FR_OK) {
            return res;
        }
        p = fs->win + bo % FAT_SECTOR_SIZE;
        *p = (clust & 1) ? static_cast<uint8_t>(value >> 4)
                         : static_cast<uint8_t>((*p & 0xF0) | ((value >> 8) & 0x0F));
        fs->win_dirty = 1;
        return FR_OK;
    }
    case FS_FAT16:
        if ((res = fat_window_move(fs, fs->fat_base + clust / (FAT_SECTOR_SIZE / 2))) != FR_OK) {
            return res;
        }
        fat_st16(fs->win + clust * 2 % FAT_SECTOR_SIZE, static_cast<uint16_t>(value));
        fs->win_dirty = 1;
        return FR_OK;
    default: {
        if ((res = fat_window_move(fs, fs->fat_base + clust / (FAT_SECTOR_SIZE / 4))) != FR_OK) {
            return res;
        }
        uint8_t* p = fs->win + clust * 4 % FAT_SECTOR_SIZE;
        if (fs->fs_type == FS_FAT32) {
            // The reserved top four bits keep the value they have on disk.
            value = (value & 0x0FFFFFFF) | (fat_ld32(p) & 0xF0000000);
        }
        fat_st32(p, value);
        fs->win_dirty = 1;
        return FR_OK;
    }
    }
}

namespace {

// Rounds up: with 4096-byte clusters, size 4097 gives 2 and size 0 gives 0.
uint32_t object_clusters(const FatObject* obj) {
    uint32_t cb = fat_cluster_bytes(obj->fs);
    return static_cast<uint32_t>((obj->size + cb - 1) / cb);
}

// Classifies a FAT entry met while following a chain.
FRESULT classify(const FatVolume* fs, uint32_t value, uint32_t* next) {
    uint32_t eoc_from = fat_end_of_chain(fs) - 7; // ...F8 and above end a chain
    if (value >= eoc_from) {
        *next = 0;
        return FR_OK;
    }
    if (value < 2 || value >= fs->n_fatent) {
        return FR_INT_ERR; // free, reserved or bad cluster inside a chain
    }
    *next = value;
    return FR_OK;
}

// Searches circularly from the cluster after the last one allocated; a hint outside the valid
// range restarts at 2. FR_DENIED means the volume is full.
FRESULT find_free(FatVolume* fs, uint32_t* found) {
    if (fs->free_clust == 0) {
        return FR_DENIED;
    }
    uint32_t start = fs->last_clust + 1;
    if (start < 2 || start >= fs->n_fatent) {
        start = 2;
    }
    // A contiguous exFAT file leaves its FAT entries unwritten, so a zero entry does not prove a
    // cluster free there; the bitmap does.
    if (fs->fs_type == FS_EXFAT) {
        return fat_bitmap_find(fs, start, found);
    }
    uint32_t clusters = fs->n_fatent - 2;
    uint32_t c = start;
    for (uint32_t i = 0; i < clusters; i++) {
        uint32_t v;
        FRESULT res = fat_entry_get(fs, c, &v);
        if (res != FR_OK) {
            return res;
        }
        if (v == 0) {
            *found = c;
            return FR_OK;
        }
        if (++c >= fs->n_fatent) {
            c = 2;
        }
    }
    return FR_DENIED;
}

void count_change(FatVolume* fs, int32_t delta) {
    // The unknown marker is not a count, so it must not be adjusted.
    if (fs->free_clust != FAT_FREE_UNKNOWN) {
        fs->free_clust = static_cast<uint32_t>(static_cast<int64_t>(fs->free_clust) + delta);
    }
    fs->fsinfo_dirty = 1;
}

} // namespace

FRESULT fat_chain_next(const FatObject* obj, uint32_t clust, uint32_t* next) {
    FatVolume* fs = obj->fs;
    if (obj->contiguous) {
        *next = (clust - obj->sclust + 1 < object_clusters(obj)) ? clust + 1 : 0;
        return FR_OK;
    }
    uint32_t v;
    FRESULT res = fat_entry_get(fs, clust, &v);
    if (res != FR_OK) {
        return res;
    }
    return classify(fs, v, next);
}

// Appends one cluster after clust, the current tail, or starts a new chain when clust is 0. The
// new cluster goes to *added only; obj->sclust is left for the caller to set.
FRESULT fat_chain_stretch(FatObject* obj, uint32_t clust, uint32_t* added) {
    FatVolume* fs = obj->fs;
    FRESULT res;
    uint32_t c;
    if ((res = find_free(fs, &c)) != FR_OK) {
        return res;
    }
    if (obj->contiguous && clust != 0) {
        // A run without FAT chain grows into a chained one: link the run first.
        uint32_t n = object_clusters(obj);
        // Relies on obj->size still describing the old run. With sclust 10 and n = 3 this writes
        // 10 -> 11, 11 -> 12 and 12 -> end.
        for (uint32_t i = 0; i < n; i++) {
            uint32_t v = (i + 1 == n) ? fat_end_of_chain(fs) : obj->sclust + i + 1;
            if ((res = fat_entry_put(fs, obj->sclust + i, v)) != FR_OK) {
                return res;
            }
        }
        obj->contiguous = 0;
    }
    if (fs->fs_type == FS_EXFAT && (res = fat_bitmap_mark(fs, c, 1, true)) != FR_OK) {
        return res;
    }
    // The new cluster is terminated before the tail points to it, so a failure in between leaves
    // the old chain intact.
    if ((res = fat_entry_put(fs, c, fat_end_of_chain(fs))) != FR_OK) {
        return res;
    }
    if (clust != 0 && (res = fat_entry_put(fs, clust, c)) != FR_OK) {
        return res;
    }
    if (clust == 0) {
        obj->contiguous = 0;
    }
    fs->last_clust = c;
    count_change(fs, -1);
    *added = c;
    return FR_OK;
}

// Frees the chain from clust to its end. A nonzero prev becomes the new tail; 0 means the whole
// chain goes. For a contiguous object prev is not used and the end comes from obj->size, so the
// size must not be reduced before this call.
FRESULT fat_chain_remove(FatObject* obj, uint32_t clust, uint32_t prev) {
    FatVolume* fs = obj->fs;
    FRESULT res;
    if (obj->contiguous) {
        uint32_t end = obj->sclust + object_clusters(obj);
        if (clust < obj->sclust || clust > end) {
            return FR_INT_ERR;
        }
        if ((res = fat_bitmap_mark(fs, clust, end - clust, false)) != FR_OK) {
            return res;
        }
        count_change(fs, static_cast<int32_t>(end - clust));
        return FR_OK;
    }
    if (prev != 0 && (res = fat_entry_put(fs, prev, fat_end_of_chain(fs))) != FR_OK) {
        return res;
    }
    for (uint32_t guard = 0; clust != 0; guard++) {
        if (guard >= fs->n_fatent) {
            return FR_INT_ERR; // a chain that loops
        }
        uint32_t v, next;
        // The entry is read before it is cleared, as it holds the only link to the rest of the
        // chain.
        if ((res = fat_entry_get(fs, clust, &v)) != FR_OK) {
            return res;
        }
        if ((res = fat_entry_put(fs, clust, 0)) != FR_OK) {
            return res;
        }
        if (fs->fs_type == FS_EXFAT && (res = fat_bitmap_mark(fs, clust, 1, false)) != FR_OK) {
            return res;
        }
        count_change(fs, 1);
        if ((res = classify(fs, v, &next)) != FR_OK) {
            return res;
        }
        clust = next;
    }
    return FR_OK;
}

FRESULT fat_count_free(FatVolume* fs, uint32_t* count) {
    // A cached count is used only if it does not exceed the number of clusters; otherwise the
    // volume is scanned once and the result cached.
    if (fs->free_clust != FAT_FREE_UNKNOWN && fs->free_clust <= fs->n_fatent - 2) {
        *count = fs->free_clust;
        return FR_OK;
    }
    uint32_t n = 0;
    FRESULT res;
    if (fs->fs_type == FS_EXFAT) {
        if ((res = fat_bitmap_count_free(fs, &n)) != FR_OK) {
            return res;
        }
    } else {
        for (uint32_t c = 2; c < fs->n_fatent; c++) {
            uint32_t v;
            if ((res = fat_entry_get(fs, c, &v)) != FR_OK) {
                return res;
            }
            n += (v == 0);
        }
    }
    fs->free_clust = n;
    fs->fsinfo_dirty = 1;
    *count = n;
    return FR_OK;
}
