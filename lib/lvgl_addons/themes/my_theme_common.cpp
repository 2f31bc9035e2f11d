/*
 * Creates a theme and applies the styles that both displays share. my_theme_alloc loads the fonts,
 * has the display's own builder fill the styles and installs its apply callback. For each new
 * object that callback runs the common rules and then its own table, both through
 * my_theme_apply_named. Objects keep pointers into the theme's styles, so the theme must outlive
 * them.
 */
#include "lib/lvgl_addons/themes/my_theme_common.h"

#include "lib/lvgl_addons/themes/my_theme_fonts.h"
#include "lib/runtime/check/check.h"

#include <stdlib.h>
#include <string.h>

// Serves both as the root that my_theme_class_is_widget looks for and as a row of the common
// table.
#define MY_THEME_WIDGET_CLASS "widget"

static const MyThemeClassStyle MY_THEME_COMMON_STYLES[] = {
    {MY_THEME_WIDGET_CLASS, &my_theme_styles_t::normal, LV_PART_MAIN},
    {"widget-label", &my_theme_styles_t::focused, LV_PART_MAIN},
    {"widget-progress-bar", &my_theme_styles_t::progress_bar, LV_PART_MAIN},
    {"widget-progress-bar-fill", &my_theme_styles_t::progress_bar_fill, LV_PART_MAIN},
};

// Walks from the class itself up through its bases, passing over unnamed ones. A null class gives
// false, so a base_class can be passed unchecked.
static bool my_theme_class_is_widget(const lv_obj_class_t* class_p) {
    for (; class_p != nullptr; class_p = class_p->base_class) {
        if (class_p->name != nullptr && strcmp(class_p->name, MY_THEME_WIDGET_CLASS) == 0) {
            return true;
        }
    }
    return false;
}

// The toolkit applies the theme to a theme-inheritable class as its base class first: a widget base has
// then given the scrollbar its style already.
static bool my_theme_scrollbar_styled_as_base(const lv_obj_class_t* class_p) {
    return class_p->theme_inheritable == LV_OBJ_CLASS_THEME_INHERITABLE_TRUE &&
           my_theme_class_is_widget(class_p->base_class);
}

void my_theme_apply_common(my_theme_styles_t* styles, lv_obj_t* obj) {
    const lv_obj_class_t* class_p = obj->class_p;
    if (my_theme_class_is_widget(class_p) && !my_theme_scrollbar_styled_as_base(class_p)) {
        lv_obj_add_style(obj, &styles->scrollbar, LV_PART_SCROLLBAR);
    }
    if (lv_obj_get_parent(obj) == nullptr) {
        // An object without a parent is a screen. A plain one also gets normal below: the
        // background comes from here, the text look from there.
        lv_obj_add_style(obj, &styles->screen, LV_PART_MAIN);
    }
    // Compared by address, so classes derived from these two do not match.
    if (class_p == &lv_obj_class) {
        lv_obj_add_style(obj, &styles->normal, LV_PART_MAIN);
    } else if (class_p == &lv_bar_class) {
        lv_obj_add_style(obj, &styles->normal, LV_PART_MAIN);
        lv_obj_add_style(obj, &styles->focused, LV_PART_INDICATOR);
    }
    my_theme_apply_named(styles, obj, MY_THEME_COMMON_STYLES,
                         sizeof(MY_THEME_COMMON_STYLES) / sizeof(MY_THEME_COMMON_STYLES[0]));
}

void my_theme_apply_named(my_theme_styles_t* styles, lv_obj_t* obj, const MyThemeClassStyle* table,
                          size_t count) {
    const char* name = obj->class_p->name;
    if (name == nullptr) {
        return;
    }
    // Does not stop at the first match: a class may have several rows, for instance one for each
    // part.
    for (size_t i = 0; i < count; i++) {
        if (strcmp(table[i].class_name, name) == 0) {
            lv_obj_add_style(obj, &(styles->*table[i].style), table[i].selector);
        }
    }
}

lv_theme_t* my_theme_alloc(lv_display_t* disp, const char* font_small, const char* font_normal,
                           const char* font_large,
                           void (*styles_init)(my_theme_styles_t* styles, const lv_theme_t* th),
                           lv_theme_apply_cb_t apply_cb) {
    mavo_check(disp != nullptr);
    my_theme_t* theme = (my_theme_t*)malloc(sizeof(my_theme_t));
    theme->base.disp = disp;
    theme->base.font_small = my_theme_font_load(font_small);
    theme->base.font_normal = my_theme_font_load(font_normal);
    theme->base.font_large = my_theme_font_load(font_large);
    // Comes after the font loads because the builders read the fonts from the theme.
    styles_init(&theme->styles, &theme->base);
    lv_theme_set_apply_cb(&theme->base, apply_cb);
    return &theme->base;
}
