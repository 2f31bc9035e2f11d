/*
 * Lets the FAT layer work on a BlockStore, taking one sector as one block and passing a run of
 * sectors on block by block.
 */
#include "tools/fat_drive/block_store_drive.h"

namespace vfat {

namespace {
constexpr uint32_t kSector = vdev::BlockStore::kBlockSize;
} // namespace

BlockStoreDrive::BlockStoreDrive(vdev::BlockStore& store)
    : FatDrive(static_cast<uint32_t>(store.block_count()), Stamps::Fixed), store_(store) {}

bool BlockStoreDrive::read(uint32_t sector, uint32_t count, uint8_t* out) {
    for (uint32_t i = 0; i < count; i++)
        store_.read(sector + i, std::span<uint8_t>(out + kSector * i, kSector));
    // FatDrive has already refused ranges past the end, so a finished loop counts as success.
    return true;
}

bool BlockStoreDrive::write(uint32_t sector, uint32_t count, const uint8_t* in) {
    for (uint32_t i = 0; i < count; i++)
        store_.write(sector + i, std::span<const uint8_t>(in + kSector * i, kSector));
    return true;
}

} // namespace vfat
