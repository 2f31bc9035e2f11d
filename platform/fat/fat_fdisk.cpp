// The master boot record: writing a partition table of up to four primary partitions.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// Builds a partition table in the caller's work buffer and writes it to sector 0. Partitions are
// laid out one after another on aligned starts until a size of 0 or the fourth slot, and nothing
// reaches the disk if one of them finds no room.
constexpr uint32_t ALIGN = 2048;           // partitions start on 1 MiB boundaries
constexpr uint8_t TYPE_PLACEHOLDER = 0x07; // f_mkfs sets the type of what it writes

// Sector 2048 gives cylinder 0, head 32, sector 33. Bits 8 and 9 of the cylinder share a byte with
// the sector, and addresses past cylinder 1023 are stored as the highest values.
void put_chs(uint8_t* p, uint32_t lba) {
    uint32_t c = lba / (255 * 63);
    uint32_t h = (lba / 63) % 255;
    uint32_t s = lba % 63 + 1;
    if (c > 1023) {
        c = 1023;
        h = 254;
        s = 63;
    }
    p[0] = static_cast<uint8_t>(h);
    p[1] = static_cast<uint8_t>((s & 0x3F) | ((c >> 2) & 0xC0));
    p[2] = static_cast<uint8_t>(c);
}

} // namespace

FRESULT f_fdisk(uint8_t drive, const FatPartitionTable* table, void* work, uint32_t work_len) {
    if (work == nullptr || work_len < FAT_SECTOR_SIZE) {
        return FR_NOT_ENOUGH_CORE;
    }
    if (table == nullptr || table->sectors[0] == 0) {
        return FR_INVALID_PARAMETER;
    }
    uint8_t st = fat_disk_initialize(drive);
    if (st & STA_NOINIT) {
        return FR_NOT_READY;
    }
    if (st & STA_PROTECT) {
        return FR_WRITE_PROTECTED;
    }
    uint32_t total;
    if (fat_disk_ioctl(drive, GET_SECTOR_COUNT, &total) != RES_OK) {
        return FR_DISK_ERR;
    }
    uint8_t* mbr = static_cast<uint8_t*>(work);
    memset(mbr, 0, FAT_SECTOR_SIZE);
    uint32_t start = ALIGN;
    for (uint32_t i = 0; i < 4 && table->sectors[i] != 0; i++) {
        if (start >= total) {
            return FR_MKFS_ABORTED; // no room left for this partition
        }
        // A partition larger than the space left is cut to fit.
        uint32_t size = table->sectors[i] > total - start ? total - start : table->sectors[i];
        uint8_t* pe = mbr + 446 + 16 * i;
        put_chs(pe + 1, start);
        pe[4] = TYPE_PLACEHOLDER;
        put_chs(pe + 5, start + size - 1);
        fat_st32(pe + 8, start);
        fat_st32(pe + 12, size);
        // Rounds up to the next boundary: 2048 + 3000 = 5048 becomes 6144. The sum is 64-bit so it
        // cannot wrap, and the capped value fails the room test of the next round.
        uint64_t next = (static_cast<uint64_t>(start) + size + ALIGN - 1) / ALIGN * ALIGN;
        start = next > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(next);
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    // Volumes mounted from the old table are gone.
    for (uint32_t v = 0; v < FAT_VOLUMES; v++) {
        if (FatVolume* fs = fat_volume_slot(v)) {
            fs->fs_type = 0;
        }
    }
    if (fat_disk_write(drive, mbr, 0, 1) != RES_OK) {
        return FR_DISK_ERR;
    }
    return fat_disk_ioctl(drive, CTRL_SYNC, nullptr) == RES_OK ? FR_OK : FR_DISK_ERR;
}
