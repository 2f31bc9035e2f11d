// Toolkit binary images: the header fields and palette each format writes, pixels read back equal to the
// picture in both header forms, and the pictures a format cannot hold refused with a message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/asset/asset_error.h"
#include "tools/asset/lvgl_image.h"

namespace vasset {
namespace {

using Bytes = std::vector<uint8_t>;

// w x h pixels from a list of RGBA colours, pixel i taking colours[pick(i) % n].
RgbaImage picture(size_t w, size_t h, const std::vector<std::array<uint8_t, 4>>& colours) {
    // Steps through the list by 7 for each pixel and by one more for each row, so neighbours
    // differ and rows do not simply repeat. For 5 x 4 pixels and 16 colours all 16 turn up, and 17
    // x 1 pixels use all 17, which the palette tests rely on. With 7 colours the step cancels out
    // and each row has a single colour.
    RgbaImage image(w, h);
    for (size_t i = 0; i < w * h; i++)
        std::copy_n(colours[(i * 7 + i / w) % colours.size()].begin(), 4,
                    image.rgba.begin() + static_cast<long>(i * 4));
    return image;
}

// Equal red, green and blue, and opaque, as l8 demands. The greys differ up to n = 20 (19 * 13 =
// 247); the next value, 260, would wrap to 4.
std::vector<std::array<uint8_t, 4>> greys(size_t n) {
    std::vector<std::array<uint8_t, 4>> c;
    for (size_t i = 0; i < n; i++)
        c.push_back(
            {static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i * 13), 255});
    return c;
}

// Green falls by 9 a step and does not wrap for the counts used here, so the colours stay distinct
// even where red wraps from i = 7 on. Entry 0 is (0, 255, 1, 255): not grey, and opaque even when
// alpha is asked for; entry 1 then has alpha 235.
std::vector<std::array<uint8_t, 4>> colours(size_t n, bool alpha) {
    std::vector<std::array<uint8_t, 4>> c;
    for (size_t i = 0; i < n; i++)
        c.push_back({static_cast<uint8_t>(i * 40), static_cast<uint8_t>(255 - i * 9),
                     static_cast<uint8_t>(i * 3 + 1), static_cast<uint8_t>(alpha ? 255 - i * 20 : 255)});
    return c;
}

TEST(AssetImage, HeaderPaletteAndPixelsReadBack) {
    // Strides are whole bytes, rounded up: 11 pixels of 1 bit take 2 bytes and 5 pixels of 4 bits
    // take 3. The palette is written at full size, so the picture with 3 colours still has 16
    // entries.
    const struct {
        ImageFormat format;
        RgbaImage image;
        uint8_t code;
        size_t stride;
        size_t palette_entries;
    } cases[] = {
        {ImageFormat::I1, picture(11, 3, colours(2, true)), 0x07, 2, 2},
        {ImageFormat::I4, picture(5, 4, colours(16, true)), 0x09, 3, 16},
        {ImageFormat::I4, picture(3, 2, colours(3, false)), 0x09, 2, 16},
        {ImageFormat::L8, picture(7, 2, greys(9)), 0x06, 7, 0},
        {ImageFormat::Rgb888, picture(4, 3, colours(5, false)), 0x0F, 12, 0},
        {ImageFormat::Argb8888, picture(3, 5, colours(7, true)), 0x10, 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(image_format_name(c.format) + std::string(" ") + std::to_string(c.image.width));
        const Bytes file = encode_image(c.image, c.format, false, "pic.png");
        // Header of 12 bytes, palette of 4 bytes an entry, then the rows. For the 5 x 4 i4 picture
        // that is 12 + 64 + 3 * 4 = 88.
        ASSERT_EQ(file.size(), 12 + c.palette_entries * 4 + c.stride * c.image.height);
        EXPECT_EQ(file[0], 0x19);
        EXPECT_EQ(file[1], c.code);
        EXPECT_EQ(file[2] | file[3] << 8, 0);
        EXPECT_EQ(file[4] | file[5] << 8, static_cast<int>(c.image.width));
        EXPECT_EQ(file[6] | file[7] << 8, static_cast<int>(c.image.height));
        EXPECT_EQ(file[8] | file[9] << 8, static_cast<int>(c.stride));
        EXPECT_EQ(decode_image(file, "file"), c.image);

        const Bytes legacy = encode_image(c.image, c.format, true, "pic.png");
        // The legacy header is one 4-byte word in place of 12 bytes and has no room for the
        // stride.
        ASSERT_EQ(legacy.size(), file.size() - 8);
        const uint32_t word =
            legacy[0] | legacy[1] << 8 | legacy[2] << 16 | static_cast<uint32_t>(legacy[3]) << 24;
        // The word holds the format in its low 5 bits, the width in 11 bits from bit 10 and the
        // height in the 11 bits from bit 21. A 5 x 4 i4 picture gives 0x09 + (5 << 10) + (4 << 21)
        // = 0x801409.
        EXPECT_EQ(word & 0x1F, c.code);
        EXPECT_EQ((word >> 10) & 0x7FF, c.image.width);
        EXPECT_EQ(word >> 21, c.image.height);
        EXPECT_EQ(Bytes(legacy.begin() + 4, legacy.end()), Bytes(file.begin() + 12, file.end()));
        EXPECT_EQ(decode_image(legacy, "file"), c.image);
    }
}

TEST(AssetImage, PaletteIsBgraInOrderOfFirstUseAndIndicesHighBitsFirst) {
    // Red, then blue: indices 0 1 1 0 1 0 0 0 | 1 -> 0x68 0x80.
    RgbaImage image(9, 1);
    const bool blue[] = {false, true, true, false, true, false, false, false, true};
    for (size_t x = 0; x < 9; x++) {
        uint8_t* p = image.pixel(x, 0);
        p[0] = blue[x] ? 0 : 255;
        p[2] = blue[x] ? 255 : 0;
        p[3] = blue[x] ? 128 : 255;
    }
    const Bytes file = encode_image(image, ImageFormat::I1, false, "pic.png");
    // Each palette entry is blue, green, red, alpha, so red reads 0, 0, 255, 255. The ninth pixel
    // opens a second index byte, whose seven unused low bits are zero.
    EXPECT_EQ(Bytes(file.begin() + 12, file.end()), (Bytes{0, 0, 255, 255, 255, 0, 0, 128, 0x68, 0x80}));
}

TEST(AssetImage, PicturesThatDoNotFitAreRefused) {
    const struct {
        ImageFormat format;
        RgbaImage image;
        const char* message_part;
    } cases[] = {
        {ImageFormat::I1, picture(4, 1, colours(3, false)), "3 colours do not fit the 2 of i1"},
        {ImageFormat::I4, picture(17, 1, colours(17, false)), "17 colours do not fit the 16 of i4"},
        {ImageFormat::L8, picture(2, 1, colours(2, false)), "is not grey"},
        {ImageFormat::L8, picture(2, 1, {{9, 9, 9, 200}}), "is not opaque"},
        {ImageFormat::Rgb888, picture(2, 1, colours(2, true)), "is not opaque"},
    };
    for (const auto& c : cases) {
        try {
            encode_image(c.image, c.format, false, "pic.png");
            // Reached only when encode_image did not throw, so an accepted picture counts as a
            // failure.
            ADD_FAILURE() << c.message_part << ": accepted";
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
            // rfind from position 0 can only match at the very start: the message must begin with
            // the file name.
            EXPECT_EQ(std::string(e.what()).rfind("pic.png", 0), 0u) << e.what();
        }
    }
    // The legacy width field has 11 bits and ends at 2047, so 2048 is the first width that cannot
    // be written.
    EXPECT_THROW(encode_image(RgbaImage(2048, 1), ImageFormat::Argb8888, true, "wide.png"), AssetError);
}

TEST(AssetImage, DefectiveFilesAreRefused) {
    // 12 + 16 * 4 + 2 * 3 = 82 bytes. Each defect below is made from this one file, so nothing
    // else about it is wrong.
    const Bytes good = encode_image(picture(3, 3, colours(4, true)), ImageFormat::I4, false, "p");
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"too short", Bytes(good.begin(), good.begin() + 3)},
        {"cut off", Bytes(good.begin(), good.end() - 1)},
        {"unknown format",
         [&] {
             Bytes f = good;
             f[1] = 0x12;
             return f;
         }()},
        {"stride too small",
         [&] {
             Bytes f = good;
             // Three pixels of 4 bits need 2 bytes a row, so a stride of 1 cannot hold them.
             f[8] = 1;
             return f;
         }()},
    };
    for (const auto& c : cases)
        EXPECT_THROW(decode_image(c.file, "f"), AssetError) << c.what;
}

} // namespace
} // namespace vasset
