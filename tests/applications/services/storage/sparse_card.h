#pragma once
// A card's blocks for tests, and a layout written on them with the FAT layer before the service starts.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/devices/sd_card/card_image.h"

namespace storage_test {

// Blocks never written read as zeros.
class SparseCard : public vdev::BlockStore {
  public:
    explicit SparseCard(uint64_t blocks) : blocks_(blocks) {}
    uint64_t block_count() const override { return blocks_; }
    void read(uint64_t block, std::span<uint8_t> out) override;
    void write(uint64_t block, std::span<const uint8_t> in) override;

  private:
    uint64_t blocks_;
    std::map<uint64_t, std::vector<uint8_t>> data_;
};

// Writes an MBR with the partitions (sectors) and formats each with its FM_* mask (0 leaves it unformatted).
// On the calling kernel task, before the service links the card's driver.
void prepare_card(SparseCard& card, const std::vector<uint32_t>& partitions,
                  const std::vector<uint8_t>& formats);

} // namespace storage_test
