#include "lib/lvgl_addons/extensions/lv_label_ext.h"

#include "lib/runtime/check/check.h"

void lv_label_ext_set_anim_speed(lv_obj_t* label, uint32_t px_per_min) {
    LV_ASSERT_NULL(label);
    mavo_check(px_per_min > 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    // One turn of a scrolling label is its text and the gap of LV_LABEL_WAIT_CHAR_COUNT spaces after it.
    int64_t turn_width = lv_obj_get_self_width(label) +
                         LV_LABEL_WAIT_CHAR_COUNT * (int64_t)lv_font_get_glyph_width(font, ' ', ' ');
    uint32_t duration = (uint32_t)(turn_width * 60000 / px_per_min);
    if (duration == lv_obj_get_style_anim_duration(label, LV_PART_MAIN)) {
        return;
    }
    // Setting the style sends the label its style-changed event, on which it scrolls at the new pace.
    lv_obj_set_style_anim_duration(label, duration, LV_PART_MAIN);
}

void lv_label_ext_set_max_lines(lv_obj_t* label, uint32_t max_lines) {
    LV_ASSERT_NULL(label);
    mavo_check(max_lines > 0);
    const lv_font_t* font = lv_obj_get_style_text_font(label, LV_PART_MAIN);
    int32_t line_space = lv_obj_get_style_text_line_space(label, LV_PART_MAIN);
    int32_t max_height =
        (int32_t)max_lines * lv_font_get_line_height(font) + ((int32_t)max_lines - 1) * line_space;
    lv_obj_set_style_max_height(label, max_height, LV_PART_MAIN);
}
