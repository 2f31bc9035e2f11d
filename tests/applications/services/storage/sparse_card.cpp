#include "tests/applications/services/storage/sparse_card.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/fat/fat.h"
#include "tools/fat_drive/fat_drive.h"

namespace storage_test {
namespace {

// The card's blocks as the FAT layer's drive while the layout is written.
class CardDrive : public vfat::FatDrive {
  public:
    explicit CardDrive(SparseCard& card)
        : vfat::FatDrive(static_cast<uint32_t>(card.block_count()), Stamps::Fixed), card_(card) {}

  private:
    bool read(uint32_t sector, uint32_t count, uint8_t* out) override {
        for (uint32_t i = 0; i < count; i++)
            card_.read(sector + i, std::span<uint8_t>(out + 512 * i, 512));
        return true;
    }
    bool write(uint32_t sector, uint32_t count, const uint8_t* in) override {
        for (uint32_t i = 0; i < count; i++)
            card_.write(sector + i, std::span<const uint8_t>(in + 512 * i, 512));
        return true;
    }

    SparseCard& card_;
};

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
    CardDrive drive(card);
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
}

} // namespace storage_test
