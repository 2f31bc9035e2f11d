// Volume table, mounting (MBR partition, FAT or exFAT boot sector), objects and their locks.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// Registers volumes and mounts them on demand. f_mount stores the caller's FatVolume in g_volumes;
// fat_volume_get then reuses it while fs_type is nonzero and the drive stays initialised, and
// otherwise initialises the drive and calls fat_mount_disk. That finds the partition, loads its
// boot sector into the window and passes it to mount_exfat or mount_fat. Each successful mount
// gets a new mount_id, which fat_object_validate compares to reject objects opened under an
// earlier mount. An fs_type of 0 means not mounted, so failed mounts put it back.
FatVolume* g_volumes[FAT_VOLUMES];
uint16_t g_mount_seq;

} // namespace

// Skips a prefix such as "0:" in *path and returns its number; a path without one belongs to
// volume 0 and stays unchanged. A colon elsewhere in the first segment gives -1, as in "ab:/x",
// but the scan stops at a separator, so "/a:b" is accepted.
int32_t fat_volume_index(const char** path) {
    const char* p = *path;
    if (p[0] >= '0' && p[0] <= '9' && p[1] == ':') {
        *path = p + 2;
        uint32_t vol = static_cast<uint32_t>(p[0] - '0');
        return vol < FAT_VOLUMES ? static_cast<int32_t>(vol) : -1;
    }
    for (; *p != '\0' && *p != '/' && *p != '\\'; p++) {
        if (*p == ':') {
            return -1;
        }
    }
    return 0;
}

namespace {

// Expects the boot sector in fs->win. base is the partition's first sector, added to each offset
// that becomes a disk sector number.
FRESULT mount_fat(FatVolume* fs, uint32_t base) {
    const uint8_t* b = fs->win;
    uint32_t spc = b[13];
    uint32_t rsv = fat_ld16(b + 14);
    uint32_t n_fats = b[16];
    uint32_t n_root = fat_ld16(b + 17);
    // spc & (spc - 1) is zero only for powers of two: 8 & 7 is 0, but 6 & 5 is 4. The root entries
    // must fill whole sectors, since the data area starts right after them.
    if (fat_ld16(b + 11) != FAT_SECTOR_SIZE || spc == 0 || (spc & (spc - 1)) != 0 || rsv == 0 ||
        (n_fats != 1 && n_fats != 2) || n_root % (FAT_SECTOR_SIZE / FAT_ENTRY_SIZE) != 0) {
        return FR_NO_FILESYSTEM;
    }
    // Both sizes have an older 16-bit field; zero there means the 32-bit field holds the value.
    uint32_t total = fat_ld16(b + 19) ? fat_ld16(b + 19) : fat_ld32(b + 32);
    uint32_t fat_size = fat_ld16(b + 22) ? fat_ld16(b + 22) : fat_ld32(b + 36);
    // Sectors ahead of the data area, summed in 64 bits so that a huge fat_size cannot wrap and
    // pass the check below.
    uint64_t system =
        rsv + static_cast<uint64_t>(n_fats) * fat_size + n_root / (FAT_SECTOR_SIZE / FAT_ENTRY_SIZE);
    if (fat_size == 0 || total <= system) {
        return FR_NO_FILESYSTEM;
    }
    uint32_t clusters = static_cast<uint32_t>((total - system) / spc);
    // The cluster count alone decides the FAT type.
    uint8_t type = clusters < FAT_MAX_FAT12 ? FS_FAT12 : clusters < FAT_MAX_FAT16 ? FS_FAT16 : FS_FAT32;
    if (clusters == 0 || clusters > FAT_MAX_FAT32) {
        return FR_NO_FILESYSTEM;
    }
    uint64_t fat_bytes;
    if (type == FS_FAT32) {
        if (fat_ld16(b + 42) != 0 || n_root != 0) {
            return FR_NO_FILESYSTEM;
        }
        // On FAT32 dir_base is the root directory's first cluster; on FAT12/16, below, it is a
        // sector number.
        fs->dir_base = fat_ld32(b + 44);
        // The two reserved entries 0 and 1 take space too, hence clusters + 2.
        fat_bytes = (clusters + 2ull) * 4;
    } else {
        if (n_root == 0) {
            return FR_NO_FILESYSTEM; // e.g. a FAT32 layout with too few clusters for FAT32
        }
        fs->dir_base = base + rsv + n_fats * fat_size;
        // FAT12 packs two entries into three bytes, rounded up: 3 clusters make 5 entries, and (15
        // + 1) / 2 is 8 bytes.
        fat_bytes = type == FS_FAT16 ? (clusters + 2ull) * 2 : ((clusters + 2ull) * 3 + 1) / 2;
    }
    // A FAT too short for its clusters would send entry lookups into the sectors behind it.
    if (fat_size < (fat_bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE) {
        return FR_NO_FILESYSTEM;
    }
    fs->fs_type = type;
    fs->csize = static_cast<uint16_t>(spc);
    fs->n_fats = static_cast<uint8_t>(n_fats);
    fs->n_rootdir = static_cast<uint16_t>(n_root);
    fs->n_fatent = clusters + 2;
    fs->fat_size = fat_size;
    fs->vol_size = total;
    fs->fat_base = base + rsv;
    fs->data_base = base + static_cast<uint32_t>(system);
    if (type == FS_FAT32 && (fs->dir_base < 2 || fs->dir_base >= fs->n_fatent)) {
        fs->fs_type = 0;
        return FR_NO_FILESYSTEM;
    }
    // Read now because b points into the window, which the move below refills.
    uint32_t fsinfo = fat_ld16(b + 48);
    // The FSInfo sector must lie in the reserved area, behind the boot sector.
    if (type == FS_FAT32 && fsinfo >= 1 && fsinfo < rsv) {
        fs->fsinfo_sect = base + fsinfo;
        FRESULT res = fat_window_move(fs, fs->fsinfo_sect);
        if (res != FR_OK) {
            fs->fs_type = 0;
            return res;
        }
        b = fs->win;
        if (fat_ld32(b) == 0x41615252 && fat_ld32(b + 484) == 0x61417272 && fat_ld32(b + 508) == 0xAA550000) {
            uint32_t free_count = fat_ld32(b + 488);
            uint32_t next = fat_ld32(b + 492);
            // FSInfo values are only hints. One out of range is ignored, leaving FAT_FREE_UNKNOWN
            // from fat_mount_disk, so the free clusters get counted when first asked for.
            if (free_count <= clusters) {
                fs->free_clust = free_count;
            }
            if (next >= 2 && next < fs->n_fatent) {
                fs->last_clust = next;
            }
        }
    }
    return FR_OK;
}

FRESULT mount_exfat(FatVolume* fs, uint32_t base) {
    const uint8_t* b = fs->win;
    // exFAT keeps the range of the old FAT parameters zero.
    for (uint32_t i = 11; i < 64; i++) {
        if (b[i] != 0) {
            return FR_NO_FILESYSTEM;
        }
    }
    uint32_t spc_shift = b[109];
    uint64_t length = fat_ld64(b + 72);
    uint32_t fat_offset = fat_ld32(b + 80);
    uint32_t fat_length = fat_ld32(b + 84);
    uint32_t heap = fat_ld32(b + 88);
    uint32_t clusters = fat_ld32(b + 92);
    uint32_t root = fat_ld32(b + 96);
    // Sectors must be 512 bytes (2^9). A shift of at most 15 lets the cluster size fit the 16-bit
    // csize. One FAT sector holds 128 four-byte entries, and the cluster heap must end within the
    // volume.
    if (b[105] != 1 || b[108] != 9 || spc_shift > 15 || b[110] != 1 || length > 0xFFFFFFFFull ||
        clusters == 0 || clusters > FAT_MAX_EXFAT || fat_length * 128ull < clusters + 2ull ||
        heap + (static_cast<uint64_t>(clusters) << spc_shift) > length || root < 2 || root >= clusters + 2) {
        return FR_NO_FILESYSTEM;
    }
    // The boot region checksum covers sectors 0-10 except the flags and the in-use percentage.
    uint32_t sum = 0;
    // Moves the window off the boot sector, so the fields above had to be copied out first.
    for (uint32_t s = 0; s < 11; s++) {
        FRESULT res = fat_window_move(fs, base + s);
        if (res != FR_OK) {
            return res;
        }
        for (uint32_t i = 0; i < FAT_SECTOR_SIZE; i++) {
            if (s == 0 && (i == 106 || i == 107 || i == 112)) {
                continue;
            }
            sum = fat_exfat_boot_checksum_step(sum, fs->win[i]);
        }
    }
    FRESULT res = fat_window_move(fs, base + 11);
    if (res != FR_OK) {
        return res;
    }
    if (fat_ld32(fs->win) != sum) {
        return FR_NO_FILESYSTEM;
    }
    // The directory walk below works through fs, so the geometry is filled in before the mount is
    // known to succeed; fs_type is reset if no bitmap turns up.
    fs->fs_type = FS_EXFAT;
    fs->csize = static_cast<uint16_t>(1u << spc_shift);
    fs->n_fats = 1;
    fs->n_rootdir = 0;
    fs->n_fatent = clusters + 2;
    fs->fat_size = fat_length;
    fs->vol_size = static_cast<uint32_t>(length);
    fs->fat_base = base + fat_offset;
    fs->data_base = base + heap;
    fs->dir_base = root;
    // The allocation bitmap is found through its entry in the root directory.
    FatDir dj = {};
    fat_dir_root(fs, &dj.obj);
    res = fat_dir_seek(&dj, 0);
    while (res == FR_OK) {
        uint8_t* e;
        if ((res = fat_dir_entry(&dj, &e)) != FR_OK) {
            break;
        }
        // Type 0 marks the end of the directory, so there is no bitmap entry.
        if (e[0] == 0) {
            res = FR_NO_FILESYSTEM;
            break;
        }
        // Bit 0 of the flags is clear for the bitmap that belongs to the first FAT.
        if (e[0] == XDIR_BITMAP && (e[1] & 1) == 0) {
            uint32_t first = fat_ld32(e + 20);
            // One bit per cluster: 1000 clusters need a bitmap of at least 125 bytes.
            if (first < 2 || first >= fs->n_fatent || fat_ld64(e + 24) * 8 < clusters) {
                res = FR_NO_FILESYSTEM;
                break;
            }
            fs->bitmap_sect = fat_clust2sect(fs, first);
            return FR_OK;
        }
        res = fat_dir_next(&dj, false);
    }
    fs->fs_type = 0;
    // Running off the end of the directory means a missing bitmap, which is a broken volume rather
    // than a missing file.
    return res == FR_NO_FILE ? FR_NO_FILESYSTEM : res;
}

} // namespace

FatVolume* fat_volume_slot(uint32_t vol) {
    return vol < FAT_VOLUMES ? g_volumes[vol] : nullptr;
}

// Reads the MBR into buf, which must hold one sector. Partition entries are 16 bytes from offset
// 446, so vol 1 is at 462; type 0 marks an unused entry.
FRESULT fat_partition_find(uint8_t* buf, uint32_t vol, uint32_t* base, uint32_t* size) {
    if (fat_disk_read(FAT_DRIVE, buf, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    if (buf[510] != 0x55 || buf[511] != 0xAA) {
        return FR_NO_FILESYSTEM;
    }
    const uint8_t* pe = buf + 446 + 16 * vol;
    *base = fat_ld32(pe + 8);
    *size = fat_ld32(pe + 12);
    if (pe[4] == 0 || *base == 0 || *size == 0) {
        return FR_NO_FILESYSTEM;
    }
    return FR_OK;
}

FRESULT fat_mount_disk(FatVolume* fs, uint32_t vol) {
    fs->fs_type = 0;
    // fat_partition_find reads into fs->win without going through the window functions. With no
    // sector recorded and nothing dirty, the next fat_window_move writes nothing back and really
    // reads the boot sector.
    fs->win_sect = FAT_NO_SECTOR;
    fs->win_dirty = 0;
    fs->fsinfo_dirty = 0;
    fs->fsinfo_sect = 0;
    fs->free_clust = FAT_FREE_UNKNOWN;
    fs->last_clust = FAT_FREE_UNKNOWN;
    memset(fs->open, 0, sizeof(fs->open));
    uint32_t base, size;
    FRESULT res = fat_partition_find(fs->win, vol, &base, &size);
    if (res != FR_OK) {
        return res;
    }
    if ((res = fat_window_move(fs, base)) != FR_OK) {
        return res;
    }
    if (fs->win[510] != 0x55 || fs->win[511] != 0xAA) {
        return FR_NO_FILESYSTEM;
    }
    fs->vol_base = base;
    // Tested first, because an exFAT boot sector also begins with the jump byte 0xEB that the FAT
    // branch accepts.
    if (memcmp(fs->win + 3, "EXFAT   ", 8) == 0) {
        res = mount_exfat(fs, base);
    } else if (fs->win[0] == 0xEB || fs->win[0] == 0xE9 || fs->win[0] == 0xE8) {
        res = mount_fat(fs, base);
    } else {
        res = FR_NO_FILESYSTEM;
    }
    if (res != FR_OK) {
        fs->fs_type = 0;
        return res;
    }
    // Skips 0 on wrap-around, so an object whose mount_id is 0 never matches a mounted volume.
    if (++g_mount_seq == 0) {
        g_mount_seq = 1;
    }
    fs->mount_id = g_mount_seq;
    return FR_OK;
}

// Advances *path past the volume prefix. *out is set once a registered volume is found, even if
// mounting it then fails, so only the result tells whether it is usable.
FRESULT fat_volume_get(const char** path, FatVolume** out, bool write) {
    int32_t vol = fat_volume_index(path);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    FatVolume* fs = g_volumes[vol];
    if (fs == nullptr) {
        return FR_NOT_ENABLED;
    }
    *out = fs;
    if (fs->fs_type != 0) {
        uint8_t st = fat_disk_status(FAT_DRIVE);
        if (!(st & STA_NOINIT)) {
            return (write && (st & STA_PROTECT)) ? FR_WRITE_PROTECTED : FR_OK;
        }
    }
    fs->fs_type = 0;
    uint8_t st = fat_disk_initialize(FAT_DRIVE);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (write && (st & STA_PROTECT)) {
        return FR_WRITE_PROTECTED;
    }
    return fat_mount_disk(fs, static_cast<uint32_t>(vol));
}

FRESULT fat_volume_sync(FatVolume* fs) {
    // The window is flushed first, since its buffer is reused below to build the FSInfo sector.
    FRESULT res = fat_window_sync(fs);
    if (res != FR_OK) {
        return res;
    }
    if (fs->fs_type == FS_FAT32 && fs->fsinfo_dirty && fs->fsinfo_sect != 0) {
        uint8_t* b = fs->win;
        memset(b, 0, FAT_SECTOR_SIZE);
        fat_st32(b, 0x41615252);
        fat_st32(b + 484, 0x61417272);
        fat_st32(b + 488, fs->free_clust);
        fat_st32(b + 492, fs->last_clust);
        fat_st32(b + 508, 0xAA550000);
        // The buffer now holds the FSInfo sector, so the window must say so; if the write fails it
        // claims no sector.
        fs->win_sect = fs->fsinfo_sect;
        if (fat_disk_write(FAT_DRIVE, b, fs->fsinfo_sect, 1) != RES_OK) {
            fs->win_sect = FAT_NO_SECTOR;
            return FR_DISK_ERR;
        }
    }
    fs->fsinfo_dirty = 0;
    return fat_disk_ioctl(FAT_DRIVE, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}

// The checks run in this order so that a null obj or fs is never dereferenced.
FRESULT fat_object_validate(const FatObject* obj) {
    if (obj == nullptr || obj->fs == nullptr || obj->fs->fs_type == 0 || obj->mount_id != obj->fs->mount_id) {
        return FR_INVALID_OBJECT;
    }
    return (fat_disk_status(FAT_DRIVE) & STA_NOINIT) ? FR_NOT_READY : FR_OK;
}

// Allows many readers or one writer per directory entry, identified by the parent's first cluster
// and the entry offset. *slot is the index plus one, which keeps 0 free to mean no lock.
FRESULT fat_lock_acquire(FatVolume* fs, uint32_t parent_sclust, uint32_t entry_ofs, bool write,
                         uint16_t* slot) {
    FatOpenSlot* free_slot = nullptr;
    for (FatOpenSlot& s : fs->open) {
        if (s.used && s.parent_sclust == parent_sclust && s.entry_ofs == entry_ofs) {
            if (write || s.writer) {
                return FR_LOCKED;
            }
            s.readers++;
            *slot = static_cast<uint16_t>(&s - fs->open + 1);
            return FR_OK;
        }
        // The first free slot is only remembered; the search goes on because a matching entry may
        // come later.
        if (!s.used && free_slot == nullptr) {
            free_slot = &s;
        }
    }
    if (free_slot == nullptr) {
        return FR_TOO_MANY_OPEN_FILES;
    }
    *free_slot = FatOpenSlot{parent_sclust, entry_ofs, static_cast<uint16_t>(write ? 0 : 1),
                             static_cast<uint8_t>(write ? 1 : 0), 1};
    *slot = static_cast<uint16_t>(free_slot - fs->open + 1);
    return FR_OK;
}

void fat_lock_release(FatVolume* fs, uint16_t slot) {
    if (slot == 0 || slot > FAT_OPEN_MAX) {
        return;
    }
    FatOpenSlot& s = fs->open[slot - 1];
    if (s.writer) {
        s.writer = 0;
    } else if (s.readers > 0) {
        s.readers--;
    }
    // The slot becomes free for other entries once its last holder is gone.
    if (s.writer == 0 && s.readers == 0) {
        s.used = 0;
    }
}

bool fat_lock_held(const FatVolume* fs, uint32_t parent_sclust, uint32_t entry_ofs) {
    for (const FatOpenSlot& s : fs->open) {
        if (s.used && s.parent_sclust == parent_sclust && s.entry_ofs == entry_ofs) {
            return true;
        }
    }
    return false;
}

// Keeps the pointer itself, so fs must stay alive while registered. A null fs unregisters the
// volume; opt 0 postpones mounting to the first fat_volume_get.
FRESULT f_mount(FatVolume* fs, const char* path, uint8_t opt) {
    const char* p = path ? path : "";
    int32_t vol = fat_volume_index(&p);
    if (vol < 0) {
        return FR_INVALID_DRIVE;
    }
    if (g_volumes[vol] != nullptr) {
        g_volumes[vol]->fs_type = 0; // objects of the old registration become invalid
    }
    g_volumes[vol] = fs;
    if (fs == nullptr) {
        return FR_OK;
    }
    fs->fs_type = 0;
    fs->vol = static_cast<uint8_t>(vol);
    if (opt == 0) {
        return FR_OK;
    }
    FatVolume* got;
    return fat_volume_get(&path, &got, false);
}

// Can be slow the first time: without a usable cached count, fat_count_free scans the FAT or the
// bitmap.
FRESULT f_getfree(const char* path, FatSpace* space) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, false);
    if (res != FR_OK) {
        return res;
    }
    uint32_t free_count;
    if ((res = fat_count_free(fs, &free_count)) != FR_OK) {
        return res;
    }
    space->n_fatent = fs->n_fatent;
    space->csize = fs->csize;
    space->free_clusters = free_count;
    space->fs_type = fs->fs_type;
    return FR_OK;
}
