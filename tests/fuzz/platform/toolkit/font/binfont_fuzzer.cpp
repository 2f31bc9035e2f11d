// The binary font reader on any file on the card, read through the toolkit's file system as the font
// registry loads a font a screen names. After a load, a few letters of every character map (its first,
// middle and last) and some fixed ones are described, their bitmaps read to the last byte and drawn as text
// with kerning between them: that is where a bad offset or size in the tables would reach past the font.
// Loaded and freed, or refused, the font leaves the heap as it found it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/font/lv_binfont_loader.h"
#include "platform/toolkit/font/lv_font_fmt_txt.h"
#include "tests/fuzz/support/fake_card_file.h"
#include "tests/fuzz/support/heap_balance.h"

namespace {

constexpr char kPath[] = "/ext/apps_assets/shared/fonts/fuzz.font";
constexpr uint32_t kFixedLetters[] = {' ', 'A', 'g', 'W', '0', 0xB0, 0x410, 0xFFFD, 0x10FFFF};

// The first, middle and last letter of each character map, then the fixed ones.
std::vector<uint32_t> letters_of(const lv_font_t* font) {
    const auto* dsc = static_cast<const lv_font_fmt_txt_dsc_t*>(font->dsc);
    std::vector<uint32_t> letters;
    for (uint32_t i = 0; i < dsc->cmap_num; ++i) {
        const lv_font_fmt_txt_cmap_t& cmap = dsc->cmaps[i];
        uint32_t last = cmap.range_length == 0 ? 0 : cmap.range_length - 1u;
        for (uint32_t offset : {0u, last / 2, last})
            letters.push_back(cmap.range_start + offset);
        if (cmap.unicode_list != nullptr && cmap.list_length > 0)
            letters.push_back(cmap.range_start + cmap.unicode_list[cmap.list_length - 1]);
    }
    letters.insert(letters.end(), std::begin(kFixedLetters), std::end(kFixedLetters));
    return letters;
}

void append_utf8(std::string* text, uint32_t letter) {
    if (letter == 0 || letter > 0x10FFFF)
        return;
    if (letter < 0x80) {
        *text += static_cast<char>(letter);
    } else if (letter < 0x800) {
        *text += static_cast<char>(0xC0 | letter >> 6);
        *text += static_cast<char>(0x80 | (letter & 0x3F));
    } else if (letter < 0x10000) {
        *text += static_cast<char>(0xE0 | letter >> 12);
        *text += static_cast<char>(0x80 | (letter >> 6 & 0x3F));
        *text += static_cast<char>(0x80 | (letter & 0x3F));
    } else {
        *text += static_cast<char>(0xF0 | letter >> 18);
        *text += static_cast<char>(0x80 | (letter >> 12 & 0x3F));
        *text += static_cast<char>(0x80 | (letter >> 6 & 0x3F));
        *text += static_cast<char>(0x80 | (letter & 0x3F));
    }
}

// Every byte of the glyph's bitmap, as the renderer would read it.
void read_bitmap(lv_font_glyph_dsc_t* glyph) {
    const auto* bitmap = static_cast<const uint8_t*>(lv_font_get_glyph_bitmap(glyph));
    if (bitmap == nullptr)
        return;
    uint32_t bytes = (static_cast<uint32_t>(glyph->box_w) * glyph->box_h * glyph->format + 7) / 8;
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        sum = sum + bitmap[i];
}

void use_font(const lv_font_t* font) {
    std::vector<uint32_t> letters = letters_of(font);
    std::string text;
    for (size_t i = 0; i < letters.size(); ++i) {
        lv_font_glyph_dsc_t glyph;
        uint32_t next = i + 1 < letters.size() ? letters[i + 1] : 0;
        if (lv_font_get_glyph_dsc(font, &glyph, letters[i], next))
            read_bitmap(&glyph);
        append_utf8(&text, letters[i]);
        if (i % 7 == 6)
            text += '\n';
    }
    // A small screen's worth of lines, wrapped, with the text partly outside it.
    std::vector<uint8_t> pixels(40 * 20, 0);
    lv_draw_buf_t buf;
    lv_draw_buf_init(&buf, 40, 20, LV_COLOR_FORMAT_L8, 0, pixels.data(), pixels.size());
    lv_layer_t layer;
    lv_layer_init(&layer, &buf, 0, 0);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    dsc.text = text.c_str();
    dsc.font = font;
    dsc.color = lv_color_white();
    lv_area_t area = {-3, -2, 36, 30};
    lv_draw_label(&layer, &dsc, &area);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(kPath, data, size, [](File*) {
        lv_storage_driver_init();
        size_t free_before = fuzz_support::heap_free_bytes();
        if (lv_font_t* font = lv_binfont_create(kPath)) {
            use_font(font);
            lv_binfont_destroy(font);
        }
        fuzz_support::expect_heap_back_to(free_before);
    });
    return 0;
}
