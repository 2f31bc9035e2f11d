// Shared internals of the FAT layer: byte access, the sector window, FAT chains, the exFAT
// bitmap, names, directory cursors and the volume table.
#pragma once

#include "platform/fat/fat.h"

#include <cstddef>
#include <cstdint>

// Little-endian fields of on-disk records.
inline uint16_t fat_ld16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t fat_ld32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t fat_ld64(const uint8_t* p) {
    return static_cast<uint64_t>(fat_ld32(p)) | (static_cast<uint64_t>(fat_ld32(p + 4)) << 32);
}
inline void fat_st16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void fat_st32(uint8_t* p, uint32_t v) {
    fat_st16(p, static_cast<uint16_t>(v));
    fat_st16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void fat_st64(uint8_t* p, uint64_t v) {
    fat_st32(p, static_cast<uint32_t>(v));
    fat_st32(p + 4, static_cast<uint32_t>(v >> 32));
}

constexpr uint32_t FAT_DRIVE = 0;
constexpr uint32_t FAT_ENTRY_SIZE = 32;
constexpr uint32_t FAT_NO_SECTOR = 0xFFFFFFFF;
constexpr uint32_t FAT_FREE_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t FAT_MAX_FAT12 = 4085;  // clusters below this: FAT12
constexpr uint32_t FAT_MAX_FAT16 = 65525; // below this: FAT16
constexpr uint32_t FAT_MAX_FAT32 = 0x0FFFFFF5;
constexpr uint32_t FAT_MAX_EXFAT = 0xFFFFFFF5;
constexpr uint32_t FAT_DIR_MAX_FAT = 0x200000;     // 65536 entries
constexpr uint32_t FAT_DIR_MAX_EXFAT = 0x10000000; // 256 MiB

// Short directory entry fields.
constexpr uint32_t SFN_ATTR = 11;
constexpr uint32_t SFN_NTRES = 12;
constexpr uint32_t SFN_CTIME = 14;
constexpr uint32_t SFN_ADATE = 18;
constexpr uint32_t SFN_CLUST_HI = 20;
constexpr uint32_t SFN_MTIME = 22;
constexpr uint32_t SFN_CLUST_LO = 26;
constexpr uint32_t SFN_SIZE = 28;
constexpr uint8_t SFN_DELETED = 0xE5;
constexpr uint8_t AM_VOL = 0x08;
constexpr uint8_t AM_LFN = 0x0F;
constexpr uint8_t AM_MASK = 0x3F;
constexpr uint8_t NT_BODY_LOWER = 0x08;
constexpr uint8_t NT_EXT_LOWER = 0x10;

// exFAT entry types and fields.
constexpr uint8_t XDIR_BITMAP = 0x81;
constexpr uint8_t XDIR_UPCASE = 0x82;
constexpr uint8_t XDIR_LABEL = 0x83;
constexpr uint8_t XDIR_FILE = 0x85;
constexpr uint8_t XDIR_STREAM = 0xC0;
constexpr uint8_t XDIR_NAME = 0xC1;
constexpr uint32_t XDIR_COUNT = 1;  // file: secondary count
constexpr uint32_t XDIR_SUM = 2;    // file: set checksum
constexpr uint32_t XDIR_ATTR = 4;   // file: attributes
constexpr uint32_t XDIR_CTIME = 8;  // file: create timestamp
constexpr uint32_t XDIR_MTIME = 12; // file: modify timestamp
constexpr uint32_t XDIR_ATIME = 16; // file: access timestamp
constexpr uint32_t XDIR_C10MS = 20;
constexpr uint32_t XDIR_M10MS = 21;
constexpr uint32_t XDIR_CTZ = 22;
constexpr uint32_t XDIR_MTZ = 23;
constexpr uint32_t XDIR_ATZ = 24;
constexpr uint32_t XDIR_FLAGS = 32 + 1;   // stream: general secondary flags
constexpr uint32_t XDIR_NLEN = 32 + 3;    // stream: name length
constexpr uint32_t XDIR_HASH = 32 + 4;    // stream: name hash
constexpr uint32_t XDIR_VALID = 32 + 8;   // stream: valid data length
constexpr uint32_t XDIR_SCLUST = 32 + 20; // stream: first cluster
constexpr uint32_t XDIR_SIZE = 32 + 24;   // stream: data length
constexpr uint8_t XFLAG_ALLOC = 0x01;
constexpr uint8_t XFLAG_CONTIGUOUS = 0x02;
constexpr uint32_t XDIR_SET_MAX = 19;

// Volume table, objects and locks (fat_volume.cpp).
FatVolume* fat_volume_slot(uint32_t vol);
// Takes an "N:" prefix off path (none: volume 0); -1 for a prefix that names no volume.
int32_t fat_volume_index(const char** path);
FRESULT fat_volume_get(const char** path, FatVolume** out, bool write);
FRESULT fat_volume_sync(FatVolume* fs);
FRESULT fat_object_validate(const FatObject* obj);
FRESULT fat_lock_acquire(FatVolume* fs, uint32_t parent_sclust, uint32_t entry_ofs, bool write,
                         uint16_t* slot);
void fat_lock_release(FatVolume* fs, uint16_t slot);
bool fat_lock_held(const FatVolume* fs, uint32_t parent_sclust, uint32_t entry_ofs);
FRESULT fat_mount_disk(FatVolume* fs, uint32_t vol);
FRESULT fat_partition_find(uint8_t* buf, uint32_t vol, uint32_t* base, uint32_t* size);

// Sector window (fat_window.cpp).
FRESULT fat_window_sync(FatVolume* fs);
FRESULT fat_window_move(FatVolume* fs, uint32_t sect);
FRESULT fat_sectors_read(FatVolume* fs, uint8_t* buf, uint32_t sect, uint32_t count);
FRESULT fat_sectors_write(FatVolume* fs, const uint8_t* buf, uint32_t sect, uint32_t count);
FRESULT fat_cluster_clear(FatVolume* fs, uint32_t clust);
inline uint32_t fat_clust2sect(const FatVolume* fs, uint32_t clust) {
    return fs->data_base + (clust - 2) * fs->csize;
}
inline uint32_t fat_cluster_bytes(const FatVolume* fs) {
    return fs->csize * FAT_SECTOR_SIZE;
}

// FAT entries and cluster chains (fat_table.cpp).
FRESULT fat_entry_get(FatVolume* fs, uint32_t clust, uint32_t* value);
FRESULT fat_entry_put(FatVolume* fs, uint32_t clust, uint32_t value);
// Next cluster of obj's chain after clust; 0 at the end of the chain.
FRESULT fat_chain_next(const FatObject* obj, uint32_t clust, uint32_t* next);
// Adds a cluster after clust (0: starts a new chain); FR_DENIED when the volume is full.
FRESULT fat_chain_stretch(FatObject* obj, uint32_t clust, uint32_t* added);
// Frees the chain from clust on; prev (if not 0) becomes the end of the chain.
FRESULT fat_chain_remove(FatObject* obj, uint32_t clust, uint32_t prev);
FRESULT fat_count_free(FatVolume* fs, uint32_t* count);
uint32_t fat_end_of_chain(const FatVolume* fs);

// exFAT allocation bitmap (fat_bitmap.cpp).
FRESULT fat_bitmap_find(FatVolume* fs, uint32_t start, uint32_t* found);
FRESULT fat_bitmap_mark(FatVolume* fs, uint32_t clust, uint32_t count, bool used);
FRESULT fat_bitmap_count_free(FatVolume* fs, uint32_t* count);

// Names (fat_name.cpp).
uint16_t fat_upcase(uint16_t c);
// Takes the next path segment into fs->name; *path moves past it and its separators. *last
// tells whether it was the final segment.
FRESULT fat_name_parse(FatVolume* fs, const char** path, bool* last);
bool fat_name_equal(const uint16_t* a, const uint16_t* b);
uint32_t fat_name_length(const uint16_t* s);
void fat_name_to_latin1(const uint16_t* s, char* out, uint32_t out_len);
uint8_t fat_sfn_checksum(const uint8_t* sfn);
// Short name of an entry as text ("NAME.EXT", lower-case flags applied when lower).
void fat_sfn_to_name(const uint8_t* entry, uint16_t* out, bool lower);
// Builds the basis short name of fs->name into fs->sfn[0..10] and its needs into fs->sfn[11];
// answers true when the short name alone holds the name.
constexpr uint8_t SFN_NEED_LFN = 0x01;
constexpr uint8_t SFN_NEED_TAIL = 0x02;
bool fat_sfn_basis(FatVolume* fs);
void fat_sfn_add_tail(uint8_t* sfn, uint32_t n);
uint16_t fat_exfat_name_hash(const uint16_t* name);
uint16_t fat_exfat_set_checksum(const uint8_t* set, uint32_t entries);
uint32_t fat_exfat_boot_checksum_step(uint32_t sum, uint8_t byte);

// Directory cursors (fat_dir.cpp, fat_dir_exfat.cpp).
void fat_dir_root(FatVolume* fs, FatObject* obj);
FRESULT fat_dir_seek(FatDir* dp, uint32_t ofs);
FRESULT fat_dir_next(FatDir* dp, bool stretch);
FRESULT fat_dir_entry(FatDir* dp, uint8_t** entry);
FRESULT fat_dir_read(FatDir* dp, bool label);                    // next object at or after the cursor
FRESULT fat_dir_find(FatDir* dp);                                // the object named fs->name
FRESULT fat_dir_register(FatDir* dp);                            // creates entries for fs->name
FRESULT fat_dir_remove(FatDir* dp);                              // deletes the object last found
FRESULT fat_dir_alloc(FatDir* dp, uint32_t count);               // count free entries; cursor on the first
FRESULT fat_dir_load_object(FatDir* dp, FatObject* obj);         // the object last found
FRESULT fat_dir_parent_cursor(const FatObject* obj, FatDir* dp); // cursor on obj's entry
FRESULT fat_dir_empty(FatObject* dir, bool* empty);

struct FatEntryFields {
    uint8_t attr;
    uint8_t contiguous;
    uint32_t sclust;
    uint64_t size;
    uint64_t valid;
};
// Writes the fields and the modification time into the entry last found (FAT: in the window;
// exFAT: into fs->set, then the set to disk).
FRESULT fat_dir_store_fields(FatDir* dp, const FatEntryFields* f);
FRESULT fat_dir_fill_info(FatDir* dp, FatFileInfo* fno);

// Finds room for a set of count entries, laid out so that a power cut leaves it whole or absent;
// cursor on the first.
FRESULT fat_exfat_alloc(FatDir* dp, uint32_t count);
FRESULT fat_exfat_read_set(FatDir* dp);  // loads the set at the cursor into fs->set
FRESULT fat_exfat_write_set(FatDir* dp); // writes fs->set back at dp->set_ofs
void fat_exfat_build_set(FatVolume* fs, uint32_t now);
FRESULT fat_exfat_update_dir(FatObject* dir);         // writes a grown directory's size to its entry
uint32_t fat_exfat_set_entries(const uint16_t* name); // the entries of a set for name
// Copies the attributes, times, flags, size and cluster of a saved file and stream entry pair
// into fs->set.
void fat_exfat_take_fields(FatVolume* fs, const uint8_t* saved);
// Renames the set old_dir last found to fs->name in one write of its sector, when the new set
// fits into that sector in free slots and the old set's own; *done tells whether it did.
FRESULT fat_exfat_rename_in_sector(FatDir* old_dir, const uint8_t* saved, bool* done);

// Paths (fat_path.cpp): follows path from the root; dp->obj is the directory holding the last
// segment. FR_OK: found (or dp->at_root); FR_NO_FILE: only the last segment is missing.
// Entering the directory that starts at avoid (when not 0) answers FR_INVALID_NAME.
FRESULT fat_path_follow(FatDir* dp, FatVolume* fs, const char* path, uint32_t avoid = 0);
FRESULT fat_dir_enter(FatDir* dp); // makes the object last found the directory of dp

// Time stamps.
inline uint32_t fat_now() {
    return fat_disk_now();
}

// Formatting (fat_mkfs.cpp, fat_mkfs_exfat.cpp).
struct FatMkfsTarget {
    uint32_t base;  // first sector of the partition
    uint32_t size;  // its sectors
    uint32_t block; // erase block in sectors (a power of two)
    uint8_t* work;
    uint32_t work_sectors;
};
FRESULT fat_mkfs_zero(const FatMkfsTarget* t, uint32_t sect, uint32_t count);
// au: sectors per cluster, 0 chooses by size. *fs_type tells what was written.
FRESULT fat_mkfs_fat(const FatMkfsTarget* t, uint8_t fmt, uint32_t au, uint8_t n_fat, uint8_t* fs_type);
FRESULT fat_mkfs_exfat(const FatMkfsTarget* t, uint32_t au);
// The compressed up-case table matching fat_upcase; answers its length in entries.
uint32_t fat_upcase_table(uint16_t* out, uint32_t max);
