// A card image file as the FAT layer's drive 0: sectors move with pread/pwrite on the file.
#pragma once

#include "platform/fat/fat_disk.h"

#include <cstdint>
#include <filesystem>

namespace vcard {

class ImageDrive {
  public:
    // Opens an existing image read-write and registers it as the disk. The layer has one disk,
    // so only one drive may be open at a time.
    explicit ImageDrive(const std::filesystem::path& image);
    ~ImageDrive();
    ImageDrive(const ImageDrive&) = delete;
    ImageDrive& operator=(const ImageDrive&) = delete;

    uint32_t sectors() const { return sectors_; }

    // Makes (or truncates to) a sparse file of the given size.
    static void create_sparse(const std::filesystem::path& image, uint64_t bytes);

  private:
    static const FatDiskOps OPS;
    static uint8_t initialize(void* ctx, uint8_t drive);
    static uint8_t status(void* ctx, uint8_t drive);
    static DRESULT read(void* ctx, uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT write(void* ctx, uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT ioctl(void* ctx, uint8_t drive, uint8_t command, void* buffer);
    static uint32_t now(void* ctx);

    int fd_ = -1;
    uint32_t sectors_ = 0;
};

} // namespace vcard
