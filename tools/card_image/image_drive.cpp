/*
 * Opens an image file as the FAT layer's disk, or makes an empty one. Opening checks the file
 * first and then hands the descriptor to ImageFileDrive, which closes it; a check that fails
 * before that closes it here. Creating only sizes the file and registers no disk.
 */
#include "tools/card_image/image_drive.h"

#include "tools/card_image/card_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcard {

namespace {

constexpr uint64_t MAX_SECTORS = 0xFFFFFFFF; // an MBR addresses 32-bit sector numbers

std::string system_reason() {
    return errno == ENOENT ? "no such file" : std::strerror(errno);
}

vfat::ImageFileDrive::OpenImage open_image(const std::filesystem::path& image) {
    if (vfat::FatDrive::any_open()) {
        throw CardError(image.string() + ": another card image is open");
    }
    int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        throw CardError(image.string() + ": " + system_reason());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CardError(image.string() + ": not a regular file");
    }
    // A trailing part of a sector is left out: 1000 bytes give 1 sector. The limit is tested
    // before narrowing, since 2^32 sectors would become 0 in 32 bits.
    uint64_t sectors = static_cast<uint64_t>(st.st_size) / vfat::ImageFileDrive::kSector;
    if (sectors > MAX_SECTORS) {
        ::close(fd);
        throw CardError(image.string() + ": image too large (more than 2 TiB)");
    }
    return {fd, static_cast<uint32_t>(sectors)};
}

} // namespace

// open_image runs before the base constructor sets the open flag, so any_open() there tells of an
// earlier drive, not of this one.
ImageDrive::ImageDrive(const std::filesystem::path& image)
    : vfat::ImageFileDrive(open_image(image), Stamps::HostLocalTime) {}

void ImageDrive::create_sparse(const std::filesystem::path& image, uint64_t bytes) {
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw CardError(image.string() + ": " + system_reason());
    }
    bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    // The reason is taken before close, which may change errno.
    std::string reason = sized ? "" : std::strerror(errno);
    ::close(fd);
    if (!sized) {
        throw CardError(image.string() + ": " + reason);
    }
}

} // namespace vcard
