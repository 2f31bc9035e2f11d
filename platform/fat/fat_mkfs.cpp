// Formatting a partition: the choice of type and cluster size, and FAT12/16/32 layouts.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

constexpr uint32_t FAT32_FROM = 0x400000;  // 2 GiB: FAT32 when FAT12/16 is also allowed
constexpr uint32_t EXFAT_FROM = 0x4000000; // 32 GiB: exFAT when others are also allowed
// 512 entries of 32 bytes fill exactly 32 sectors, so the fixed root leaves no partly used sector.
constexpr uint32_t ROOT_ENTRIES = 512;
constexpr uint32_t FAT_AU_MAX = 128; // 64 KiB clusters

// Steps are kept in ascending order and up_to is inclusive, because au_for takes the first one
// that fits. A volume of 300000 sectors passes 262144 and stops at 524288, which gives 8 sectors
// per cluster.
struct SizeStep {
    uint32_t up_to; // volume sectors
    uint32_t au;    // sectors per cluster
};

constexpr SizeStep FAT16_STEPS[] = {{262144, 4}, {524288, 8}, {1048576, 16}, {2097152, 32}, {4194304, 64}};
constexpr SizeStep FAT32_STEPS[] = {{16777216, 8}, {33554432, 16}, {67108864, 32}};

uint32_t au_for(const SizeStep* steps, uint32_t n, uint32_t size, uint32_t largest) {
    for (uint32_t i = 0; i < n; i++) {
        if (size <= steps[i].up_to) {
            return steps[i].au;
        }
    }
    return largest;
}

// All sizes are in sectors. fat_size is for one FAT, and total can be smaller than the partition
// when plan_fat1x has to limit the cluster count.
struct Layout {
    uint8_t type;
    uint32_t au;
    uint32_t reserved;
    uint32_t fat_size;
    uint32_t root_entries;
    uint32_t clusters;
    uint32_t total;
};

// Works out a layout without touching the disk, so callers can try several cluster sizes. With
// 65536 sectors, FAT16, au 4, two FATs and no alignment: the estimate is 65503 / 4 + 2 = 16377
// entries, 32754 bytes, 64 sectors per FAT; data starts at 1 + 128 + 32 = 161 and 16343 clusters
// remain. On false, the contents of l must not be used.
bool plan(const FatMkfsTarget* t, uint8_t type, uint32_t au, uint32_t n_fat, Layout* l) {
    l->type = type;
    l->au = au;
    l->total = t->size;
    l->reserved = type == FS_FAT32 ? 32 : 1;
    l->root_entries = type == FS_FAT32 ? 0 : ROOT_ENTRIES;
    uint32_t root_sectors = l->root_entries * FAT_ENTRY_SIZE / FAT_SECTOR_SIZE;
    // Keeps the unsigned subtraction below from wrapping on a tiny partition.
    if (t->size <= l->reserved + root_sectors + n_fat) {
        return false;
    }
    // The sectors taken by the FATs are not subtracted, so the estimate is on the high side and
    // the FAT can't come out too small. The 2 covers the reserved entries in front of cluster 2.
    uint64_t estimate = (t->size - l->reserved - root_sectors) / au + 2;
    // Two FAT12 entries share three bytes, and the + 1 rounds an odd count up: 5 entries need 8
    // bytes.
    uint64_t fat_bytes = type == FS_FAT12 ? (estimate * 3 + 1) / 2 : estimate * (type == FS_FAT16 ? 2 : 4);
    l->fat_size = static_cast<uint32_t>((fat_bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
    // The data area starts on an erase block boundary; the reserved area takes up the slack.
    uint64_t data = l->reserved + static_cast<uint64_t>(n_fat) * l->fat_size + root_sectors;
    // Erase blocks are counted from the start of the disk, hence t->base. With base 0, block 128
    // and data at 161, the remainder is 33, so reserved grows by 95 and data moves to 256.
    uint64_t misalign = (t->base + data) % t->block;
    if (misalign != 0) {
        l->reserved += static_cast<uint32_t>(t->block - misalign);
        data += t->block - misalign;
    }
    // The reserved count is stored in a 16-bit boot sector field, so a larger one can't be
    // written.
    if (data >= t->size || l->reserved > 0xFFFF) {
        return false;
    }
    l->clusters = static_cast<uint32_t>((t->size - data) / au);
    return l->clusters > 0;
}

// FAT12 or FAT16, whichever the cluster count makes.
bool plan_fat1x(const FatMkfsTarget* t, uint32_t au, uint32_t n_fat, Layout* l) {
    // Too many clusters for FAT16 is a failure here; the caller may retry with larger clusters.
    if (!plan(t, FS_FAT16, au, n_fat, l) || l->clusters >= FAT_MAX_FAT16) {
        return false;
    }
    if (l->clusters >= FAT_MAX_FAT12) {
        return true;
    }
    // Planned afresh, because FAT12 needs a smaller FAT. The sectors this frees go to the data
    // area and can lift the count back over the FAT12 limit, which the next check handles.
    if (!plan(t, FS_FAT12, au, n_fat, l)) {
        return false;
    }
    if (l->clusters >= FAT_MAX_FAT12) {
        // A 12-bit FAT leaves room for too many clusters: use fewer sectors of the partition.
        uint32_t data =
            l->reserved + n_fat * l->fat_size + l->root_entries * FAT_ENTRY_SIZE / FAT_SECTOR_SIZE;
        // total has to shrink along with clusters: drivers work out the cluster count from the
        // boot sector and choose between 12-bit and 16-bit entries by it.
        l->clusters = FAT_MAX_FAT12 - 1;
        l->total = data + l->clusters * au;
    }
    return true;
}

// A count below the lower bound would make drivers read the volume as FAT16, so it is refused even
// though the layout fits.
bool plan_fat32(const FatMkfsTarget* t, uint32_t au, uint32_t n_fat, Layout* l) {
    return plan(t, FS_FAT32, au, n_fat, l) && l->clusters >= FAT_MAX_FAT16 && l->clusters <= FAT_MAX_FAT32;
}

// Writes the first sector of the work buffer; sect counts from the start of the partition.
FRESULT write_sector(const FatMkfsTarget* t, uint32_t sect) {
    return fat_disk_write(FAT_DRIVE, t->work, t->base + sect, 1) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// The work buffer is the only one, so each sector is built and written before the next replaces
// it. A failure on the way leaves the partition partly formatted.
FRESULT write_fat_volume(const FatMkfsTarget* t, uint32_t n_fat, const Layout* l) {
    uint8_t* b = t->work;
    uint32_t root_sectors = l->root_entries * FAT_ENTRY_SIZE / FAT_SECTOR_SIZE;
    uint32_t data = l->reserved + n_fat * l->fat_size + root_sectors;
    uint32_t serial = fat_now() ^ t->base;
    FRESULT res;
    // Clear the system area first (the first window of it is overwritten by what follows).
    if ((res = fat_mkfs_zero(t, 0, data)) != FR_OK) {
        return res;
    }
    // The FAT32 root is an ordinary cluster, the first of the data area, so clearing the system
    // area didn't reach it. Old bytes there would show up as directory entries.
    if (l->type == FS_FAT32 && (res = fat_mkfs_zero(t, data, l->au)) != FR_OK) {
        return res;
    }
    memset(b, 0, FAT_SECTOR_SIZE);
    b[0] = 0xEB;
    b[1] = l->type == FS_FAT32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "MSWIN4.1", 8);
    fat_st16(b + 11, FAT_SECTOR_SIZE);
    b[13] = static_cast<uint8_t>(l->au);
    fat_st16(b + 14, static_cast<uint16_t>(l->reserved));
    b[16] = static_cast<uint8_t>(n_fat);
    fat_st16(b + 17, static_cast<uint16_t>(l->root_entries));
    // Exactly one of the two total fields is set and the other stays 0. On FAT12/16, 65535 sectors
    // go into the 16-bit field and 65536 into the 32-bit one.
    if (l->total < 0x10000 && l->type != FS_FAT32) {
        fat_st16(b + 19, static_cast<uint16_t>(l->total));
    } else {
        fat_st32(b + 32, l->total);
    }
    b[21] = 0xF8;
    fat_st16(b + 24, 63);
    fat_st16(b + 26, 255);
    fat_st32(b + 28, t->base);
    uint32_t ext;
    if (l->type == FS_FAT32) {
        fat_st32(b + 36, l->fat_size);
        fat_st32(b + 44, 2); // root directory cluster
        // This number and the backup at 6 must agree with the write_sector calls below. The copy
        // of FSInfo follows the backup boot sector, at 7; all of them fit in the 32 or more
        // reserved sectors.
        fat_st16(b + 48, 1); // FSInfo sector
        fat_st16(b + 50, 6); // backup boot sector
        // The fields written through ext are the same for all three types; the extra FAT32 fields
        // push them from 36 to 64. f_getlabel and store_boot_label use the resulting offsets.
        ext = 64;
    } else {
        fat_st16(b + 22, static_cast<uint16_t>(l->fat_size));
        ext = 36;
    }
    b[ext] = 0x80;
    b[ext + 2] = 0x29;
    fat_st32(b + ext + 3, serial);
    memcpy(b + ext + 7, "NO NAME    ", 11);
    memcpy(b + ext + 18, l->type == FS_FAT12 ? "FAT12   " : l->type == FS_FAT16 ? "FAT16   " : "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    if ((res = write_sector(t, 0)) != FR_OK) {
        return res;
    }
    if (l->type == FS_FAT32) {
        // The buffer still holds the boot sector, so the backup is an exact copy.
        if ((res = write_sector(t, 6)) != FR_OK) {
            return res;
        }
        memset(b, 0, FAT_SECTOR_SIZE);
        fat_st32(b, 0x41615252);
        fat_st32(b + 484, 0x61417272);
        // The root directory already occupies one cluster.
        fat_st32(b + 488, l->clusters - 1);
        fat_st32(b + 492, 2);
        fat_st32(b + 508, 0xAA550000);
        if ((res = write_sector(t, 1)) != FR_OK || (res = write_sector(t, 7)) != FR_OK) {
            return res;
        }
    }
    // First sector of each FAT: the media entry, the end-of-chain entry, the FAT32 root.
    memset(b, 0, FAT_SECTOR_SIZE);
    if (l->type == FS_FAT12) {
        // In little-endian order the bytes F8 FF FF hold two 12-bit entries, 0xFF8 and 0xFFF.
        fat_st32(b, 0x00FFFFF8);
    } else if (l->type == FS_FAT16) {
        fat_st32(b, 0xFFFFFFF8);
    } else {
        fat_st32(b, 0x0FFFFFF8);
        fat_st32(b + 4, 0x0FFFFFFF);
        // Entry 2 ends the chain of the root directory, which is one cluster long.
        fat_st32(b + 8, 0x0FFFFFFF);
    }
    // Only the first sector of each FAT needs writing; the rest was cleared above, and zero means
    // a free cluster.
    for (uint32_t i = 0; i < n_fat; i++) {
        if ((res = write_sector(t, l->reserved + i * l->fat_size)) != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}

uint8_t partition_type(uint8_t fs_type, uint32_t size) {
    switch (fs_type) {
    case FS_FAT12:
        return 0x01;
    case FS_FAT16:
        return size < 0x10000 ? 0x04 : 0x06;
    case FS_FAT32:
        return 0x0C;
    default:
        return 0x07;
    }
}

} // namespace

// Overwrites the whole work buffer, so callers must build their sectors after this call.
// work_sectors must be at least 1 or the loop makes no progress; f_mkfs checks that. With 64 work
// sectors, a count of 161 is written as 64, 64 and 33.
FRESULT fat_mkfs_zero(const FatMkfsTarget* t, uint32_t sect, uint32_t count) {
    memset(t->work, 0, t->work_sectors * FAT_SECTOR_SIZE);
    while (count > 0) {
        uint32_t n = count < t->work_sectors ? count : t->work_sectors;
        if (fat_disk_write(FAT_DRIVE, t->work, t->base + sect, n) != RES_OK) {
            return FR_DISK_ERR;
        }
        sect += n;
        count -= n;
    }
    return FR_OK;
}

// Plans first and writes only once a layout is found, so FR_MKFS_ABORTED from here leaves the
// partition contents alone. *fs_type is set only when a plan succeeded.
FRESULT fat_mkfs_fat(const FatMkfsTarget* t, uint8_t fmt, uint32_t au, uint8_t n_fat, uint8_t* fs_type) {
    Layout l;
    bool planned = false;
    bool try_fat32 = (fmt & FM_FAT32) && (!(fmt & FM_FAT) || t->size >= FAT32_FROM);
    if (!try_fat32 && (fmt & FM_FAT)) {
        if (au != 0) {
            planned = plan_fat1x(t, au, n_fat, &l);
        } else {
            // Starts at the table's cluster size and doubles it while the plan fails, up to 64
            // KiB. The 5 is the length of FAT16_STEPS and has to follow it.
            for (uint32_t a = au_for(FAT16_STEPS, 5, t->size, FAT_AU_MAX); a <= FAT_AU_MAX && !planned;
                 a *= 2) {
                planned = plan_fat1x(t, a, n_fat, &l);
            }
        }
        try_fat32 = !planned && (fmt & FM_FAT32);
    }
    if (try_fat32) {
        if (au != 0) {
            planned = plan_fat32(t, au, n_fat, &l);
        } else {
            // Smaller clusters until the count reaches the FAT32 minimum.
            for (uint32_t a = au_for(FAT32_STEPS, 3, t->size, 64); a >= 1 && !planned; a /= 2) {
                // Each halving of a gives about twice as many clusters. After a == 1 the division
                // yields 0, which ends the loop.
                planned = plan_fat32(t, a, n_fat, &l);
            }
        }
    }
    if (!planned) {
        return FR_MKFS_ABORTED;
    }
    *fs_type = l.type;
    return write_fat_volume(t, n_fat, &l);
}

// Null params, or a zero field in them, selects the default: any type, two FATs, automatic cluster
// size. The work buffer serves every disk transfer, so more sectors in it mean fewer writes when
// clearing.
FRESULT f_mkfs(const char* path, const FatMkfsParams* params, void* work, uint32_t work_len) {
    int32_t vol = fat_volume_index(&path);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    if (work == nullptr || work_len < FAT_SECTOR_SIZE) {
        return FR_NOT_ENOUGH_CORE;
    }
    uint8_t fmt = (params && params->fmt) ? params->fmt : FM_ANY;
    uint8_t n_fat = (params && params->n_fat) ? params->n_fat : 2;
    uint32_t au_bytes = params ? params->au_size : 0;
    // A power of two has no bit in common with itself minus one: 4096 & 4095 is 0, while 6144 &
    // 6143 is 4096. Sizes below a sector are refused because 256 / 512 would become 0 and pass for
    // automatic.
    if ((fmt & ~FM_ANY) != 0 || n_fat > 2 || (au_bytes & (au_bytes - 1)) != 0 || au_bytes > 0x2000000 ||
        (au_bytes != 0 && au_bytes < FAT_SECTOR_SIZE)) {
        return FR_INVALID_PARAMETER;
    }
    uint32_t au = au_bytes / FAT_SECTOR_SIZE;
    if (FatVolume* fs = fat_volume_slot(static_cast<uint32_t>(vol))) {
        fs->fs_type = 0; // mounted again after formatting
    }
    uint8_t st = fat_disk_initialize(FAT_DRIVE);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    uint32_t block = 1;
    // Alignment only helps speed, so a missing or odd answer falls back to 1, which aligns
    // nothing, rather than failing the format.
    if (fat_disk_ioctl(FAT_DRIVE, GET_BLOCK_SIZE, &block) != RES_OK || block == 0 || block > 32768 ||
        (block & (block - 1)) != 0) {
        block = 1;
    }
    uint8_t* w = static_cast<uint8_t*>(work);
    FatMkfsTarget t = {0, 0, block, w, work_len / FAT_SECTOR_SIZE};
    FRESULT res = fat_partition_find(w, static_cast<uint32_t>(vol), &t.base, &t.size);
    if (res != FR_OK) {
        return res == FR_DISK_ERR ? res : FR_MKFS_ABORTED;
    }
    uint8_t type = FS_EXFAT;
    // exFAT is taken when it is the only type allowed, when the partition is large, or when the
    // requested cluster is too big for FAT. type keeps its initial FS_EXFAT on this path.
    if ((fmt & FM_EXFAT) && (fmt == FM_EXFAT || t.size >= EXFAT_FROM || au > FAT_AU_MAX)) {
        res = fat_mkfs_exfat(&t, au);
    } else if (fmt & (FM_FAT | FM_FAT32)) {
        res = au > FAT_AU_MAX ? FR_MKFS_ABORTED : fat_mkfs_fat(&t, fmt, au, n_fat, &type);
    } else {
        res = FR_MKFS_ABORTED;
    }
    if (res != FR_OK) {
        return res;
    }
    // The partition entry names what the partition now holds.
    if (fat_disk_read(FAT_DRIVE, w, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    // The sector was read again because formatting reused the buffer. Entries are 16 bytes from
    // offset 446 with the type at byte 4, so volume 1 changes byte 466. Doing this last keeps the
    // old type if formatting failed.
    w[446 + 16 * vol + 4] = partition_type(type, t.size);
    if (fat_disk_write(FAT_DRIVE, w, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    return fat_disk_ioctl(FAT_DRIVE, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
