/*
 * Draws a pixel font's glyphs into a grid of equal cells: one pass collects the glyphs and the
 * widest advance, which fix the picture's size, and a second sets their ink.
 */
#include "tools/asset/font_sample.h"

#include <algorithm>

#include "tools/asset/asset_error.h"

namespace vasset {
namespace {

constexpr size_t kPerRow = 16;

} // namespace

RgbaImage font_sample(const BdfFont& font, const std::vector<CodeRange>& ranges) {
    std::vector<const BdfGlyph*> glyphs;
    // Starting at 1 keeps the cells from having no width when every advance is 0.
    int cell_w = 1;
    for (const CodeRange& range : ranges)
        for (uint32_t code : range)
            if (auto it = font.glyphs.find(code); it != font.glyphs.end()) {
                glyphs.push_back(&it->second);
                cell_w = std::max(cell_w, it->second.advance);
            }
    if (glyphs.empty())
        throw AssetError("the font has none of the glyphs");
    const int cell_h = std::max(1, font.ascent + font.descent);
    // Rounds up, so 17 glyphs take two rows.
    const size_t rows = (glyphs.size() + kPerRow - 1) / kPerRow;
    RgbaImage image(kPerRow * static_cast<size_t>(cell_w), rows * static_cast<size_t>(cell_h));
    // Visits the alpha bytes only, to make the background opaque.
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    for (size_t n = 0; n < glyphs.size(); n++) {
        const BdfGlyph& g = *glyphs[n];
        const int left = static_cast<int>(n % kPerRow) * cell_w + g.x_offset;
        // The base line lies descent rows above the cell's bottom.
        const int bottom = static_cast<int>(n / kPerRow) * cell_h + cell_h - 1 - font.descent - g.y_offset;
        for (int row = 0; row < g.height; row++)
            for (int x = 0; x < g.width; x++) {
                const int px = left + x;
                // The bitmap's last row lands on bottom. With cell_h 10, descent 2 and y_offset 0,
                // bottom is 7 in the first grid row, and a glyph 7 high starts at 1.
                const int py = bottom - (g.height - 1 - row);
                // Offsets can push ink out of its cell. Ink beyond the picture is dropped; the
                // rest may fall into a neighbouring cell.
                if (g.rows[static_cast<size_t>(row)][static_cast<size_t>(x)] && px >= 0 && py >= 0 &&
                    px < static_cast<int>(image.width) && py < static_cast<int>(image.height))
                    std::fill_n(image.pixel(static_cast<size_t>(px), static_cast<size_t>(py)), 3, 255);
            }
    }
    return image;
}

} // namespace vasset
