#pragma once
// Pixel fonts in the Glyph Bitmap Distribution Format (BDF, the text form of the X11 fonts): the font's
// ascent and descent and each encoded glyph's box, advance and bits.

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace vasset {

struct BdfGlyph {
    uint32_t code = 0;
    int advance = 0; // pixels
    int width = 0;   // the box
    int height = 0;
    int x_offset = 0;                    // of the box's left edge from the pen
    int y_offset = 0;                    // of the box's bottom row above the base line (negative: below)
    std::vector<std::vector<bool>> rows; // height rows of width pixels, from the top
};

struct BdfFont {
    int ascent = 0;
    int descent = 0;
    std::map<uint32_t, BdfGlyph> glyphs; // by code point; glyphs without an encoding are left out
};

// AssetError (naming `what` and the line) when the text is not a BDF font.
BdfFont read_bdf(std::istream& in, const std::string& what);

} // namespace vasset
