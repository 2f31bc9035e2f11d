// A card image file as the FAT layer's drive 0. Files written through it carry the host's local time, as a
// PC's card reader would give them.
#pragma once

#include "tools/fat_drive/fat_drive.h"

#include <cstdint>
#include <filesystem>

namespace vcard {

class ImageDrive : public vfat::ImageFileDrive {
  public:
    // Opens an existing image read-write and registers it as the disk. The layer has one disk,
    // so only one drive may be open at a time.
    explicit ImageDrive(const std::filesystem::path& image);

    // Makes (or truncates to) a sparse file of the given size.
    static void create_sparse(const std::filesystem::path& image, uint64_t bytes);
};

} // namespace vcard
