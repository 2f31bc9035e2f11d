/*
 * Shows text in an inner toolkit label that points at a string owned by the widget instead of
 * copying it. The text setters therefore change the string first and then hand its pointer over
 * again. Size changes of the widget decide whether the inner label fills it or follows the text. A
 * font is borrowed from the registry, and the destructor gives it back before it closes the
 * record.
 */
#include "applications/services/gui/modules/label/label.h"

#include <stdarg.h>

#include "applications/services/font_registry/font_registry.h"
#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/string/string.h"
#include "platform/toolkit/core/lv_obj_private.h"

struct Label {
    Widget base;
    lv_obj_t* label;
    MavoString* text; // the inner label shows this buffer
    // Opened with the first font the label is given, so that labels in the theme's font need no registry.
    FontRegistry* font_registry;
    // Null until label_set_font is called; a label holds one font at a time.
    const lv_font_t* loaded_font;
    // Kept in the widget because the inner label's style stores only a pointer to it.
    lv_anim_t long_content_anim_template;
};

static void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    // This resets the whole template, so it has to come before the setters. With both delays at 0
    // there is no rest between rounds.
    lv_anim_init(&label->long_content_anim_template);
    lv_anim_set_delay(&label->long_content_anim_template, 0);
    lv_anim_set_repeat_delay(&label->long_content_anim_template, 0);
    lv_anim_set_repeat_count(&label->long_content_anim_template, LV_ANIM_REPEAT_INFINITE);
    label->label = lv_label_create(obj);
    lv_obj_set_style_anim(label->label, &label->long_content_anim_template, LV_PART_MAIN);
    label->text = mavo_string_alloc();
    lv_label_set_text_static(label->label, mavo_string_get_cstr(label->text));
}

static void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    Label* label = (Label*)obj;
    // The toolkit deletes children before it runs the parent's destructor, so the inner label is
    // already gone when its buffer and font are released.
    mavo_string_free(label->text);
    if (label->loaded_font) {
        font_registry_unload_font(label->font_registry, label->loaded_font);
    }
    if (label->font_registry) {
        mavo_record_close(RECORD_FONT_REGISTRY);
    }
}

// The inner label fills the widget when the widget's size is given (by its style or by a layout), and
// follows its text when the widget is content-sized.
static int32_t label_inner_size(int32_t own_style, bool set_by_layout) {
    // A content-sized widget takes its size from the inner label, which therefore cannot be a
    // percentage of the widget. A style width of 40 gives 100 percent, and so does a content width
    // that flex grow has overridden.
    return own_style != LV_SIZE_CONTENT || set_by_layout ? LV_PCT(100) : LV_SIZE_CONTENT;
}

static void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if (lv_obj_event_base(&label_class, e) != LV_RESULT_OK) {
        return;
    }
    if (lv_event_get_code(e) != LV_EVENT_SIZE_CHANGED) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    Label* label = (Label*)obj;
    // The axes are decided separately: with a width of 60 and a content height, the inner label
    // fills the width, wraps its text there, and its lines set the widget's height.
    lv_obj_set_size(label->label, label_inner_size(lv_obj_get_style_width(obj, LV_PART_MAIN), obj->w_layout),
                    label_inner_size(lv_obj_get_style_height(obj, LV_PART_MAIN), obj->h_layout));
}

const lv_obj_class_t label_class = {
    .base_class = &widget_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = NULL,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(Label),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

Label* label_alloc(Widget* parent) {
    return (Label*)widget_create(&label_class, parent);
}

Widget* label_get_base(Label* label) {
    mavo_check(label);
    return &label->base;
}

static void label_show_text(Label* label) {
    // A change of text may move the string's buffer, and the toolkit measures the text again only
    // when it is told, so this follows every change.
    lv_label_set_text_static(label->label, mavo_string_get_cstr(label->text));
}

void label_set_text(Label* label, const char* text) {
    mavo_check(label);
    mavo_check(text);
    mavo_string_set_str(label->text, text);
    label_show_text(label);
}

void label_set_text_fmt(Label* label, const char* fmt, ...) {
    mavo_check(label);
    mavo_check(fmt);
    va_list args;
    va_start(args, fmt);
    mavo_string_vprintf(label->text, fmt, args);
    va_end(args);
    label_show_text(label);
}

void label_set_text_color(Label* label, Color color) {
    mavo_check(label);
    lv_obj_set_style_text_color(label->label, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    // lv_color_t has no opacity of its own, so a goes into a separate style: 0 hides the text, 255
    // shows it in full.
    lv_obj_set_style_text_opa(label->label, color.a, LV_PART_MAIN);
}

void label_set_font(Label* label, const char* font_path) {
    mavo_check(label);
    mavo_check(font_path);
    if (!label->font_registry) {
        label->font_registry = (FontRegistry*)mavo_record_open(RECORD_FONT_REGISTRY);
    }
    if (label->loaded_font) {
        font_registry_unload_font(label->font_registry, label->loaded_font);
    }
    label->loaded_font = font_registry_load_font(label->font_registry, font_path);
    lv_obj_set_style_text_font(label->label, label->loaded_font, LV_PART_MAIN);
}
