#pragma once
// A card's blocks for tests, and a layout written on them with the FAT layer before the service starts.

#include <cstdint>
#include <vector>

#include "platform/devices/sd_card/card_image.h"

namespace storage_test {

// Blocks never written read as zeros.
using SparseCard = vdev::SparseBlockStore;

// Writes an MBR with the partitions (sectors) and formats each with its FM_* mask (0 leaves it unformatted).
// On the calling kernel task, before the service links the card's driver.
void prepare_card(SparseCard& card, const std::vector<uint32_t>& partitions,
                  const std::vector<uint8_t>& formats);

} // namespace storage_test
