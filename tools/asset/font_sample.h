#pragma once
// A picture of a pixel font: its glyphs of the built-in fonts' character ranges in a grid, for looking at.

#include "tools/asset/bdf_font.h"
#include "tools/asset/compiled_font.h"
#include "tools/asset/rgba_image.h"

namespace vasset {

// The glyphs the font has of the ranges, 16 a row in cells of the widest advance by ascent + descent, white
// ink on black, each on its base line.
RgbaImage font_sample(const BdfFont& font, const std::vector<CodeRange>& ranges);

} // namespace vasset
