#pragma once
// A card model's blocks as the FAT layer's drive, so that a test or benchmark lays out a card (partitions,
// volumes, files) before the device sees it.

#include "platform/devices/sd_card/card_image.h"
#include "tools/fat_drive/fat_drive.h"

namespace vfat {

class BlockStoreDrive : public FatDrive {
  public:
    explicit BlockStoreDrive(vdev::BlockStore& store);

  private:
    bool read(uint32_t sector, uint32_t count, uint8_t* out) override;
    bool write(uint32_t sector, uint32_t count, const uint8_t* in) override;

    vdev::BlockStore& store_;
};

} // namespace vfat
