/*
 * Lays out a test card by opening a drive over its blocks, writing the partition table and then
 * formatting up to two volumes.
 */
#include "tests/applications/services/storage/sparse_card.h"

#include <gtest/gtest.h>

#include "platform/fat/fat.h"
#include "tools/fat_drive/block_store_drive.h"

namespace storage_test {

void prepare_card(SparseCard& card, const std::vector<uint32_t>& partitions,
                  const std::vector<uint8_t>& formats) {
    vfat::BlockStoreDrive drive(card);
    FatPartitionTable table{};
    for (size_t i = 0; i < partitions.size(); i++) {
        table.sectors[i] = partitions[i];
    }
    uint8_t work[512];
    // A failed ASSERT returns from this function only, so the caller carries on with a partly
    // prepared card.
    ASSERT_EQ(f_fdisk(0, &table, work, sizeof(work)), FR_OK);
    const char* volumes[] = {"0:", "1:"};
    for (size_t i = 0; i < formats.size() && i < 2; i++) {
        if (formats[i] != 0) {
            FatMkfsParams params{formats[i], 0, 0};
            ASSERT_EQ(f_mkfs(volumes[i], &params, work, sizeof(work)), FR_OK);
        }
    }
}

} // namespace storage_test
