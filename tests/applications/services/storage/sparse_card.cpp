#include "tests/applications/services/storage/sparse_card.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/fat/fat.h"

namespace storage_test {
namespace {

uint8_t prep_status(void*, uint8_t) {
    return 0;
}

DRESULT prep_read(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* card = static_cast<SparseCard*>(ctx);
    for (uint32_t i = 0; i < count; i++) {
        card->read(sector + i, std::span<uint8_t>(buffer + 512 * i, 512));
    }
    return RES_OK;
}

DRESULT prep_write(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* card = static_cast<SparseCard*>(ctx);
    for (uint32_t i = 0; i < count; i++) {
        card->write(sector + i, std::span<const uint8_t>(buffer + 512 * i, 512));
    }
    return RES_OK;
}

DRESULT prep_ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    switch (command) {
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buffer) = static_cast<uint32_t>(static_cast<SparseCard*>(ctx)->block_count());
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buffer) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buffer) = 1;
        return RES_OK;
    default:
        return RES_OK;
    }
}

const FatDiskOps kPrepOps = {prep_status, prep_status, prep_read, prep_write, prep_ioctl, nullptr};

} // namespace

void SparseCard::read(uint64_t block, std::span<uint8_t> out) {
    auto found = data_.find(block);
    if (found == data_.end()) {
        std::fill(out.begin(), out.end(), 0);
    } else {
        std::copy(found->second.begin(), found->second.end(), out.begin());
    }
}

void SparseCard::write(uint64_t block, std::span<const uint8_t> in) {
    data_[block].assign(in.begin(), in.end());
}

void prepare_card(SparseCard& card, const std::vector<uint32_t>& partitions,
                  const std::vector<uint8_t>& formats) {
    fat_disk_register(&kPrepOps, &card);
    FatPartitionTable table{};
    for (size_t i = 0; i < partitions.size(); i++) {
        table.sectors[i] = partitions[i];
    }
    uint8_t work[512];
    ASSERT_EQ(f_fdisk(0, &table, work, sizeof(work)), FR_OK);
    const char* volumes[] = {"0:", "1:"};
    for (size_t i = 0; i < formats.size() && i < 2; i++) {
        if (formats[i] != 0) {
            FatMkfsParams params{formats[i], 0, 0};
            ASSERT_EQ(f_mkfs(volumes[i], &params, work, sizeof(work)), FR_OK);
        }
    }
    fat_disk_register(nullptr, nullptr);
}

} // namespace storage_test
