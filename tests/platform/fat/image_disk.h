// A sparse image file as drive 0 of the FAT layer, with switches to make transfers fail and a power cut.
#pragma once

#include "tools/fat_drive/fat_drive.h"

#include <cstdint>
#include <filesystem>
#include <optional>

class ImageDisk : public vfat::ImageFileDrive {
  public:
    // Creates (or truncates) a sparse image of the given size and registers it as the disk.
    ImageDisk(std::filesystem::path path, uint64_t bytes);
    // Opens an image that another tool made, as it is.
    explicit ImageDisk(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }

    void fail_reads(bool on) { fail_reads_ = on; }
    void fail_writes(bool on) { fail_writes_ = on; }
    void not_ready(bool on) { not_ready_ = on; }
    // After that many more sectors are written, no write reaches the image any more (none: no cut).
    void cut_power_after(std::optional<uint64_t> sectors) { writes_left_ = sectors; }
    uint64_t sectors_written() const { return sectors_written_; }
    uint32_t block_size_sectors = 1; // what GET_BLOCK_SIZE answers

  private:
    bool read(uint32_t sector, uint32_t count, uint8_t* out) override;
    bool write(uint32_t sector, uint32_t count, const uint8_t* in) override;
    bool ready() const override { return !not_ready_; }
    uint32_t block_size() const override { return block_size_sectors; }

    std::filesystem::path path_;
    bool fail_reads_ = false;
    bool fail_writes_ = false;
    bool not_ready_ = false;
    std::optional<uint64_t> writes_left_;
    uint64_t sectors_written_ = 0;
};
