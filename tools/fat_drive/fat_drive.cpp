/*
 * Connects a drive object to the FAT layer's table of callbacks. Construction registers a table
 * with the object as its context; the callbacks cast that context back, and transfers are checked
 * against the drive's size before they reach the derived class's read or write. Destruction
 * unregisters the object, so work on its volumes has to end first. ImageFileDrive does the
 * transfers on a file descriptor it owns.
 */
#include "tools/fat_drive/fat_drive.h"

#include <ctime>
#include <unistd.h>

namespace vfat {

// The two tables differ only in the last slot: without a clock function the layer uses its own
// fixed stamp.
const FatDiskOps FatDrive::OPS_FIXED_STAMPS = {&FatDrive::status,   &FatDrive::status, &FatDrive::read_op,
                                               &FatDrive::write_op, &FatDrive::ioctl,  nullptr};
const FatDiskOps FatDrive::OPS_LOCAL_TIME = {&FatDrive::status,   &FatDrive::status, &FatDrive::read_op,
                                             &FatDrive::write_op, &FatDrive::ioctl,  &FatDrive::local_time};

FatDrive::FatDrive(uint32_t sectors, Stamps stamps) : sectors_(sectors) {
    open_ = true;
    fat_disk_register(stamps == Stamps::Fixed ? &OPS_FIXED_STAMPS : &OPS_LOCAL_TIME, this);
}

FatDrive::~FatDrive() {
    fat_disk_register(nullptr, nullptr);
    open_ = false;
}

bool FatDrive::fits(uint32_t sector, uint32_t count) const {
    // Added in 64 bits: sector 0xFFFFFFFF with count 1 would wrap to 0 in 32 bits and pass.
    return static_cast<uint64_t>(sector) + count <= sectors_;
}

uint8_t FatDrive::status(void* ctx, uint8_t) {
    return static_cast<FatDrive*>(ctx)->ready() ? 0 : STA_NOINIT;
}

DRESULT FatDrive::read_op(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<FatDrive*>(ctx);
    if (!self->fits(sector, count))
        return RES_PARERR;
    return self->read(sector, count, buffer) ? RES_OK : RES_ERROR;
}

DRESULT FatDrive::write_op(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<FatDrive*>(ctx);
    if (!self->fits(sector, count))
        return RES_PARERR;
    return self->write(sector, count, buffer) ? RES_OK : RES_ERROR;
}

DRESULT FatDrive::ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    auto* self = static_cast<FatDrive*>(ctx);
    switch (command) {
    case CTRL_SYNC: // every write has already reached the disk
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buffer) = self->sectors_;
        return RES_OK;
    // This result is 16 bits wide, the other two are 32; each width must match the variable the
    // layer passes.
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buffer) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buffer) = self->block_size();
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

uint32_t FatDrive::local_time(void*) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // FAT dates count years from 1980 in the top 7 bits, so an earlier year becomes 1980. Seconds
    // are halved to fit 5 bits: 13:45:31 is stored as 13, 45 and 15.
    int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21 |
           static_cast<uint32_t>(tm.tm_mday) << 16 | static_cast<uint32_t>(tm.tm_hour) << 11 |
           static_cast<uint32_t>(tm.tm_min) << 5 | static_cast<uint32_t>(tm.tm_sec / 2);
}

ImageFileDrive::ImageFileDrive(OpenImage image, Stamps stamps)
    : FatDrive(image.sectors, stamps), fd_(image.fd) {}

ImageFileDrive::~ImageFileDrive() {
    ::close(fd_);
}

bool ImageFileDrive::read(uint32_t sector, uint32_t count, uint8_t* out) {
    size_t bytes = count * kSector;
    // A short transfer counts as a failure and becomes RES_ERROR. kSector is 64 bits wide, so
    // sector 8388608 gives offset 4294967296 without wrapping.
    return ::pread(fd_, out, bytes, static_cast<off_t>(sector * kSector)) == static_cast<ssize_t>(bytes);
}

bool ImageFileDrive::write(uint32_t sector, uint32_t count, const uint8_t* in) {
    size_t bytes = count * kSector;
    return ::pwrite(fd_, in, bytes, static_cast<off_t>(sector * kSector)) == static_cast<ssize_t>(bytes);
}

} // namespace vfat
