// `vantrel-asset font` with the npm lv_font_conv peer: binary fonts of DejaVu Sans (fonts-dejavu-core) at the
// sizes and depths the toolkit loads, their tables where the format puts them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(AssetFontPeer, BinaryFontsFromLvFontConv) {
    const fs::path dir = vtest::scratch_dir("asset_font");
    const struct {
        const char* size;
        const char* bpp;
        size_t bytes;
    } cases[] = {{"9", "1", 892}, {"9", "4", 2160}, {"13", "1", 1184}, {"13", "4", 3388}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.size) + " px, " + c.bpp + " bpp");
        const vtest::CommandRun run =
            vtest::run_command({std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-asset", "font", kDejaVu,
                                "out.font", "--size", c.size, "--bpp", c.bpp},
                               dir);
        ASSERT_EQ(run.code, 0) << run.err;
        const std::vector<uint8_t> font = vtest::load_file(dir / "out.font");
        ASSERT_EQ(font.size(), c.bytes);
        // Tables back to back, each its size (padded to 4) and a label: head, cmap, loca, glyf.
        size_t at = 0;
        for (const char* label : {"head", "cmap", "loca", "glyf"}) {
            ASSERT_LE(at + 8, font.size());
            EXPECT_EQ(std::string(font.begin() + static_cast<long>(at + 4),
                                  font.begin() + static_cast<long>(at + 8)),
                      label);
            at += u32(font, at);
        }
        EXPECT_EQ(at, font.size()) << "no kerning table for DejaVu Sans";
    }
    fs::remove_all(dir);
}

} // namespace
