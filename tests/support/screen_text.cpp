/*
 * Finds text on a rendered frame by its pixels. text_ink draws the text alone on a temporary
 * display and trims it to a pattern of lit and dark pixels, which find_text then slides over a
 * frame. Both count a pixel as lit from level 64, so the two thresholds must change together.
 * PanelFrame hides the pixel format from them, and picture and bright_run read frames through it
 * too.
 */
#include "tests/support/screen_text.h"

#include <algorithm>

#include "tests/platform/toolkit/buffer_display.h"

namespace vtest {

namespace {

void flush(lv_display_t* display, const lv_area_t*, uint8_t*) {
    lv_display_flush_ready(display);
}

} // namespace

uint8_t PanelFrame::level(int32_t x, int32_t y) const {
    if (format == LV_COLOR_FORMAT_L8) {
        return pixels.at(static_cast<size_t>(y) * width + x);
    }
    // level and rgb call each other, but each only for the format the other reads directly, so the
    // calls end.
    return lv_color_luminance(rgb(x, y));
}

lv_color_t PanelFrame::rgb(int32_t x, int32_t y) const {
    if (format == LV_COLOR_FORMAT_L8) {
        uint8_t v = level(x, y);
        return lv_color_t{v, v, v};
    }
    // Rows are packed without padding, three bytes a pixel. at() throws when the place lies beyond
    // the buffer.
    size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return lv_color_t{pixels.at(at), pixels.at(at + 1), pixels.at(at + 2)};
}

TextInk text_ink(const lv_font_t* font, const char* text) {
    constexpr int32_t kSide = 200;
    std::vector<uint8_t> buffer;
    lv_lock();
    // The caller's default display is put back after the temporary one is deleted.
    lv_display_t* previous = lv_display_get_default();
    lv_display_t* display = create_buffer_display(kSide, 40, LV_COLOR_FORMAT_L8, buffer, flush, nullptr);
    lv_obj_t* label = lv_label_create(lv_display_get_screen_active(display));
    lv_obj_set_style_text_font(label, font, LV_PART_MAIN);
    lv_obj_set_style_text_color(label, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(label, text);
    // Text must fit in what is left of the 200 x 40 display from here, as ink past the edge is cut
    // off.
    lv_obj_set_pos(label, 4, 4);
    // Renders at once, so the buffer is complete before the display goes.
    lv_refr_now(display);
    lv_display_delete(display);
    lv_display_set_default(previous);
    lv_unlock();

    PanelFrame frame{kSide, 40, LV_COLOR_FORMAT_L8, buffer};
    // An inside-out box: the first lit pixel sets all four sides, and x2 stays -1 when there is
    // none, as for a text of spaces.
    int32_t x1 = kSide, y1 = 40, x2 = -1, y2 = -1;
    for (int32_t y = 0; y < 40; y++) {
        for (int32_t x = 0; x < kSide; x++) {
            if (frame.level(x, y) >= 64) {
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
            }
        }
    }
    TextInk ink;
    if (x2 < 0) {
        return ink;
    }
    ink.width = x2 - x1 + 1;
    ink.height = y2 - y1 + 1;
    for (int32_t y = y1; y <= y2; y++) {
        std::string row;
        for (int32_t x = x1; x <= x2; x++) {
            row += frame.level(x, y) >= 64 ? '#' : '.';
        }
        ink.rows.push_back(row);
    }
    return ink;
}

TextPlace find_text(const PanelFrame& frame, const TextInk& ink) {
    TextPlace place;
    int matches = 0;
    for (int32_t y = 0; y + ink.height <= frame.height; y++) {
        for (int32_t x = 0; x + ink.width <= frame.width; x++) {
            bool same = true;
            for (int32_t dy = 0; same && dy < ink.height; dy++) {
                for (int32_t dx = 0; same && dx < ink.width; dx++) {
                    // Dark pixels must match as well, so a solid bright area does not pass for the
                    // text.
                    same = (frame.level(x + dx, y + dy) >= 64) == (ink.rows[dy][dx] == '#');
                }
            }
            if (same) {
                matches++;
                place = {true, x, y};
            }
        }
    }
    // Text found twice counts as not found, since its place would be ambiguous.
    return matches == 1 ? place : TextPlace{};
}

std::string picture(const PanelFrame& frame) {
    std::string out;
    for (int32_t y = 0; y < frame.height; y++) {
        for (int32_t x = 0; x < frame.width; x++) {
            uint8_t v = frame.level(x, y);
            // Three steps: below 64 '.', 64 to 191 '+', from 192 '#'.
            out += v < 64 ? '.' : v < 192 ? '+' : '#';
        }
        out += '\n';
    }
    return out;
}

int32_t bright_run(const PanelFrame& frame, int32_t x, int32_t y) {
    int32_t run = 0;
    // The width is tested first, so a run that reaches the right edge ends there and does not read
    // into the next row.
    while (x + run < frame.width && frame.level(x + run, y) >= 128) {
        run++;
    }
    return run;
}

} // namespace vtest
