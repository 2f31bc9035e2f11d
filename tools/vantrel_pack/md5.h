#pragma once
// MD5 (RFC 1321), for the resource Manifest's file digests.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace vpack {

class Md5 {
  public:
    Md5();
    void update(std::span<const uint8_t> bytes);
    // The digest of everything given; the object is spent afterwards.
    std::array<uint8_t, 16> finish();

  private:
    void block(const uint8_t* data);

    std::array<uint32_t, 4> state_;
    std::array<uint8_t, 64> pending_{};
    size_t pending_size_ = 0;
    uint64_t total_bytes_ = 0;
};

// 32 lower-case hexadecimal digits.
std::string md5_hex(const std::array<uint8_t, 16>& digest);

} // namespace vpack
