/*
 * Builds a DfuSe file in memory from flash images. build_dfuse_file first has check_dfu_images
 * refuse a set that cannot be placed, then appends to one buffer the prefix, a single target with
 * its elements, and the suffix. Two fields depend on that order: the size in the prefix is filled
 * in once the elements are there, and the CRC comes last because it covers the bytes before it.
 */
#include "tools/vantrel_pack/dfuse_writer.h"

#include "tools/vantrel_pack/hex_text.h"
#include "tools/vantrel_pack/pack_error.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vpack {
namespace {

constexpr uint16_t kBcdDfuSe = 0x011A;
constexpr char kTargetName[] = "Internal Flash";

// Least significant byte first: 0x011A in 2 bytes becomes 1A 01. Bits above the given width are
// dropped, so the value must fit.
void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// Overwrites bytes already in the buffer; it does not grow it.
void put_le_at(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The address just past the image, in 64 bits: an image that ends at the top of the address space
// gives 0x100000000, not 0.
uint64_t end_of(const DfuImage& image) {
    return uint64_t{image.address} + image.data.size();
}

} // namespace

void check_dfu_images(std::span<const DfuImage> images) {
    for (const DfuImage& image : images) {
        if (image.address % FLASH_PAGE_SIZE != 0) {
            throw PackError(image.source + "@" + hex32(image.address) +
                            ": the address is not on a flash page boundary (8 KiB)");
        }
        if (end_of(image) > uint64_t{1} << 32) {
            throw PackError(image.source + "@" + hex32(image.address) +
                            ": the image runs past the 32-bit address space");
        }
    }
    // Sorts pointers, because the order of the images themselves is the order of the elements in
    // the file.
    std::vector<const DfuImage*> sorted;
    for (const DfuImage& image : images) {
        sorted.push_back(&image);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const DfuImage* a, const DfuImage* b) { return a->address < b->address; });
    // With the images in address order it is enough to compare neighbours. Touching is allowed:
    // 0x2000 bytes at 0x08000000 may be followed by an image at 0x08002000. Equal addresses need
    // their own test, since an empty image ends where it starts and would pass the first.
    for (size_t i = 1; i < sorted.size(); ++i) {
        const DfuImage& before = *sorted[i - 1];
        const DfuImage& after = *sorted[i];
        if (end_of(before) > after.address || before.address == after.address) {
            throw PackError(before.source + " (" + hex32(before.address) + ".." + hex32(end_of(before)) +
                            ") overlaps " + after.source + " (" + hex32(after.address) + ".." +
                            hex32(end_of(after)) + ")");
        }
    }
}

std::vector<uint8_t> build_dfuse_file(std::span<const DfuImage> images, const DfuIdentity& identity) {
    check_dfu_images(images);
    std::vector<uint8_t> out;
    // Prefix; DFUImageSize is filled in at the end.
    const char signature[] = "DfuSe";
    out.insert(out.end(), signature, signature + 5);
    out.push_back(1); // bVersion
    put_le(out, 0, 4);
    out.push_back(1); // bTargets

    uint64_t target_size = 0;
    for (const DfuImage& image : images) {
        target_size += DFU_ELEMENT_HEADER_SIZE + image.data.size();
    }
    // The size fields are 32 bits wide, and the one in the prefix also counts both prefixes;
    // put_le would cut a larger value without an error.
    if (target_size > UINT32_MAX - DFU_PREFIX_SIZE - DFU_TARGET_PREFIX_SIZE) {
        throw PackError("the images are too large for one DfuSe file");
    }
    const char target_signature[] = "Target";
    out.insert(out.end(), target_signature, target_signature + 6);
    out.push_back(0);  // bAlternateSetting
    put_le(out, 1, 4); // bTargetNamed, as a 32-bit flag
    // resize adds zeros, so the name copied in is padded to the full 255-byte field.
    size_t name_offset = out.size();
    out.resize(out.size() + 255);
    std::memcpy(out.data() + name_offset, kTargetName, sizeof kTargetName - 1);
    put_le(out, target_size, 4);
    put_le(out, images.size(), 4);

    for (const DfuImage& image : images) {
        put_le(out, image.address, 4);
        put_le(out, image.data.size(), 4);
        out.insert(out.end(), image.data.begin(), image.data.end());
    }
    // Offset 6 lies behind the 5-byte signature and the version byte. This must come before the
    // suffix is appended, as the size leaves the suffix out.
    put_le_at(out, 6, static_cast<uint32_t>(out.size()));

    put_le(out, identity.device, 2);
    put_le(out, identity.product, 2);
    put_le(out, identity.vendor, 2);
    put_le(out, kBcdDfuSe, 2);
    out.push_back('U');
    out.push_back('F');
    out.push_back('D');
    // The length counts the whole suffix, with the four CRC bytes still to come.
    out.push_back(static_cast<uint8_t>(DFU_SUFFIX_SIZE));
    // The CRC-32 register over everything before, without the final inversion.
    uint32_t crc = ~static_cast<uint32_t>(::crc32(0, out.data(), static_cast<uInt>(out.size())));
    put_le(out, crc, 4);
    return out;
}

} // namespace vpack
