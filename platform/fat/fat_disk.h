// Disk interface of the FAT layer: the sector device a volume lives on. The image (SD card glue)
// and host tools (file-backed images) each supply a constant operation table and register it.
#pragma once

#include <cstdint>

// Status bits answered by initialise and status.
constexpr uint8_t STA_NOINIT = 0x01;  // the drive is not initialised
constexpr uint8_t STA_NODISK = 0x02;  // no medium
constexpr uint8_t STA_PROTECT = 0x04; // write protected

enum DRESULT : uint8_t {
    RES_OK = 0,
    RES_ERROR = 1,
    RES_WRPRT = 2,
    RES_NOTRDY = 3,
    RES_PARERR = 4,
};

// ioctl commands.
constexpr uint8_t CTRL_SYNC = 0;        // finish pending writes
constexpr uint8_t GET_SECTOR_COUNT = 1; // uint32_t: number of sectors of the drive
constexpr uint8_t GET_SECTOR_SIZE = 2;  // uint16_t: bytes per sector (only 512 is supported)
constexpr uint8_t GET_BLOCK_SIZE = 3;   // uint32_t: erase block size in sectors (mkfs aligns to it)

struct FatDiskOps {
    uint8_t (*initialize)(void* ctx, uint8_t drive);
    uint8_t (*status)(void* ctx, uint8_t drive);
    DRESULT (*read)(void* ctx, uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
    DRESULT (*write)(void* ctx, uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
    DRESULT (*ioctl)(void* ctx, uint8_t drive, uint8_t command, void* buffer);
    // Current time as a packed DOS date/time (bits 31-25 year-1980, 24-21 month, 20-16 day,
    // 15-11 hour, 10-5 minute, 4-0 second/2). May be null: stamps are then 2024-01-01 00:00:00.
    uint32_t (*now)(void* ctx);
};

// Installs the disk driver every volume uses; null unregisters it. The table must outlive its use.
void fat_disk_register(const FatDiskOps* ops, void* ctx);

// Straight calls into the registered driver (RES_NOTRDY / STA_NOINIT when none is registered).
uint8_t fat_disk_initialize(uint8_t drive);
uint8_t fat_disk_status(uint8_t drive);
DRESULT fat_disk_read(uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
DRESULT fat_disk_write(uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
DRESULT fat_disk_ioctl(uint8_t drive, uint8_t command, void* buffer);
uint32_t fat_disk_now();
