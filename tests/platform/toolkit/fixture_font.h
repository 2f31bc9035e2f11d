#pragma once
// A compiled text font drawn in the test: each glyph a picture of hex digits, one a pixel (0 empty up
// to the largest value of the font's bits per pixel; at 8 bits a digit d stands for d x 17).

#include "platform/toolkit/font/lv_font_fmt_txt.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vtest {

struct FixtureGlyph {
    uint32_t letter;
    int advance; // whole pixels
    int ofs_x;
    int ofs_y;
    std::vector<std::string> rows; // top first, all of one length
};

struct FixtureKern {
    uint32_t left;
    uint32_t right;
    int8_t value; // 4.4 fixed point, scale 16: 16 is one pixel
};

class FixtureFont {
  public:
    FixtureFont(uint8_t bpp, int32_t line_height, int32_t base_line, std::vector<FixtureGlyph> glyphs,
                std::vector<FixtureKern> kerning = {});
    FixtureFont(const FixtureFont&) = delete;
    FixtureFont& operator=(const FixtureFont&) = delete;

    const lv_font_t* font() const { return &font_; }

  private:
    std::vector<uint8_t> bitmap_;
    std::vector<lv_font_fmt_txt_glyph_dsc_t> glyph_dsc_;
    std::vector<uint16_t> unicode_list_;
    std::vector<uint8_t> kern_ids_;
    std::vector<int8_t> kern_values_;
    lv_font_fmt_txt_kern_pair_t kern_pairs_{};
    lv_font_fmt_txt_cmap_t cmap_{};
    lv_font_fmt_txt_dsc_t dsc_{};
    lv_font_t font_{};
};

} // namespace vtest
