/*
 * Block stores that copy one 512-byte block per call: from a file at absolute offsets, from one
 * contiguous buffer, or from a map keyed by block number. Block numbers are not checked here, so
 * the caller has to compare them with block_count() first.
 */
#include "platform/devices/sd_card/card_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vdev {

CardImageFile::CardImageFile(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR);
    if (fd_ < 0)
        throw std::runtime_error("cannot open card image " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    ::fstat(fd_, &st);
    // An empty file is refused as well, so an opened card has at least one block. A file of
    // 1048576 bytes gives 2048 blocks.
    if (st.st_size == 0 || st.st_size % kBlockSize)
        throw std::runtime_error("card image " + path.string() + " is not a whole number of 512-byte blocks");
    blocks_ = static_cast<uint64_t>(st.st_size) / kBlockSize;
}

CardImageFile::~CardImageFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void CardImageFile::read(uint64_t block, std::span<uint8_t> out) {
    // A short read counts as a failure too.
    if (::pread(fd_, out.data(), kBlockSize, static_cast<off_t>(block * kBlockSize)) != kBlockSize)
        throw std::runtime_error("card image: read failed");
}

void CardImageFile::write(uint64_t block, std::span<const uint8_t> in) {
    if (::pwrite(fd_, in.data(), kBlockSize, static_cast<off_t>(block * kBlockSize)) != kBlockSize)
        throw std::runtime_error("card image: write failed");
}

void MemoryBlockStore::read(uint64_t block, std::span<uint8_t> out) {
    std::memcpy(out.data(), data_.data() + block * kBlockSize, kBlockSize);
}

void MemoryBlockStore::write(uint64_t block, std::span<const uint8_t> in) {
    std::memcpy(data_.data() + block * kBlockSize, in.data(), kBlockSize);
}

void SparseBlockStore::read(uint64_t block, std::span<uint8_t> out) {
    auto found = data_.find(block);
    // Looking up with find() keeps reads from creating entries.
    if (found == data_.end())
        std::memset(out.data(), 0, kBlockSize);
    else
        std::memcpy(out.data(), found->second.data(), kBlockSize);
}

void SparseBlockStore::write(uint64_t block, std::span<const uint8_t> in) {
    // The first write creates the entry. The span must hold at least one block, and bytes beyond
    // that are ignored.
    data_[block].assign(in.begin(), in.begin() + kBlockSize);
}

} // namespace vdev
