// The panels' PNG files read by libpng, a decoder other than the one that writes them: size, channels and
// every pixel of a grey and a colour picture, scaled.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <vector>

#include "sim/pictures/panel_png.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// format is the layout stored in the file, while bytes are in the layout the caller asked for;
// empty bytes mean that the read failed.
struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 format = 0;
    std::vector<uint8_t> bytes;
};

Decoded decode(const fs::path& path, png_uint_32 format) {
    png_image image{};
    // libpng's simplified reader refuses an image whose version is not set.
    image.version = PNG_IMAGE_VERSION;
    Decoded out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // Kept before the next line replaces it with the wanted layout; libpng converts on reading, so
    // the pixels alone would not show a grey picture stored as colour.
    out.format = image.format;
    image.format = format;
    out.width = image.width;
    out.height = image.height;
    // The size follows from image.format, so it is worked out after that is set.
    out.bytes.resize(PNG_IMAGE_SIZE(image));
    // Row stride 0 means rows packed with no gap, top row first, as the pixel check indexes them.
    if (!png_image_finish_read(&image, nullptr, out.bytes.data(), 0, nullptr))
        out.bytes.clear();
    return out;
}

TEST(PanelPngPeer, LibpngReadsEveryPixelOfGreyAndColourPictures) {
    constexpr unsigned kWidth = 5, kHeight = 3, kScale = 3;
    std::vector<uint8_t> grey(kWidth * kHeight), rgb(kWidth * kHeight * 3);
    // 15 greys from 0 to 238 and 45 colour bytes from 255 down to 35: no value repeats or wraps
    // within a picture.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<uint8_t>(i * 17);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(255 - i * 5);
    fs::path dir = vtest::scratch_dir("panel_png_peer");
    ASSERT_TRUE(vsim::write_grey_png(dir / "grey.png", {kWidth, kHeight, grey}, kScale));
    ASSERT_TRUE(vsim::write_colour_png(dir / "colour.png", {kWidth, kHeight, rgb}, kScale));

    struct Case {
        const char* file;
        png_uint_32 format;
        unsigned channels;
        const std::vector<uint8_t>* pixels;
    };
    for (const Case& c :
         {Case{"grey.png", PNG_FORMAT_GRAY, 1, &grey}, Case{"colour.png", PNG_FORMAT_RGB, 3, &rgb}}) {
        SCOPED_TRACE(c.file);
        Decoded decoded = decode(dir / c.file, c.format);
        ASSERT_FALSE(decoded.bytes.empty());
        EXPECT_EQ(decoded.format, c.format) << "stored as it is meant";
        ASSERT_EQ(decoded.width, kWidth * kScale);
        ASSERT_EQ(decoded.height, kHeight * kScale);
        // Grey pixel (4, 7) comes from source pixel (1, 2), index 11, value 187.
        for (unsigned y = 0; y < decoded.height; ++y)
            for (unsigned x = 0; x < decoded.width; ++x)
                for (unsigned ch = 0; ch < c.channels; ++ch)
                    ASSERT_EQ(decoded.bytes[(size_t{y} * decoded.width + x) * c.channels + ch],
                              (*c.pixels)[(size_t{y / kScale} * kWidth + x / kScale) * c.channels + ch])
                        << "x " << x << " y " << y << " channel " << ch;
    }
    fs::remove_all(dir);
}

} // namespace
