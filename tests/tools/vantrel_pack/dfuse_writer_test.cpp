// DfuSe files field by field as the updater's firmware stage reads them, and the image checks.

#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace vpack::test {
namespace {

// Put together byte by byte, so the result doesn't depend on the host's byte order. Each byte is
// widened before its shift; as a plain int, a top byte of 0x80 or more would be shifted into the
// sign bit. The index isn't checked: at + 3 must lie inside the vector.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

// No widening is needed here, since a byte shifted by 8 fits an int; the cast only narrows the
// result.
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The higher address comes first and neither size is a whole number of 8192-byte pages, so the
// test would notice a writer that sorted or padded the images.
TEST(DfuseWriter, LayoutOfPrefixTargetElementsAndSuffix) {
    std::vector<DfuImage> images = {{"a", 0x08002000, pattern(20480, 1)}, {"b", 0x08000000, pattern(5, 2)}};
    std::vector<uint8_t> file = build_dfuse_file(images);
    size_t expected_size =
        DFU_PREFIX_SIZE + DFU_TARGET_PREFIX_SIZE + 2 * DFU_ELEMENT_HEADER_SIZE + 20480 + 5 + DFU_SUFFIX_SIZE;
    // Fatal, because the reads below index fixed offsets and count back from the end.
    ASSERT_EQ(file.size(), expected_size);

    EXPECT_EQ(std::string(file.begin(), file.begin() + 5), "DfuSe");
    EXPECT_EQ(file[5], 1);                                   // bVersion
    EXPECT_EQ(le32(file, 6), file.size() - DFU_SUFFIX_SIZE); // DFUImageSize: the file without its suffix
    EXPECT_EQ(file[10], 1);                                  // bTargets

    const size_t target = DFU_PREFIX_SIZE;
    EXPECT_EQ(std::string(file.begin() + target, file.begin() + target + 6), "Target");
    // The target's size counts the element headers along with the data but not the target prefix:
    // 2 * 8 + 20480 + 5 = 20501.
    EXPECT_EQ(le32(file, target + 266), 2 * DFU_ELEMENT_HEADER_SIZE + 20480 + 5); // dwTargetSize
    EXPECT_EQ(le32(file, target + 270), 2u);                                      // dwNbElements

    // The elements in the order given, each header followed by its data.
    size_t element = target + DFU_TARGET_PREFIX_SIZE;
    // An element header is two 32-bit values, address and then size, so its data starts 8 bytes
    // in. The running offset depends on nothing being put between elements.
    for (const DfuImage& image : images) {
        EXPECT_EQ(le32(file, element), image.address);
        EXPECT_EQ(le32(file, element + 4), image.data.size());
        EXPECT_TRUE(std::equal(image.data.begin(), image.data.end(), file.begin() + element + 8))
            << image.source;
        element += DFU_ELEMENT_HEADER_SIZE + image.data.size();
    }

    const size_t suffix = file.size() - DFU_SUFFIX_SIZE;
    EXPECT_EQ(le16(file, suffix), 0xFFFF);     // bcdDevice
    EXPECT_EQ(le16(file, suffix + 2), 0xDF11); // idProduct
    EXPECT_EQ(le16(file, suffix + 4), 0x0483); // idVendor
    EXPECT_EQ(le16(file, suffix + 6), 0x011A); // bcdDFU
    EXPECT_EQ(std::string(file.begin() + suffix + 8, file.begin() + suffix + 11), "UFD");
    EXPECT_EQ(file[suffix + 11], 16); // bLength
    // dwCRC holds the CRC register without its final inversion, so the CRC-32 of the whole file is all ones.
    EXPECT_EQ(::crc32(0, file.data(), static_cast<uInt>(file.size())), 0xFFFFFFFFu);
    // The CRC covers everything before its own field, which includes the first 12 bytes of the
    // suffix.
    EXPECT_EQ(le32(file, suffix + 12),
              ~static_cast<uint32_t>(::crc32(0, file.data(), static_cast<uInt>(suffix + 12))));
}

// End addresses are exclusive: 8193 bytes at 0x08000000 end at 0x08002001, one byte into the page
// where b starts. The overlap message names the lower image first whichever way round they were
// given, and two empty images count as overlapping when their addresses are equal.
TEST(DfuseWriter, RefusesMisplacedImages) {
    const struct {
        const char* what;
        std::vector<DfuImage> images;
        const char* message_part;
    } cases[] = {
        {"off a page boundary",
         {{"a", 0x08000100, pattern(4, 1)}},
         "a@0x08000100: the address is not on a flash page"},
        {"overlapping",
         {{"a", 0x08000000, pattern(8193, 1)}, {"b", 0x08002000, pattern(4, 2)}},
         "a (0x08000000..0x08002001) overlaps b"},
        {"overlapping, given the other way round",
         {{"b", 0x08002000, pattern(4, 2)}, {"a", 0x08000000, pattern(8193, 1)}},
         "a (0x08000000..0x08002001) overlaps b"},
        {"two empty images at one address", {{"a", 0x08000000, {}}, {"b", 0x08000000, {}}}, "overlaps"},
        {"past 4 GiB", {{"a", 0xFFFFE000, pattern(8193, 1)}}, "runs past the 32-bit address space"},
    };
    for (const auto& c : cases) {
        try {
            build_dfuse_file(c.images);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const PackError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
    // Touching images are fine, and so is one image ending exactly at 4 GiB.
    EXPECT_NO_THROW(build_dfuse_file(
        std::vector<DfuImage>{{"a", 0x08000000, pattern(8192, 1)}, {"b", 0x08002000, pattern(1, 2)}}));
    // 0xFFFFE000 + 8192 is 2^32, an exclusive end that no longer fits in 32 bits, so the range
    // check has to be done in a wider type.
    EXPECT_NO_THROW(build_dfuse_file(std::vector<DfuImage>{{"a", 0xFFFFE000, pattern(8192, 1)}}));
}

} // namespace
} // namespace vpack::test
