// Formatting a partition as exFAT: boot region with its checksum, FAT, allocation bitmap,
// up-case table and root directory.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// The two boot regions take 2 * 12 = 24 sectors, so a FAT at 32 or later stays clear of them.
constexpr uint32_t FAT_OFFSET = 32;
// 256 entries of 2 bytes are exactly one sector, which is what lets the table be built in the
// buffer and written with a single write_at.
constexpr uint32_t UPCASE_MAX = 256;

uint32_t au_for(uint32_t size) {
    if (size <= 524288) {
        return 8; // up to 256 MiB: 4 KiB
    }
    return size <= 67108864 ? 64 : 256; // up to 32 GiB: 32 KiB, beyond: 128 KiB
}

// Base-2 logarithm for the boot sector's shift field: 64 sectors per cluster gives 6. A value that
// is no power of two would be rounded up.
uint32_t shift_of(uint32_t au) {
    uint32_t s = 0;
    while ((1u << s) < au) {
        s++;
    }
    return s;
}

FRESULT write_at(const FatMkfsTarget* t, uint32_t sect) {
    return fat_disk_write(FAT_DRIVE, t->work, t->base + sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

uint32_t round_up(uint32_t v, uint32_t to) {
    return (v + to - 1) / to * to;
}

} // namespace

// Builds the compressed table straight from fat_upcase, so the table on disk agrees with the
// comparisons and hashes made in code. 0 to 0x60 becomes the pair 0xFFFF, 97, then 'a' to 'z' take
// one entry each; the whole table comes to 64 entries. If max is too small, it stops early and
// returns a truncated table.
uint32_t fat_upcase_table(uint16_t* out, uint32_t max) {
    uint32_t n = 0;
    for (uint32_t c = 0; c <= 0xFFFF && n + 2 <= max;) {
        uint32_t run = 0;
        while (c + run <= 0xFFFF && fat_upcase(static_cast<uint16_t>(c + run)) == c + run) {
            run++;
        }
        // A run costs two entries, so it pays only from three characters on.
        if (run >= 3) {
            out[n++] = 0xFFFF; // a run of characters that map to themselves
            out[n++] = static_cast<uint16_t>(run > 0xFFFF ? 0xFFFF : run);
            c += run > 0xFFFF ? 0xFFFF : run;
        } else {
            out[n++] = fat_upcase(static_cast<uint16_t>(c));
            c++;
        }
    }
    return n;
}

FRESULT fat_mkfs_exfat(const FatMkfsTarget* t, uint32_t au) {
    if (au == 0) {
        au = au_for(t->size);
    }
    uint32_t fat_offset = FAT_OFFSET;
    // Moves the FAT to an erase block boundary of the disk: with base 2048 and block 128, offset
    // 32 becomes 128.
    while ((t->base + fat_offset) % t->block != 0) {
        fat_offset++;
    }
    if (t->size <= fat_offset + au * 4) {
        return FR_MKFS_ABORTED;
    }
    // Four bytes per entry, plus the two reserved ones. The FAT's own sectors are not subtracted,
    // so it can come out slightly long but not short.
    uint32_t fat_length = round_up(((t->size - fat_offset) / au + 2) * 4, FAT_SECTOR_SIZE) / FAT_SECTOR_SIZE;
    uint32_t heap = fat_offset + fat_length;
    while (heap % au != 0 || (t->base + heap) % t->block != 0) {
        heap++;
    }
    if (heap >= t->size) {
        return FR_MKFS_ABORTED;
    }
    uint32_t clusters = (t->size - heap) / au;
    uint32_t cb = au * FAT_SECTOR_SIZE;
    uint32_t bitmap_bytes = (clusters + 7) / 8;
    uint32_t bitmap_clusters = (bitmap_bytes + cb - 1) / cb;
    uint16_t upcase[UPCASE_MAX];
    uint32_t upcase_entries = fat_upcase_table(upcase, UPCASE_MAX);
    uint32_t upcase_bytes = upcase_entries * 2;
    uint32_t used = bitmap_clusters + 2; // bitmap, up-case table (one cluster), root directory
    // At least one cluster must remain free for files.
    if (clusters < used + 1 || clusters > FAT_MAX_EXFAT) {
        return FR_MKFS_ABORTED;
    }
    // Cluster numbers start at 2 and the bitmap comes first, so cluster c begins at sector heap +
    // (c - 2) * au. With 32763 clusters of 32 KiB the bitmap is 4096 bytes, one cluster; the
    // up-case table is then cluster 3 and the root 4.
    uint32_t upcase_clust = 2 + bitmap_clusters;
    uint32_t root_clust = upcase_clust + 1;
    uint8_t* b = t->work;
    FRESULT res;

    // FAT: media and reserved entries, then one chain for each system object.
    if ((res = fat_mkfs_zero(t, fat_offset, fat_length)) != FR_OK) {
        return res;
    }
    // Each pair is a first cluster and a length.
    uint32_t chains[3][2] = {{2, bitmap_clusters}, {upcase_clust, 1}, {root_clust, 1}};
    // Marks that no FAT sector has been started, so the first pass through the loop writes
    // nothing.
    uint32_t sect = FAT_NO_SECTOR;
    memset(b, 0, FAT_SECTOR_SIZE);
    for (uint32_t entry = 0; entry < 2 + used; entry++) {
        // The default ends a chain; only a cluster with a successor in its chain gets the next
        // number. With a two-cluster bitmap, entry 2 holds 3, and entries 3, 4 and 5 are all chain
        // ends.
        uint32_t value = entry == 0 ? 0xFFFFFFF8 : 0xFFFFFFFF;
        for (auto& chain : chains) {
            if (entry >= chain[0] && entry + 1 < chain[0] + chain[1]) {
                value = entry + 1;
            }
        }
        // A sector holds 128 entries. The finished one is written when the loop crosses into the
        // next, and the last one after the loop.
        if (entry / 128 != sect) {
            if (sect != FAT_NO_SECTOR && (res = write_at(t, fat_offset + sect)) != FR_OK) {
                return res;
            }
            sect = entry / 128;
            memset(b, 0, FAT_SECTOR_SIZE);
        }
        fat_st32(b + (entry % 128) * 4, value);
    }
    if ((res = write_at(t, fat_offset + sect)) != FR_OK) {
        return res;
    }

    // Allocation bitmap: the system objects are in use.
    if ((res = fat_mkfs_zero(t, heap, used * au)) != FR_OK) {
        return res;
    }
    // One sector covers 4096 clusters, and bit 0 stands for cluster 2. With three clusters used,
    // the first byte is 0x07. Sectors without a set bit are already zero.
    for (uint32_t s = 0; s * FAT_SECTOR_SIZE * 8 < used; s++) {
        memset(b, 0, FAT_SECTOR_SIZE);
        for (uint32_t bit = s * FAT_SECTOR_SIZE * 8; bit < used && bit < (s + 1) * FAT_SECTOR_SIZE * 8;
             bit++) {
            b[(bit / 8) % FAT_SECTOR_SIZE] |= static_cast<uint8_t>(1u << (bit % 8));
        }
        if ((res = write_at(t, heap + s)) != FR_OK) {
            return res;
        }
    }

    // Up-case table.
    memset(b, 0, FAT_SECTOR_SIZE);
    uint32_t upcase_sum = 0;
    for (uint32_t i = 0; i < upcase_entries; i++) {
        fat_st16(b + 2 * i, upcase[i]);
    }
    // Summed over the stored little-endian bytes and only the table's own length; the zero padding
    // in the sector is not included.
    for (uint32_t i = 0; i < upcase_bytes; i++) {
        upcase_sum = fat_exfat_boot_checksum_step(upcase_sum, b[i]);
    }
    if ((res = write_at(t, heap + (upcase_clust - 2) * au)) != FR_OK) {
        return res;
    }

    // Root directory: (empty) label, bitmap and up-case table entries.
    memset(b, 0, FAT_SECTOR_SIZE);
    b[0] = XDIR_LABEL;
    b[32] = XDIR_BITMAP;
    fat_st32(b + 32 + 20, 2);
    fat_st64(b + 32 + 24, bitmap_bytes);
    b[64] = XDIR_UPCASE;
    fat_st32(b + 64 + 4, upcase_sum);
    fat_st32(b + 64 + 20, upcase_clust);
    fat_st64(b + 64 + 24, upcase_bytes);
    if ((res = write_at(t, heap + (root_clust - 2) * au)) != FR_OK) {
        return res;
    }

    // Boot region, main then backup: boot sector, 8 extended boot sectors, OEM parameters,
    // a reserved sector, and the checksum sector.
    for (uint32_t copy = 0; copy < 2; copy++) {
        // The checksum covers one copy only, so it starts again for the backup.
        uint32_t sum = 0;
        for (uint32_t s = 0; s < 12; s++) {
            memset(b, 0, FAT_SECTOR_SIZE);
            if (s == 0) {
                b[0] = 0xEB;
                b[1] = 0x76;
                b[2] = 0x90;
                memcpy(b + 3, "EXFAT   ", 8);
                fat_st64(b + 64, t->base);
                fat_st64(b + 72, t->size);
                fat_st32(b + 80, fat_offset);
                fat_st32(b + 84, fat_length);
                fat_st32(b + 88, heap);
                fat_st32(b + 92, clusters);
                fat_st32(b + 96, root_clust);
                fat_st32(b + 100, fat_now() ^ t->base);
                fat_st16(b + 104, 0x0100);
                b[108] = 9;
                b[109] = static_cast<uint8_t>(shift_of(au));
                b[110] = 1;
                b[111] = 0x80;
                // Widened to 64 bits before multiplying. The result is a whole percentage rounded
                // down, so 3 of 32763 clusters gives 0.
                b[112] = static_cast<uint8_t>(static_cast<uint64_t>(used) * 100 / clusters);
                memset(b + 120, 0xF4, 390); // boot code: halt
            }
            // The boot sector and the eight extended ones carry the signature; sectors 9 and 10
            // stay zero.
            if (s < 9) {
                b[510] = 0x55;
                b[511] = 0xAA;
            }
            if (s == 11) {
                // The last sector repeats the 32-bit sum 128 times. It is not part of the sum
                // itself.
                for (uint32_t i = 0; i < FAT_SECTOR_SIZE; i += 4) {
                    fat_st32(b + i, sum);
                }
            } else {
                for (uint32_t i = 0; i < FAT_SECTOR_SIZE; i++) {
                    // The volume flags and the percentage in use change while the volume is in
                    // service, so they are left out; otherwise each change would invalidate the
                    // checksum.
                    if (s == 0 && (i == 106 || i == 107 || i == 112)) {
                        continue;
                    }
                    sum = fat_exfat_boot_checksum_step(sum, b[i]);
                }
            }
            if ((res = write_at(t, copy * 12 + s)) != FR_OK) {
                return res;
            }
        }
    }
    return FR_OK;
}
