// A sparse image file as drive 0 of the FAT layer, with switches to make transfers fail.
#pragma once

#include "platform/fat/fat_disk.h"

#include <cstdint>
#include <filesystem>

class ImageDisk {
  public:
    // Creates (or truncates) a sparse image of the given size and registers it as the disk.
    ImageDisk(std::filesystem::path path, uint64_t bytes);
    // Opens an image that another tool made, as it is.
    explicit ImageDisk(std::filesystem::path path);
    ~ImageDisk();
    ImageDisk(const ImageDisk&) = delete;
    ImageDisk& operator=(const ImageDisk&) = delete;

    const std::filesystem::path& path() const { return path_; }
    uint32_t sectors() const { return sectors_; }

    void fail_reads(bool on) { fail_reads_ = on; }
    void fail_writes(bool on) { fail_writes_ = on; }
    void not_ready(bool on) { not_ready_ = on; }
    uint32_t block_size = 1; // what GET_BLOCK_SIZE answers

  private:
    static const FatDiskOps OPS;
    static uint8_t initialize(void* ctx, uint8_t drive);
    static uint8_t status(void* ctx, uint8_t drive);
    static DRESULT read(void* ctx, uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT write(void* ctx, uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT ioctl(void* ctx, uint8_t drive, uint8_t command, void* buffer);

    std::filesystem::path path_;
    int fd_ = -1;
    uint32_t sectors_ = 0;
    bool fail_reads_ = false;
    bool fail_writes_ = false;
    bool not_ready_ = false;
};
