/*
 * Backs a FAT test drive with an ordinary file that a helper opens before the base drive is built.
 * The read and write overrides consult the failure switches first, then hand over to the base
 * drive. Writes go down in single sectors, so the power-cut budget and the written count move
 * together with the data.
 */
#include "tests/platform/fat/image_disk.h"

#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

vfat::ImageFileDrive::OpenImage create_image(const std::filesystem::path& path, uint64_t bytes) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        throw std::runtime_error("cannot create image " + path.string());
    }
    return {fd, static_cast<uint32_t>(bytes / vfat::ImageFileDrive::kSector)};
}

vfat::ImageFileDrive::OpenImage open_image(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) {
        throw std::runtime_error("cannot open image " + path.string());
    }
    return {fd, static_cast<uint32_t>(std::filesystem::file_size(path) / vfat::ImageFileDrive::kSector)};
}

} // namespace

// The base is initialised before path_, so the helper sees the path before it is moved from.
ImageDisk::ImageDisk(std::filesystem::path path, uint64_t bytes)
    : vfat::ImageFileDrive(create_image(path, bytes), Stamps::Fixed), path_(std::move(path)) {}

ImageDisk::ImageDisk(std::filesystem::path path)
    : vfat::ImageFileDrive(open_image(path), Stamps::Fixed), path_(std::move(path)) {}

bool ImageDisk::read(uint32_t sector, uint32_t count, uint8_t* out) {
    return !fail_reads_ && vfat::ImageFileDrive::read(sector, count, out);
}

// Sector by sector, so a cut can fall inside a multi-sector write.
bool ImageDisk::write(uint32_t sector, uint32_t count, const uint8_t* in) {
    if (fail_writes_)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        // With 2 left, a 3-sector write stores two and fails on the third. The decrement wraps an
        // unsigned zero, so the reset to 0 keeps the cut permanent.
        if (writes_left_ && (*writes_left_)-- == 0) {
            writes_left_ = 0;
            return false;
        }
        if (!vfat::ImageFileDrive::write(sector + i, 1, in + i * kSector))
            return false;
        ++sectors_written_;
    }
    return true;
}
