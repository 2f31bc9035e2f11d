#pragma once
// What both themes share: how one is made, the rules they apply alike, and the classes each recognises by
// name, so that a theme styles widget classes it does not link against.

#include "lib/lvgl_addons/themes/lv_themes.h"

#include <stddef.h>

// A style of the theme that objects of the named class get, at the selector.
typedef struct {
    const char* class_name;
    lv_style_t my_theme_styles_t::*style;
    lv_style_selector_t selector;
} MyThemeClassStyle;

// A theme for disp with the fonts at the three paths, its styles built by styles_init and applied to new
// objects by apply_cb.
lv_theme_t* my_theme_alloc(lv_display_t* disp, const char* font_small, const char* font_normal,
                           const char* font_large,
                           void (*styles_init)(my_theme_styles_t* styles, const lv_theme_t* th),
                           lv_theme_apply_cb_t apply_cb);

// The rules of both themes: the scrollbar of every widget, the screen, the plain toolkit objects and bars,
// widgets, their labels and progress bars.
void my_theme_apply_common(my_theme_styles_t* styles, lv_obj_t* obj);
// Adds every style of the table whose class name is that of obj's class (the class itself, not its bases).
void my_theme_apply_named(my_theme_styles_t* styles, lv_obj_t* obj, const MyThemeClassStyle* table,
                          size_t count);
