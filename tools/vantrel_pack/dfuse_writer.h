#pragma once
// DfuSe files: the multi-element DFU image format of STMicroelectronics over the DFU 1.1 suffix.
// One target holding one element per image.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vpack {

struct DfuImage {
    std::string source; // for messages
    uint32_t address = 0;
    std::vector<uint8_t> data;
};

// The identity the updater's firmware stage expects in the suffix: ST's vendor id, its DFU-mode product id
// and the device value that stands for any device.
struct DfuIdentity {
    uint16_t vendor = 0x0483;
    uint16_t product = 0xDF11;
    uint16_t device = 0xFFFF;
};

inline constexpr uint32_t FLASH_BASE = 0x08000000;
inline constexpr uint32_t FLASH_SIZE = 4u << 20;
inline constexpr uint32_t FLASH_PAGE_SIZE = 8192;
inline constexpr size_t DFU_PREFIX_SIZE = 11;
inline constexpr size_t DFU_TARGET_PREFIX_SIZE = 274;
inline constexpr size_t DFU_ELEMENT_HEADER_SIZE = 8;
inline constexpr size_t DFU_SUFFIX_SIZE = 16;

// Throws PackError when an image starts off a flash page boundary, runs past 4 GiB or overlaps another.
void check_dfu_images(std::span<const DfuImage> images);

// The whole file; the images in the order given. DFUImageSize is the file size without the suffix, and
// dwCRC makes the CRC-32 of the whole file 0xFFFFFFFF.
std::vector<uint8_t> build_dfuse_file(std::span<const DfuImage> images, const DfuIdentity& identity = {});

} // namespace vpack
