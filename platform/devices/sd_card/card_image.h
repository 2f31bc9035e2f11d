#pragma once
// The card's storage: a raw image file of 512-byte blocks, written in place (sparse where never written), or
// memory for tests, all of it or only the blocks written.

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <vector>

namespace vdev {

class BlockStore {
  public:
    static constexpr uint32_t kBlockSize = 512;
    virtual ~BlockStore() = default;
    virtual uint64_t block_count() const = 0;
    virtual void read(uint64_t block, std::span<uint8_t> out) = 0;       // one block
    virtual void write(uint64_t block, std::span<const uint8_t> in) = 0; // one block
};

class CardImageFile : public BlockStore {
  public:
    // Opens an existing image; its size is the card's capacity.
    explicit CardImageFile(const std::filesystem::path& path);
    ~CardImageFile() override;
    CardImageFile(const CardImageFile&) = delete;
    CardImageFile& operator=(const CardImageFile&) = delete;
    uint64_t block_count() const override { return blocks_; }
    void read(uint64_t block, std::span<uint8_t> out) override;
    void write(uint64_t block, std::span<const uint8_t> in) override;

  private:
    int fd_ = -1;
    uint64_t blocks_ = 0;
};

class MemoryBlockStore : public BlockStore {
  public:
    explicit MemoryBlockStore(uint64_t blocks) : data_(blocks * kBlockSize) {}
    uint64_t block_count() const override { return data_.size() / kBlockSize; }
    void read(uint64_t block, std::span<uint8_t> out) override;
    void write(uint64_t block, std::span<const uint8_t> in) override;
    std::vector<uint8_t>& data() { return data_; }

  private:
    std::vector<uint8_t> data_;
};

// Only the blocks written take host memory; the others read as zeros. For cards larger than a test wants to
// hold.
class SparseBlockStore : public BlockStore {
  public:
    explicit SparseBlockStore(uint64_t blocks) : blocks_(blocks) {}
    uint64_t block_count() const override { return blocks_; }
    void read(uint64_t block, std::span<uint8_t> out) override;
    void write(uint64_t block, std::span<const uint8_t> in) override;

  private:
    uint64_t blocks_;
    std::map<uint64_t, std::vector<uint8_t>> data_;
};

} // namespace vdev
