// FAT12/FAT16/FAT32 and exFAT volumes on the MBR partitions of drive 0.
//
// Volume "0:" is partition 1, volume "1:" partition 2. Paths are "N:/dir/name" (the drive prefix
// and the leading slash are optional; without a prefix the volume is 0). Names are Latin-1 bytes,
// matched without regard to letter case; long names are stored as UTF-16 (up to 255 characters).
// Every object (volume, file, directory) is owned by the caller; the layer keeps only the table
// of registered volumes and the disk driver. Not reentrant: one thread uses it.
#pragma once

#include "platform/fat/fat_disk.h"

#include <cstdint>

enum FRESULT : uint8_t {
    FR_OK = 0,
    FR_DISK_ERR = 1,         // a sector transfer failed
    FR_INT_ERR = 2,          // broken structure on the volume (bad chain, bad entry)
    FR_NOT_READY = 3,        // the drive did not initialise
    FR_NO_FILE = 4,          // no such file
    FR_NO_PATH = 5,          // no such directory on the way
    FR_INVALID_NAME = 6,     // the path or name is not valid
    FR_DENIED = 7,           // refused: read-only, not empty, volume or directory full
    FR_EXIST = 8,            // the name exists already
    FR_INVALID_OBJECT = 9,   // the file or directory object is not open (or its volume went away)
    FR_WRITE_PROTECTED = 10, // the drive is write protected
    FR_INVALID_DRIVE = 11,   // the drive prefix names no volume
    FR_NOT_ENABLED = 12,     // no volume object registered for the drive
    FR_NO_FILESYSTEM = 13,   // no valid FAT or exFAT volume found
    FR_MKFS_ABORTED = 14,    // the requested format does not fit the partition
    FR_TIMEOUT = 15,
    FR_LOCKED = 16,          // the object is open and the operation conflicts with that
    FR_NOT_ENOUGH_CORE = 17, // a work area too small was given
    FR_TOO_MANY_OPEN_FILES = 18,
    FR_INVALID_PARAMETER = 19, // a parameter is out of range
};

// File system types (FatVolume.fs_type; 0 = not mounted).
constexpr uint8_t FS_FAT12 = 1;
constexpr uint8_t FS_FAT16 = 2;
constexpr uint8_t FS_FAT32 = 3;
constexpr uint8_t FS_EXFAT = 4;

// Open mode flags.
constexpr uint8_t FA_READ = 0x01;
constexpr uint8_t FA_WRITE = 0x02;
constexpr uint8_t FA_OPEN_EXISTING = 0x00;
constexpr uint8_t FA_CREATE_NEW = 0x04;    // create; FR_EXIST when the name exists
constexpr uint8_t FA_CREATE_ALWAYS = 0x08; // create, or truncate an existing file
constexpr uint8_t FA_OPEN_ALWAYS = 0x10;   // open, or create when missing
constexpr uint8_t FA_OPEN_APPEND = 0x30;   // open always, positioned at the end

// Attribute bits.
constexpr uint8_t AM_RDO = 0x01;
constexpr uint8_t AM_HID = 0x02;
constexpr uint8_t AM_SYS = 0x04;
constexpr uint8_t AM_DIR = 0x10;
constexpr uint8_t AM_ARC = 0x20;

constexpr uint32_t FAT_VOLUMES = 2;
constexpr uint32_t FAT_SECTOR_SIZE = 512;
constexpr uint32_t FAT_NAME_MAX = 255;
constexpr uint32_t FAT_LABEL_MAX = 11; // characters of a volume label
constexpr uint32_t FAT_OPEN_MAX = 16;  // open files and directories per volume

struct FatVolume;

// What a file or directory is: where its data lies and where its directory entry lives.
struct FatObject {
    FatVolume* fs;
    uint16_t mount_id; // the volume's mount this object belongs to
    uint8_t attr;
    uint8_t contiguous; // exFAT: data is one run of clusters with no FAT chain
    uint32_t sclust;    // first cluster (0: none; FAT12/16 root: fixed area)
    uint64_t size;      // file size; exFAT directory size (0 for the root: follow the chain)
    uint64_t valid;     // exFAT: bytes written; reads beyond read zeros
    // The directory holding this object's entry.
    uint32_t parent_sclust;
    uint64_t parent_size;
    uint8_t parent_contiguous;
    uint32_t entry_ofs; // byte offset of the entry (FAT: short entry; exFAT: file entry)
};

struct FatOpenSlot {
    uint32_t parent_sclust;
    uint32_t entry_ofs;
    uint16_t readers;
    uint8_t writer;
    uint8_t used;
};

struct FatVolume {
    uint8_t fs_type;
    uint8_t vol;
    uint8_t n_fats;
    uint8_t win_dirty;
    uint8_t fsinfo_dirty;
    uint16_t mount_id;
    uint16_t csize;       // sectors per cluster
    uint16_t n_rootdir;   // FAT12/16: root directory entries
    uint32_t n_fatent;    // clusters + 2
    uint32_t fat_size;    // sectors per FAT
    uint32_t vol_base;    // first sector of the volume
    uint32_t vol_size;    // sectors of the volume
    uint32_t fat_base;    // first sector of the FAT
    uint32_t dir_base;    // FAT12/16: root directory sector; FAT32/exFAT: root cluster
    uint32_t data_base;   // sector of cluster 2
    uint32_t bitmap_sect; // exFAT: first sector of the allocation bitmap
    uint32_t fsinfo_sect; // FAT32: FSInfo sector (0: none)
    uint32_t last_clust;  // allocation hint
    uint32_t free_clust;  // free clusters, 0xFFFFFFFF when unknown
    uint32_t win_sect;    // sector held in win, 0xFFFFFFFF when none
    FatOpenSlot open[FAT_OPEN_MAX];
    uint16_t name[FAT_NAME_MAX + 1];       // name being looked up or created (UTF-16)
    uint16_t entry_name[FAT_NAME_MAX + 1]; // name of the entry last read
    uint8_t sfn[12];                       // short name being created; sfn[11] = its flags
    uint8_t set[19 * 32];                  // exFAT: entry set last read
    alignas(4) uint8_t win[FAT_SECTOR_SIZE];
};

struct FatFile {
    FatObject obj;
    uint8_t flags; // FA_READ / FA_WRITE and internal state bits
    FRESULT err;   // sticky error: a failed transfer leaves the file unusable
    uint16_t slot;
    uint64_t pos;
    uint32_t clust; // cluster holding pos (at a cluster boundary, the one before)
};

struct FatDir {
    FatObject obj;    // the directory being read
    uint32_t ofs;     // byte offset of the current entry
    uint32_t clust;   // cluster holding ofs (0: FAT12/16 fixed root)
    uint32_t sect;    // sector holding ofs, 0 at the end
    uint32_t set_ofs; // first entry of the object last found or read
    uint16_t slot;
    uint8_t at_root; // the path named the root directory itself
};

struct FatFileInfo {
    uint64_t fsize;
    uint16_t fdate; // DOS date of the last modification
    uint16_t ftime; // DOS time of the last modification
    uint8_t fattrib;
    char altname[13];             // FAT: short name; exFAT: empty
    char fname[FAT_NAME_MAX + 1]; // Latin-1; characters outside it read as '?'
};

// Formats for f_mkfs (ORed: the layer picks among the allowed ones by size).
constexpr uint8_t FM_FAT = 0x01; // FAT12 or FAT16, by cluster count
constexpr uint8_t FM_FAT32 = 0x02;
constexpr uint8_t FM_EXFAT = 0x04;
constexpr uint8_t FM_ANY = 0x07;

struct FatMkfsParams {
    uint8_t fmt;      // FM_* mask; 0 means FM_ANY
    uint8_t n_fat;    // FATs of a FAT volume: 1 or 2 (0: 2)
    uint32_t au_size; // cluster size in bytes, power of two (0: chosen by size)
};

struct FatSpace {
    uint32_t n_fatent; // clusters + 2
    uint32_t csize;    // sectors per cluster
    uint32_t free_clusters;
    uint8_t fs_type;
};

// Partition table for f_fdisk: sizes in sectors of up to four primary partitions, in order; a
// zero ends the table; a size beyond what is left takes the rest of the drive.
struct FatPartitionTable {
    uint32_t sectors[4];
};

// Registers fs for the volume named by path ("0:" or "1:"); null fs unregisters it. opt = 1
// mounts at once and answers the result; opt = 0 defers mounting to the first access.
FRESULT f_mount(FatVolume* fs, const char* path, uint8_t opt);

FRESULT f_open(FatFile* fp, const char* path, uint8_t mode);
FRESULT f_close(FatFile* fp);
FRESULT f_read(FatFile* fp, void* buffer, uint32_t btr, uint32_t* br);
FRESULT f_write(FatFile* fp, const void* buffer, uint32_t btw, uint32_t* bw);
// Moves the position; beyond the end, a writable file grows (the gap reads as zeros) and a
// read-only file stops at its end.
FRESULT f_lseek(FatFile* fp, uint64_t ofs);
FRESULT f_truncate(FatFile* fp); // cut the file at the current position
FRESULT f_sync(FatFile* fp);
inline uint64_t f_tell(const FatFile* fp) {
    return fp->pos;
}
inline uint64_t f_size(const FatFile* fp) {
    return fp->obj.size;
}
inline bool f_eof(const FatFile* fp) {
    return fp->pos == fp->obj.size;
}

FRESULT f_opendir(FatDir* dp, const char* path);
FRESULT f_closedir(FatDir* dp);
// Next entry ("." and ".." are skipped); at the end fno->fname is empty. A null fno rewinds.
FRESULT f_readdir(FatDir* dp, FatFileInfo* fno);
inline FRESULT f_rewinddir(FatDir* dp) {
    return f_readdir(dp, nullptr);
}

FRESULT f_stat(const char* path, FatFileInfo* fno);
FRESULT f_unlink(const char* path);
FRESULT f_mkdir(const char* path);
FRESULT f_rename(const char* path_old, const char* path_new); // the new path names no volume
FRESULT f_getfree(const char* path, FatSpace* space);

// label: at least FAT_LABEL_MAX + 1 bytes; vsn may be null.
FRESULT f_getlabel(const char* path, char* label, uint32_t* vsn);
// "N:text" sets the label of volume N (FAT: stored upper-case); an empty text removes it.
FRESULT f_setlabel(const char* label);

// Formats the partition of volume path. params may be null (any type, cluster size by size).
// work: a buffer of at least FAT_SECTOR_SIZE bytes (a larger one makes fewer transfers).
FRESULT f_mkfs(const char* path, const FatMkfsParams* params, void* work, uint32_t work_len);
// Writes a new MBR on the drive. Partitions start on 1 MiB boundaries.
FRESULT f_fdisk(uint8_t drive, const FatPartitionTable* table, void* work, uint32_t work_len);
