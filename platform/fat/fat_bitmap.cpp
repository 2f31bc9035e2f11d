// exFAT allocation bitmap: one bit per cluster, bit 0 of byte 0 is cluster 2.
#include "platform/fat/fat_internal.h"

namespace {
// Finds, marks and counts clusters by testing single bits of the bitmap sector loaded in the
// volume's shared window. Clusters are numbered from 2, so every function subtracts 2 to get a bit
// index: cluster 10 is bit 8, byte 1, mask 1. Searching does not reserve anything; a cluster
// counts as used only once fat_bitmap_mark has set its bit.
constexpr uint32_t BITS_PER_SECTOR = FAT_SECTOR_SIZE * 8;
}

FRESULT fat_bitmap_find(FatVolume* fs, uint32_t start, uint32_t* found) {
    uint32_t clusters = fs->n_fatent - 2;
    uint32_t bit = start - 2;
    for (uint32_t scanned = 0; scanned < clusters;) {
        FRESULT res = fat_window_move(fs, fs->bitmap_sect + bit / BITS_PER_SECTOR);
        if (res != FR_OK) {
            return res;
        }
        uint32_t byte = (bit % BITS_PER_SECTOR) / 8;
        uint8_t v = fs->win[byte];
        if (v == 0xFF && bit % 8 == 0) {
            bit += 8;
            scanned += 8;
        } else {
            if (!(v & (1u << (bit % 8)))) {
                *found = bit + 2;
                return FR_OK;
            }
            bit++;
            scanned++;
        }
        if (bit >= clusters) {
            bit = 0;
        }
    }
    return FR_DENIED;
}

FRESULT fat_bitmap_mark(FatVolume* fs, uint32_t clust, uint32_t count, bool used) {
    uint32_t bit = clust - 2;
    // For clust 0 or 1 the subtraction above has wrapped, so clust itself is tested before bit is
    // relied on.
    if (clust < 2 || bit + count > fs->n_fatent - 2) {
        return FR_INT_ERR;
    }
    for (uint32_t i = 0; i < count; i++, bit++) {
        FRESULT res = fat_window_move(fs, fs->bitmap_sect + bit / BITS_PER_SECTOR);
        if (res != FR_OK) {
            // Bits changed before the failure stay changed; nothing is rolled back.
            return res;
        }
        uint8_t* p = fs->win + (bit % BITS_PER_SECTOR) / 8;
        uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
        *p = used ? (*p | mask) : (*p & ~mask);
        fs->win_dirty = 1;
    }
    return FR_OK;
}

FRESULT fat_bitmap_count_free(FatVolume* fs, uint32_t* count) {
    uint32_t clusters = fs->n_fatent - 2;
    uint32_t used = 0;
    for (uint32_t bit = 0; bit < clusters; bit++) {
        // The sector is loaded only at its first bit, so nothing in this loop may move the window.
        if (bit % BITS_PER_SECTOR == 0) {
            FRESULT res = fat_window_move(fs, fs->bitmap_sect + bit / BITS_PER_SECTOR);
            if (res != FR_OK) {
                return res;
            }
        }
        used += (fs->win[(bit % BITS_PER_SECTOR) / 8] >> (bit % 8)) & 1;
    }
    *count = clusters - used;
    return FR_OK;
}
