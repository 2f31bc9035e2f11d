#include "tools/card_image/image_drive.h"

#include "tools/card_image/card_error.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcard {

namespace {

constexpr uint64_t SECTOR = 512;
constexpr uint64_t MAX_SECTORS = 0xFFFFFFFF; // an MBR addresses 32-bit sector numbers
bool g_drive_open = false;

std::string system_reason() {
    return errno == ENOENT ? "no such file" : std::strerror(errno);
}

bool transfer_fits(uint32_t sector, uint32_t count, uint32_t sectors) {
    return static_cast<uint64_t>(sector) + count <= sectors;
}

} // namespace

const FatDiskOps ImageDrive::OPS = {&ImageDrive::initialize, &ImageDrive::status, &ImageDrive::read,
                                    &ImageDrive::write,      &ImageDrive::ioctl,  &ImageDrive::now};

ImageDrive::ImageDrive(const std::filesystem::path& image) {
    if (g_drive_open) {
        throw CardError(image.string() + ": another card image is open");
    }
    fd_ = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        throw CardError(image.string() + ": " + system_reason());
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw CardError(image.string() + ": not a regular file");
    }
    uint64_t sectors = static_cast<uint64_t>(st.st_size) / SECTOR;
    if (sectors > MAX_SECTORS) {
        ::close(fd_);
        throw CardError(image.string() + ": image too large (more than 2 TiB)");
    }
    sectors_ = static_cast<uint32_t>(sectors);
    g_drive_open = true;
    fat_disk_register(&OPS, this);
}

ImageDrive::~ImageDrive() {
    fat_disk_register(nullptr, nullptr);
    g_drive_open = false;
    ::close(fd_);
}

void ImageDrive::create_sparse(const std::filesystem::path& image, uint64_t bytes) {
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw CardError(image.string() + ": " + system_reason());
    }
    bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    std::string reason = sized ? "" : std::strerror(errno);
    ::close(fd);
    if (!sized) {
        throw CardError(image.string() + ": " + reason);
    }
}

uint8_t ImageDrive::initialize(void*, uint8_t) {
    return 0;
}

uint8_t ImageDrive::status(void*, uint8_t) {
    return 0;
}

DRESULT ImageDrive::read(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<ImageDrive*>(ctx);
    if (!transfer_fits(sector, count, self->sectors_)) {
        return RES_PARERR;
    }
    size_t bytes = count * SECTOR;
    ssize_t n = ::pread(self->fd_, buffer, bytes, static_cast<off_t>(sector * SECTOR));
    return n == static_cast<ssize_t>(bytes) ? RES_OK : RES_ERROR;
}

DRESULT ImageDrive::write(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* self = static_cast<ImageDrive*>(ctx);
    if (!transfer_fits(sector, count, self->sectors_)) {
        return RES_PARERR;
    }
    size_t bytes = count * SECTOR;
    ssize_t n = ::pwrite(self->fd_, buffer, bytes, static_cast<off_t>(sector * SECTOR));
    return n == static_cast<ssize_t>(bytes) ? RES_OK : RES_ERROR;
}

DRESULT ImageDrive::ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    auto* self = static_cast<ImageDrive*>(ctx);
    switch (command) {
    case CTRL_SYNC: // every write is already in the file
        return RES_OK;
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buffer) = self->sectors_;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buffer) = SECTOR;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buffer) = 1;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// Files written by the tool carry the host's local time, as a PC's card reader would give them.
uint32_t ImageDrive::now(void*) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    return static_cast<uint32_t>(year - 1980) << 25 | static_cast<uint32_t>(tm.tm_mon + 1) << 21 |
           static_cast<uint32_t>(tm.tm_mday) << 16 | static_cast<uint32_t>(tm.tm_hour) << 11 |
           static_cast<uint32_t>(tm.tm_min) << 5 | static_cast<uint32_t>(tm.tm_sec / 2);
}

} // namespace vcard
