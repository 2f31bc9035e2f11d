// The "BIN" image decoder in the booted image, reading ".image" files from a card through the storage
// driver: files in both header forms draw the pixels of their picture; other files and compressed images
// are refused, the latter with their reason.
#include "platform/toolkit/image/lv_image_decoder.h"
#include "tests/lib/lvgl_addons/bin_decoder/image_drawing.h"
#include "tools/asset/lvgl_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bin_decoder_test::draw;
using bin_decoder_test::over_black;
using toolbox_test::Bytes;

const std::string kImages = "/ext/apps_assets/shared/images/";

// A picture with pixels of its own colours: a few distinct colours, or grey levels for l8.
vasset::RgbaImage picture(vasset::ImageFormat format) {
    // Seven colours, so an I4 picture fits its 16-entry palette with room to spare.
    const std::vector<uint32_t> colours = {0x10E070, 0xFF8800, 0x2040C0, 0xFFFFFF,
                                           0x000000, 0x808080, 0xA0A0A0};
    vasset::RgbaImage image(5, 3);
    for (size_t y = 0; y < image.height; y++) {
        for (size_t x = 0; x < image.width; x++) {
            // The step of 3 along a row and 2 down the rows gives neighbouring pixels different
            // colours, so swapped or shifted pixels show up. For I1 the sum is taken modulo 2,
            // which leaves only the first two colours, alternating by column.
            size_t n = (x * 3 + y * 2) % (format == vasset::ImageFormat::I1 ? 2 : colours.size());
            uint32_t rgb = colours[n];
            uint8_t* px = image.pixel(x, y);
            px[0] = static_cast<uint8_t>(rgb >> 16);
            px[1] = static_cast<uint8_t>(rgb >> 8);
            px[2] = static_cast<uint8_t>(rgb);
            // Grey takes the red byte as its level: 0xFF8800 becomes 0xFF in all three channels.
            // The encoder then has a picture that L8 can hold without loss, and over_black gives
            // the same bytes for comparison.
            if (format == vasset::ImageFormat::L8)
                px[1] = px[2] = px[0];
            // ARGB8888: a transparent pixel here and there.
            px[3] = format == vasset::ImageFormat::Argb8888 && (x + y) % 4 == 0 ? 0 : 255;
        }
    }
    return image;
}

// A 12-byte header followed by data.
Bytes with_header(uint8_t cf, uint16_t flags, uint16_t w, uint16_t h, uint16_t stride, const Bytes& data) {
    // Two-byte fields go low byte first: a stride of 300 is 0x012C and is written as 0x2C, 0x01.
    // Nothing is checked against data, so callers can build headers that contradict what follows
    // them.
    Bytes file = {0x19,
                  cf,
                  static_cast<uint8_t>(flags),
                  static_cast<uint8_t>(flags >> 8),
                  static_cast<uint8_t>(w),
                  static_cast<uint8_t>(w >> 8),
                  static_cast<uint8_t>(h),
                  static_cast<uint8_t>(h >> 8),
                  static_cast<uint8_t>(stride),
                  static_cast<uint8_t>(stride >> 8),
                  0,
                  0};
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// In the image: no decoder takes the file, and drawing it leaves the target black.
void expect_no_image(const std::string& path) {
    // Info and open are both tried, since either could accept the file alone. A null decoder means
    // that none claimed the file, unlike the compressed images below, which the decoder claims and
    // then fails to open. The 45 zeros are 5 x 3 pixels of 3 bytes.
    lv_image_header_t header;
    EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_INVALID);
    lv_image_decoder_dsc_t dsc;
    EXPECT_EQ(lv_image_decoder_open(&dsc, path.c_str(), nullptr), LV_RESULT_INVALID);
    EXPECT_EQ(dsc.decoder, nullptr);
    EXPECT_EQ(draw(path.c_str(), 5, 3), std::vector<uint8_t>(45, 0));
}

using BinDecoderTest = bin_decoder_test::DecoderCardTest;

TEST_F(BinDecoderTest, FilesOfEachFormatAndHeaderDrawTheirPicture) {
    struct Case {
        vasset::ImageFormat format;
        bool legacy;
    };
    // Five formats in two header forms make ten files. They are put on the card first, and then
    // one run in the image goes through them all.
    std::vector<Case> cases;
    for (vasset::ImageFormat format :
         {vasset::ImageFormat::I1, vasset::ImageFormat::I4, vasset::ImageFormat::L8,
          vasset::ImageFormat::Rgb888, vasset::ImageFormat::Argb8888})
        for (bool legacy : {false, true})
            cases.push_back({format, legacy});
    auto path_of = [](const Case& c) {
        return kImages + vasset::image_format_name(c.format) + (c.legacy ? "_legacy" : "") + ".image";
    };
    for (const Case& c : cases)
        put(path_of(c), vasset::encode_image(picture(c.format), c.format, c.legacy, "picture"));

    decode([&] {
        for (const Case& c : cases) {
            std::string path = path_of(c);
            SCOPED_TRACE(path);
            // Emptied for each file so that the log printed on a failure holds only this file's
            // messages.
            clear_toolkit_log();
            lv_image_header_t header;
            ASSERT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_OK);
            // This holds only while ImageFormat's values are the toolkit's own colour format
            // codes.
            EXPECT_EQ(header.cf, static_cast<uint8_t>(c.format));
            EXPECT_EQ(header.w, 5);
            EXPECT_EQ(header.h, 3);
            // Compared with c.legacy, not just expected, so a file with the newer header must also
            // not be reported as legacy.
            EXPECT_EQ(toolkit_logged("Legacy bin image detected: " + path), c.legacy) << toolkit_log();
            // One pixel of margin shows that nothing is drawn outside the picture.
            std::vector<uint8_t> drawn = draw(path.c_str(), 6, 3);
            std::vector<uint8_t> expected = over_black(picture(c.format));
            // A drawn row is 6 pixels, 18 bytes, of which the picture fills 15. The black pixel
            // therefore goes in at 15, 33 and 51. The rows must be taken from the top, because
            // each offset counts on the rows above having grown to 18 bytes already.
            for (size_t row = 0; row < 3; row++)
                expected.insert(expected.begin() + static_cast<long>(row * 18 + 15), {0, 0, 0});
            EXPECT_EQ(drawn, expected);
        }
    });
}

TEST_F(BinDecoderTest, AnImageInMemoryDrawsAsItsFileWould) {
    Bytes file =
        vasset::encode_image(picture(vasset::ImageFormat::I4), vasset::ImageFormat::I4, false, "picture");
    decode([&] {
        // The file's newer header has the layout of lv_image_header_t, so its bytes are copied as
        // they are and the pixel data starts right after them. image.data points into file, which
        // must therefore outlive the drawing.
        lv_image_dsc_t image = {};
        memcpy(&image.header, file.data(), sizeof(image.header));
        image.data = file.data() + sizeof(image.header);
        image.data_size = static_cast<uint32_t>(file.size() - sizeof(image.header));
        EXPECT_EQ(draw(&image, 5, 3), over_black(picture(vasset::ImageFormat::I4)));
    });
}

TEST_F(BinDecoderTest, OnlyFilesNamedImageAreDecoded) {
    // The content is a well-formed picture of a kind that draws under an ".image" name, so only
    // the name can cause the refusal. "logo.image.bak" shows that the extension must come last.
    Bytes file =
        vasset::encode_image(picture(vasset::ImageFormat::Rgb888), vasset::ImageFormat::Rgb888, false, "p");
    for (const char* name : {"logo.bin", "logo.png", "logo.image.bak", "logo"})
        put(kImages + name, file);
    decode([&] {
        for (const char* name : {"logo.bin", "logo.png", "logo.image.bak", "logo"}) {
            std::string path = kImages + name;
            SCOPED_TRACE(path);
            expect_no_image(path);
        }
    });
}

TEST_F(BinDecoderTest, CompressedImagesAreRefusedWithTheirReason) {
    struct Case {
        uint32_t method;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {1, "RLE decompress is not enabled"},
        {2, "LZ4 decompress is not enabled"},
    };
    // The compression header: method, compressed size, decompressed size.
    auto compressed = [](uint32_t method) {
        // Three 4-byte numbers, low byte first: the method, 4 compressed bytes and 12 decompressed
        // ones, then the 4 bytes themselves. The 12 agree with the 2 x 2 picture at 3 bytes a
        // pixel and a stride of 6.
        return Bytes{static_cast<uint8_t>(method), 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0, 1, 2, 3, 4};
    };
    for (const Case& c : cases)
        put(kImages + "packed" + std::to_string(c.method) + ".image",
            with_header(LV_COLOR_FORMAT_RGB888, LV_IMAGE_FLAGS_COMPRESSED, 2, 2, 6, compressed(c.method)));
    decode([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.reason);
            std::string path = kImages + "packed" + std::to_string(c.method) + ".image";
            // Kept in a local because image.data only points to it, and both opens below happen
            // within its life.
            Bytes data = compressed(c.method);
            lv_image_dsc_t image = {};
            image.header = {0x19, LV_COLOR_FORMAT_RGB888, LV_IMAGE_FLAGS_COMPRESSED, 2, 2, 6, 0};
            image.data = data.data();
            image.data_size = static_cast<uint32_t>(data.size());
            // The same image comes once as a file and once from memory, and both must end with the
            // same reason.
            for (const void* src :
                 {static_cast<const void*>(path.c_str()), static_cast<const void*>(&image)}) {
                clear_toolkit_log();
                lv_image_decoder_dsc_t dsc;
                EXPECT_EQ(lv_image_decoder_open(&dsc, src, nullptr), LV_RESULT_INVALID);
                // The decoder stays set although the open failed, which is how a caller can tell a
                // refused image from an unknown one. It has to be asserted, as the next line reads
                // through it.
                ASSERT_NE(dsc.decoder, nullptr);
                EXPECT_STREQ(dsc.decoder->name, "BIN");
                EXPECT_STREQ(dsc.error_msg, c.reason);
                EXPECT_TRUE(toolkit_logged(c.reason)) << toolkit_log();
            }
        }
    });
}

TEST_F(BinDecoderTest, AFileShorterThanItsHeaderSaysIsRefusedWithoutTakingItsClaimedSize) {
    // The largest legacy picture (2047 x 2047 true colour with alpha, 16 MiB) would not fit the heap.
    Bytes legacy = {static_cast<uint8_t>(LV_COLOR_FORMAT_ARGB8888), 0xFC, 0xFF, 0xFF, 1, 2, 3, 4};
    // After the format byte the older header has two unused bits, then 11 bits of width and 11 of
    // height. In 0xFC, 0xFF, 0xFF just the two unused bits are clear, so both sizes are 2047. Only
    // 4 bytes of data follow.
    put(kImages + "huge_legacy.image", legacy);
    // The header asks for 100 rows of 300 bytes, 30000 in all, and 10 are there.
    put(kImages + "short.image", with_header(LV_COLOR_FORMAT_RGB888, 0, 100, 100, 300, Bytes(10, 0x55)));
    decode([&] {
        for (std::string name : {"huge_legacy.image", "short.image"}) {
            SCOPED_TRACE(name);
            std::string path = kImages + name;
            lv_image_decoder_dsc_t dsc;
            EXPECT_EQ(lv_image_decoder_open(&dsc, path.c_str(), nullptr), LV_RESULT_INVALID);
            // The message is compared too, so that running out of memory for the claimed size
            // would not pass as this refusal.
            EXPECT_STREQ(dsc.error_msg, "Image data is shorter than its header says");
        }
    });
}

// A header of no width or no height would have the decoder allocate an empty block for its rows, which the
// system's heap takes as a fault: such a file is no image.
TEST_F(BinDecoderTest, AFileWithoutPixelsIsNoImage) {
    struct Case {
        const char* name;
        Bytes file;
    };
    // Each file has at least the data its header calls for, so the refusal comes from the empty
    // side and not from a short file. In the legacy one, 0x00, 0x20, 0x00 sets just the lowest
    // height bit: width 0, height 1.
    const std::vector<Case> cases = {
        {"no_width.image", with_header(LV_COLOR_FORMAT_RGB888, 0, 0, 3841, 0, Bytes(30, 0x55))},
        {"no_height.image", with_header(LV_COLOR_FORMAT_ARGB8888, 0, 4, 0, 16, Bytes(16, 0x55))},
        {"no_width_legacy.image",
         {static_cast<uint8_t>(LV_COLOR_FORMAT_I1), 0x00, 0x20, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases)
        put(kImages + c.name, c.file);
    decode([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::string path = kImages + c.name;
            expect_no_image(path);
        }
    });
}

} // namespace
