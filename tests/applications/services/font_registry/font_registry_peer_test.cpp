// Fonts made by lv_font_conv, handed out by the registry from the card through the toolkit's storage
// driver, draw the same pixels as lv_font_conv's C source of the same font read back as compiled records.
#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "platform/toolkit/draw/lv_draw.h"
#include "tests/applications/services/font_registry/font_registry_fixture.h"
#include "tests/platform/toolkit/font/lvgl_font_source.h"

#include <gtest/gtest.h>

#include <memory>

namespace font_registry_test {
namespace {

struct PeerFont {
    const char* name;
    const char* ttf;
    int size;
    int bpp;
    bool kerned; // lv_font_conv then keeps advances in sixteenths of a pixel in both outputs
};

void PrintTo(const PeerFont& font, std::ostream* os) {
    *os << font.name;
}

// text drawn white on black into a 160 x 40 L8 buffer, in the image.
std::vector<uint8_t> draw_text(const lv_font_t* font, const char* text) {
    std::vector<uint8_t> pixels(160 * 40, 0);
    lv_draw_buf_t buf;
    EXPECT_EQ(lv_draw_buf_init(&buf, 160, 40, LV_COLOR_FORMAT_L8, 0, pixels.data(), pixels.size()),
              LV_RESULT_OK);
    lv_layer_t layer;
    lv_layer_init(&layer, &buf, 0, 0);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.color = lv_color_white();
    dsc.font = font;
    dsc.text = text;
    lv_area_t area = {1, 1, 158, 38};
    lv_draw_label(&layer, &dsc, &area);
    return pixels;
}

class FontRegistryPeer : public FontRegistryTest, public testing::WithParamInterface<PeerFont> {};

TEST_P(FontRegistryPeer, AFontFromTheCardDrawsAsItsCSource) {
    const PeerFont& font = GetParam();
    const std::string path = kFonts + font.name + ".font";
    put(path, lv_font_conv_font(font.ttf, font.size, font.bpp));
    std::vector<uint8_t> c_source = lv_font_conv_font(font.ttf, font.size, font.bpp, true);
    vtest::LvglFontSource source(std::string(c_source.begin(), c_source.end()));
    run_with_registry([&](FontRegistry* registry) {
        const lv_font_t* loaded = font_registry_load_font(registry, path.c_str());
        ASSERT_NE(loaded, &lv_font_tamo_regular_5); // the default: not loaded
        EXPECT_EQ(loaded->line_height, source.font()->line_height);
        EXPECT_EQ(loaded->base_line, source.font()->base_line);
        if (!font.kerned) // whole pixels in the binary file: only the glyphs are compared
            source.take_advances_from(*static_cast<const lv_font_fmt_txt_dsc_t*>(loaded->dsc));
        const char* text = "Installing update... 42 %\nAVAWAY Tjo, fi {~}";
        std::vector<uint8_t> drawn = draw_text(loaded, text);
        EXPECT_EQ(drawn, draw_text(source.font(), text));
        EXPECT_NE(drawn, std::vector<uint8_t>(drawn.size(), 0));
        font_registry_unload_font(registry, loaded);
    });
}

INSTANTIATE_TEST_SUITE_P(LvFontConv, FontRegistryPeer,
                         testing::Values(PeerFont{"sans9_bpp1", "DejaVuSans.ttf", 9, 1, false},
                                         PeerFont{"sans11_bpp2", "DejaVuSans.ttf", 11, 2, false},
                                         PeerFont{"sans13_bpp4", "DejaVuSans.ttf", 13, 4, false},
                                         PeerFont{"serif13_bpp2_kerned", "DejaVuSerif.ttf", 13, 2, true}),
                         [](const testing::TestParamInfo<PeerFont>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace font_registry_test
