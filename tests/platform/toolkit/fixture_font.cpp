/*
 * Packs glyph pictures written as hex digits into the bitmap, glyph, character map and kerning
 * tables of an LVGL text font. Glyphs are sorted and packed first, kerning letters are then turned
 * into glyph ids, and the tables are linked last. The font points into the object's own vectors,
 * so it lives only as long as the object.
 */
#include "tests/platform/toolkit/fixture_font.h"

#include <algorithm>
#include <stdexcept>

namespace vtest {

FixtureFont::FixtureFont(uint8_t bpp, int32_t line_height, int32_t base_line,
                         std::vector<FixtureGlyph> glyphs, std::vector<FixtureKern> kerning) {
    // Ids follow letter order, so a letter's place in the sorted list plus one is its glyph id.
    std::sort(glyphs.begin(), glyphs.end(), [](const auto& a, const auto& b) { return a.letter < b.letter; });
    glyph_dsc_.push_back({}); // id 0 is reserved
    for (const FixtureGlyph& g : glyphs) {
        lv_font_fmt_txt_glyph_dsc_t dsc{};
        dsc.bitmap_index = (uint32_t)bitmap_.size();
        // Advances are stored in sixteenths of a pixel: 3 becomes 48.
        dsc.adv_w = (uint32_t)g.advance * 16;
        dsc.box_w = (uint8_t)(g.rows.empty() ? 0 : g.rows[0].size());
        dsc.box_h = (uint8_t)g.rows.size();
        dsc.ofs_x = (int8_t)g.ofs_x;
        dsc.ofs_y = (int8_t)g.ofs_y;
        uint32_t bit = 0;
        // Rows run on without padding, and only the glyph's end is rounded up to a byte: 2 x 3 at
        // 1 bit, "11", "01", "11", packs to 0xDC.
        std::vector<uint8_t> packed((dsc.box_w * dsc.box_h * bpp + 7) / 8);
        for (const std::string& row : g.rows) {
            for (char c : row) {
                uint32_t value = (uint32_t)std::stoul(std::string(1, c), nullptr, 16);
                if (bpp == 8) {
                    // Spreads one digit over the full byte: F gives 255, 4 gives 68.
                    value *= 17;
                } else if (value >= (1u << bpp)) {
                    throw std::invalid_argument("pixel value above the font's bits per pixel");
                }
                for (int k = bpp - 1; k >= 0; --k, ++bit) {
                    packed[bit / 8] |= (uint8_t)(((value >> k) & 1u) << (7 - bit % 8));
                }
            }
        }
        bitmap_.insert(bitmap_.end(), packed.begin(), packed.end());
        glyph_dsc_.push_back(dsc);
        unicode_list_.push_back((uint16_t)g.letter);
    }
    // Needs the finished letter list; both letters of a pair must be among the glyphs.
    auto id_of = [&](uint32_t letter) {
        auto at = std::find(unicode_list_.begin(), unicode_list_.end(), letter);
        return (uint8_t)(at - unicode_list_.begin() + 1);
    };
    std::sort(kerning.begin(), kerning.end(), [&](const auto& a, const auto& b) {
        return std::pair(id_of(a.left), id_of(a.right)) < std::pair(id_of(b.left), id_of(b.right));
    });
    for (const FixtureKern& k : kerning) {
        kern_ids_.push_back(id_of(k.left));
        kern_ids_.push_back(id_of(k.right));
        kern_values_.push_back(k.value);
    }
    bitmap_.push_back(0); // never empty
    cmap_.range_start = 0;
    // With the range starting at 0, list entries are the letters' own codes.
    cmap_.range_length = 0xFFFF;
    cmap_.glyph_id_start = 1;
    // Pointers are taken only once the vectors have stopped growing, since a reallocation would
    // leave them dangling.
    cmap_.unicode_list = unicode_list_.data();
    cmap_.list_length = (uint16_t)unicode_list_.size();
    cmap_.type = LV_FONT_FMT_TXT_CMAP_SPARSE_TINY;
    kern_pairs_.glyph_ids = kern_ids_.data();
    kern_pairs_.values = kern_values_.data();
    kern_pairs_.pair_cnt = (uint32_t)kern_values_.size();
    dsc_.glyph_bitmap = bitmap_.data();
    dsc_.glyph_dsc = glyph_dsc_.data();
    dsc_.cmaps = &cmap_;
    dsc_.kern_dsc = kerning.empty() ? nullptr : &kern_pairs_;
    dsc_.kern_scale = 16;
    dsc_.cmap_num = 1;
    dsc_.bpp = bpp;
    font_.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font_.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font_.line_height = line_height;
    font_.base_line = base_line;
    font_.dsc = &dsc_;
}

} // namespace vtest
