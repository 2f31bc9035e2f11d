#pragma once
// A font read back from the C source lv_font_conv writes with `--format lvgl`: its tables parsed from the
// text into compiled text-font records, so the toolkit can use it as if it had been compiled in.

#include "platform/toolkit/font/lv_font_fmt_txt.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vtest {

class LvglFontSource {
  public:
    // Throws std::runtime_error when the text lacks a table the font needs.
    explicit LvglFontSource(const std::string& c_source);
    LvglFontSource(const LvglFontSource&) = delete;
    LvglFontSource& operator=(const LvglFontSource&) = delete;

    const lv_font_t* font() const { return &font_; }
    // Every code point the character maps name, in map order.
    std::vector<uint32_t> letters() const;
    // Takes the advance of each glyph from a font with the same glyph ids.
    void take_advances_from(const lv_font_fmt_txt_dsc_t& other);

  private:
    std::vector<uint8_t> bitmap_;
    std::vector<lv_font_fmt_txt_glyph_dsc_t> glyph_dsc_;
    std::deque<std::vector<uint16_t>> lists_; // unicode and glyph id lists of the maps
    std::deque<std::vector<uint8_t>> byte_lists_;
    std::vector<lv_font_fmt_txt_cmap_t> cmaps_;
    std::vector<uint8_t> kern_ids8_;
    std::vector<uint16_t> kern_ids16_;
    std::vector<int8_t> kern_values_;
    std::vector<uint8_t> left_classes_;
    std::vector<uint8_t> right_classes_;
    lv_font_fmt_txt_kern_pair_t kern_pairs_{};
    lv_font_fmt_txt_kern_classes_t kern_classes_{};
    lv_font_fmt_txt_dsc_t dsc_{};
    lv_font_t font_{};
};

} // namespace vtest
