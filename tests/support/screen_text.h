#pragma once
// Screens as tests compare them: a frame of either panel, the ink of a text in a font as the toolkit draws
// it, and where that ink appears in a frame.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/toolkit/lvgl.h"

namespace vtest {

// One display's frame as the toolkit rendered it.
struct PanelFrame {
    int32_t width = 0;
    int32_t height = 0;
    lv_color_format_t format = LV_COLOR_FORMAT_L8;
    std::vector<uint8_t> pixels;

    // Grey for L8, luminance for RGB888.
    uint8_t level(int32_t x, int32_t y) const;
    lv_color_t rgb(int32_t x, int32_t y) const;
};

// The ink of a text as a font draws it: rows of '#' (ink) and '.', cut to the ink.
struct TextInk {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::string> rows;
};

// Where the ink appears in a frame, exactly and with blank around it inside its box; several places or none
// give no place.
struct TextPlace {
    bool found = false;
    int32_t x = 0;
    int32_t y = 0;
};

// Renders text in font on a display of its own, under the toolkit's lock (on a kernel task, while the
// toolkit runs).
TextInk text_ink(const lv_font_t* font, const char* text);

TextPlace find_text(const PanelFrame& frame, const TextInk& ink);
// The frame as rows of '.' dark (level below 64), '+' mid, '#' bright, for failure messages.
std::string picture(const PanelFrame& frame);
// The length of the run of pixels at level ≥ 128 that starts at (x, y) and goes right.
int32_t bright_run(const PanelFrame& frame, int32_t x, int32_t y);

} // namespace vtest
