// The "BIN" decoder with files of the npm lv_img_conv converter, which writes the older 4-byte header: its
// indexed files draw the pixels of their PNG; its true-colour files, whose format codes the toolkit does
// not have, are refused rather than misread.
#include "platform/toolkit/image/lv_image_decoder.h"
#include "tests/lib/lvgl_addons/bin_decoder/image_drawing.h"
#include "tests/support/host_files.h"
#include "tools/asset/rgba_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bin_decoder_test::draw;
using bin_decoder_test::over_black;

const std::string kImages = "/ext/apps_assets/shared/images/";
constexpr size_t kWidth = 7;
constexpr size_t kHeight = 3;

// A picture of `colours` distinct colours; with `transparent`, one pixel in four is see-through.
vasset::RgbaImage picture(size_t colours, bool transparent) {
    const uint32_t palette[] = {0x10E070, 0xFF8800, 0x2040C0, 0xFFFFFF, 0x000000, 0x808080, 0xA0A0A0};
    vasset::RgbaImage image(kWidth, kHeight);
    for (size_t y = 0; y < kHeight; y++)
        for (size_t x = 0; x < kWidth; x++) {
            uint32_t rgb = palette[(x * 3 + y * 2) % colours];
            bool hidden = transparent && (x + y) % 4 == 0;
            uint8_t* px = image.pixel(x, y);
            px[0] = hidden ? 0 : static_cast<uint8_t>(rgb >> 16);
            px[1] = hidden ? 0 : static_cast<uint8_t>(rgb >> 8);
            px[2] = hidden ? 0 : static_cast<uint8_t>(rgb);
            px[3] = hidden ? 0 : 255;
        }
    return image;
}

struct Case {
    const char* colour_format; // lv_img_conv's name
    uint8_t header_cf;         // the first header byte it writes
    vasset::RgbaImage image;
    bool decoded;
};

// The binary file lv_img_conv makes of the PNG of image.
toolbox_test::Bytes convert(const Case& c, const fs::path& dir) {
    // Its launcher finds ts-node through npx from the working folder; running ts-node directly works
    // anywhere.
    const fs::path modules = fs::path(VANTREL_SOURCE_DIR) / "build/peers/node_modules";
    const fs::path tool = modules / "lv_img_conv/lv_img_conv.js";
    EXPECT_TRUE(fs::exists(tool)) << tool << " is missing: scripts/setup.sh installs it";
    const std::string png = std::string(c.colour_format) + ".png";
    const std::string out = std::string(c.colour_format) + ".bin";
    vasset::write_png(dir / png, c.image);
    const vtest::CommandRun run =
        vtest::run_command({(modules / ".bin/ts-node").string(), "-s", tool.string(), png, "-f", "-c",
                            c.colour_format, "-t", "bin", "--binary-format", "ARGB8888", "-o", out},
                           dir);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    return vtest::load_file(dir / out);
}

using LvImgConvPeer = bin_decoder_test::DecoderCardTest;

TEST_F(LvImgConvPeer, IndexedFilesDrawTheirPngAndTrueColourFilesAreRefused) {
    const std::vector<Case> cases = {
        {"CF_INDEXED_1_BIT", LV_COLOR_FORMAT_I1, picture(2, false), true},
        {"CF_INDEXED_2_BIT", LV_COLOR_FORMAT_I2, picture(4, false), true},
        {"CF_INDEXED_4_BIT", LV_COLOR_FORMAT_I4, picture(7, true), true},
        {"CF_INDEXED_8_BIT", LV_COLOR_FORMAT_I8, picture(7, true), true},
        {"CF_TRUE_COLOR", 4, picture(7, false), false},
        {"CF_TRUE_COLOR_ALPHA", 5, picture(7, true), false},
    };
    const fs::path dir = vtest::scratch_dir("lv_img_conv");
    auto path_of = [](const Case& c) { return kImages + c.colour_format + ".image"; };
    for (const Case& c : cases) {
        toolbox_test::Bytes file = convert(c, dir);
        ASSERT_GE(file.size(), 4u) << c.colour_format;
        EXPECT_EQ(file[0], c.header_cf) << c.colour_format;
        put(path_of(c), file);
    }
    fs::remove_all(dir);

    decode([&] {
        for (const Case& c : cases) {
            const std::string path = path_of(c);
            SCOPED_TRACE(path);
            clear_toolkit_log();
            lv_image_header_t header;
            const lv_result_t info = lv_image_decoder_get_info(path.c_str(), &header);
            EXPECT_TRUE(toolkit_logged("Legacy bin image detected: " + path)) << toolkit_log();
            // One column of margin shows that nothing is drawn beside the picture.
            std::vector<uint8_t> drawn = draw(path.c_str(), kWidth + 1, kHeight);
            if (!c.decoded) {
                EXPECT_EQ(info, LV_RESULT_INVALID);
                EXPECT_EQ(drawn, std::vector<uint8_t>(drawn.size(), 0));
                continue;
            }
            ASSERT_EQ(info, LV_RESULT_OK);
            EXPECT_EQ(header.cf, c.header_cf);
            EXPECT_EQ(header.w, kWidth);
            EXPECT_EQ(header.h, kHeight);
            std::vector<uint8_t> expected = over_black(c.image);
            for (size_t row = 0; row < kHeight; row++)
                expected.insert(expected.begin() + static_cast<long>(row * (kWidth + 1) * 3 + kWidth * 3),
                                {0, 0, 0});
            EXPECT_EQ(drawn, expected);
        }
    });
}

} // namespace
