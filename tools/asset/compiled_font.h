#pragma once
// Pixel fonts for the toolkit's compiled text-font format: the glyphs of chosen character ranges cut to their
// ink and packed 1 bit a pixel, the character maps that find them, and the C++ source of the font records.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/asset/bdf_font.h"

namespace vasset {

// The codes of one character map, ascending.
using CodeRange = std::vector<uint32_t>;

// The five ranges of the built-in fonts: U+0020..U+005F, U+0061..U+007E, Latin-1 signs and U+0401,
// U+0410..U+044F, and U+0451 with punctuation, sub- and superscripts, currency signs, arrows and signs.
const std::vector<CodeRange>& builtin_font_ranges();

struct PackedGlyph {
    uint32_t code = 0;
    int advance = 0;
    int box_w = 0;
    int box_h = 0;
    int ofs_x = 0;
    int ofs_y = 0;               // the box's bottom above the base line
    std::vector<uint8_t> bitmap; // box_w x box_h bits, rows from the top, no row padding, first bit highest
};

// Finds code c of range_start .. range_start + range_length - 1 as glyph_id_start + (c - range_start), or,
// with offsets, as glyph_id_start + i where offsets[i] = c - range_start.
struct CharacterMap {
    uint32_t range_start = 0;
    uint32_t range_length = 0;
    uint32_t glyph_id_start = 0;
    std::vector<uint16_t> offsets;
};

struct CompiledFont {
    std::vector<PackedGlyph> glyphs; // glyph id i + 1 (id 0 stands for none)
    std::vector<CharacterMap> cmaps;
};

// The glyphs of the ranges that the font has; a range the font has none of gets no map.
CompiledFont extract_glyphs(const BdfFont& font, const std::vector<CodeRange>& ranges);
// Source defining `const lv_font_t <name>` (1 bit a pixel, no kerning) and its tables.
std::string compiled_font_source(const CompiledFont& font, const std::string& name, int line_height,
                                 int base_line, const std::string& origin);

} // namespace vasset
