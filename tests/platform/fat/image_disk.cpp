#include "tests/platform/fat/image_disk.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

const FatDiskOps ImageDisk::OPS = {&ImageDisk::initialize, &ImageDisk::status, &ImageDisk::read,
                                   &ImageDisk::write,      &ImageDisk::ioctl,  nullptr};

ImageDisk::ImageDisk(std::filesystem::path path, uint64_t bytes) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
        throw std::runtime_error("cannot create image " + path_.string());
    }
    sectors_ = static_cast<uint32_t>(bytes / 512);
    fat_disk_register(&OPS, this);
}

ImageDisk::ImageDisk(std::filesystem::path path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDWR);
    if (fd_ < 0) {
        throw std::runtime_error("cannot open image " + path_.string());
    }
    sectors_ = static_cast<uint32_t>(std::filesystem::file_size(path_) / 512);
    fat_disk_register(&OPS, this);
}

ImageDisk::~ImageDisk() {
    fat_disk_register(nullptr, nullptr);
    ::close(fd_);
}

uint8_t ImageDisk::initialize(void* ctx, uint8_t) {
    return static_cast<ImageDisk*>(ctx)->not_ready_ ? STA_NOINIT : 0;
}

uint8_t ImageDisk::status(void* ctx, uint8_t) {
    return static_cast<ImageDisk*>(ctx)->not_ready_ ? STA_NOINIT : 0;
}

DRESULT ImageDisk::read(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<ImageDisk*>(ctx);
    if (self->fail_reads_ || sector + static_cast<uint64_t>(count) > self->sectors_) {
        return RES_ERROR;
    }
    ssize_t n = ::pread(self->fd_, buffer, count * 512ull, static_cast<off_t>(sector) * 512);
    return n == static_cast<ssize_t>(count * 512ull) ? RES_OK : RES_ERROR;
}

DRESULT ImageDisk::write(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<ImageDisk*>(ctx);
    if (self->fail_writes_ || sector + static_cast<uint64_t>(count) > self->sectors_) {
        return RES_ERROR;
    }
    ssize_t n = ::pwrite(self->fd_, buffer, count * 512ull, static_cast<off_t>(sector) * 512);
    return n == static_cast<ssize_t>(count * 512ull) ? RES_OK : RES_ERROR;
}

DRESULT ImageDisk::ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    auto* self = static_cast<ImageDisk*>(ctx);
    switch (command) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buffer) = self->sectors_;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buffer) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buffer) = self->block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}
