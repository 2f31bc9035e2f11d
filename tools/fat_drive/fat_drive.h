#pragma once
// A host disk as the FAT layer's drive 0 for the object's lifetime: 512-byte sectors, transfers past the end
// refused before they reach the disk. The layer has one disk, so one drive exists at a time.

#include <cstdint>

#include "platform/fat/fat_disk.h"

namespace vfat {

class FatDrive {
  public:
    // The file times the layer writes: its own fixed stamp, or the host's local time as a PC would give.
    enum class Stamps { Fixed, HostLocalTime };

    virtual ~FatDrive();
    FatDrive(const FatDrive&) = delete;
    FatDrive& operator=(const FatDrive&) = delete;

    uint32_t sectors() const { return sectors_; }
    static bool any_open() { return open_; }

  protected:
    FatDrive(uint32_t sectors, Stamps stamps);
    // count whole sectors from sector on, all inside the drive.
    virtual bool read(uint32_t sector, uint32_t count, uint8_t* out) = 0;
    virtual bool write(uint32_t sector, uint32_t count, const uint8_t* in) = 0;
    virtual bool ready() const { return true; }
    // The erase block in sectors, which mkfs aligns to.
    virtual uint32_t block_size() const { return 1; }

  private:
    static const FatDiskOps OPS_FIXED_STAMPS;
    static const FatDiskOps OPS_LOCAL_TIME;
    static uint8_t status(void* ctx, uint8_t drive);
    static DRESULT read_op(void* ctx, uint8_t drive, uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT write_op(void* ctx, uint8_t drive, const uint8_t* buffer, uint32_t sector, uint32_t count);
    static DRESULT ioctl(void* ctx, uint8_t drive, uint8_t command, void* buffer);
    static uint32_t local_time(void* ctx);
    bool fits(uint32_t sector, uint32_t count) const;

    static inline bool open_ = false;
    uint32_t sectors_;
};

// An image file's sectors, moved with pread and pwrite.
class ImageFileDrive : public FatDrive {
  public:
    static constexpr uint64_t kSector = 512;
    struct OpenImage {
        int fd; // read-write; the drive closes it
        uint32_t sectors;
    };
    ImageFileDrive(OpenImage image, Stamps stamps);
    ~ImageFileDrive() override;

  protected:
    bool read(uint32_t sector, uint32_t count, uint8_t* out) override;
    bool write(uint32_t sector, uint32_t count, const uint8_t* in) override;

  private:
    int fd_;
};

} // namespace vfat
