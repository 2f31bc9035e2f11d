#include "platform/toolkit/misc/lv_text.h"

#include <algorithm>

uint32_t lv_text_encoded_next(const char* txt, uint32_t* i) {
    const uint8_t* s = (const uint8_t*)txt + *i;
    uint8_t first = s[0];
    if (first == 0) {
        return 0;
    }
    uint32_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (length == 1) {
        *i += 1;
        return first;
    }
    uint32_t letter = first & (0x3F >> (length - 1));
    for (uint32_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80) {
            *i += 1; // not a sequence: the lead byte stands alone
            return first;
        }
        letter = letter << 6 | (s[k] & 0x3F);
    }
    *i += length;
    return letter;
}

static bool is_line_break(uint32_t letter) {
    return letter == '\n' || letter == '\r';
}

// Length of "\n", "\r" or "\r\n" at txt[i], 0 when there is none.
static uint32_t line_break_length(const char* txt, uint32_t i) {
    if (txt[i] == '\r') {
        return txt[i + 1] == '\n' ? 2 : 1;
    }
    return txt[i] == '\n' ? 1 : 0;
}

uint32_t lv_text_get_next_line(const char* txt, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag) {
    if ((flag & LV_TEXT_FLAG_EXPAND) != 0) {
        max_width = LV_COORD_MAX;
    }
    int32_t width = 0;       // of the letters taken so far, a letter space after each
    uint32_t i = 0;          // next byte to look at
    uint32_t break_at = 0;   // just after the last space, 0 when none yet
    int32_t break_width = 0; // width of the line before the spaces there
    int32_t visible = 0;     // width up to the last letter that is not a space
    uint32_t length = 0;
    int32_t used = 0;
    while (true) {
        uint32_t brk = line_break_length(txt, i);
        if (txt[i] == 0 || brk != 0) {
            length = i + brk;
            used = std::max(width - letter_space, 0);
            break;
        }
        uint32_t next = i;
        uint32_t letter = lv_text_encoded_next(txt, &next);
        uint32_t peek = next;
        uint32_t letter_next = lv_text_encoded_next(txt, &peek);
        int32_t letter_width =
            lv_font_get_glyph_width(font, letter, is_line_break(letter_next) ? 0 : letter_next);
        if (letter == ' ') {
            // A space where the line breaks stays at its end and takes no width.
            break_at = next;
            break_width = visible;
        } else if (i != 0 && width + letter_width > max_width) {
            if (break_at != 0) {
                length = break_at;
                used = break_width;
            } else {
                // A word longer than the line breaks before this letter.
                length = i;
                used = std::max(width - letter_space, 0);
            }
            break;
        }
        width += letter_width + letter_space;
        if (letter != ' ') {
            visible = width - letter_space;
        }
        i = next;
    }
    if (used_width != nullptr) {
        *used_width = used;
    }
    return length;
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space) {
    int32_t width = 0;
    uint32_t i = 0;
    while (i < length && txt[i] != 0) {
        uint32_t letter = lv_text_encoded_next(txt, &i);
        uint32_t peek = i;
        uint32_t letter_next = i < length ? lv_text_encoded_next(txt, &peek) : 0;
        if (is_line_break(letter)) {
            continue;
        }
        width += lv_font_get_glyph_width(font, letter, letter_next) + letter_space;
    }
    return std::max(width - letter_space, 0);
}

void lv_text_get_size(lv_point_t* size_res, const char* txt, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag) {
    int32_t line_height = lv_font_get_line_height(font);
    int32_t width = 0;
    int32_t lines = 0;
    uint32_t start = 0;
    while (txt[start] != 0) {
        int32_t used = 0;
        uint32_t length = lv_text_get_next_line(txt + start, font, letter_space, max_width, &used, flag);
        width = std::max(width, used);
        ++lines;
        start += length;
    }
    // An empty text, or one ending with a line break, has an empty last line.
    if (lines == 0 || txt[start - 1] == '\n' || txt[start - 1] == '\r') {
        ++lines;
    }
    size_res->x = width;
    size_res->y = lines * line_height + (lines - 1) * line_space;
}
