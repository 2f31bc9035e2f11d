#pragma once

// Themes: a callback that gives every new object of a display its styles, with the theme's fonts.

struct lv_obj_t;
struct lv_theme_t;
struct lv_display_t;
struct lv_font_t;

typedef void (*lv_theme_apply_cb_t)(lv_theme_t* th, lv_obj_t* obj);

struct lv_theme_t {
    lv_theme_apply_cb_t apply_cb;
    lv_display_t* disp;
    const lv_font_t* font_small;
    const lv_font_t* font_normal;
    const lv_font_t* font_large;
    void* user_data;
};

// The theme of obj's display; null when it has none.
lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj);
// Removes obj's styles and styles it again with its display's theme: for a class that is
// theme-inheritable, as its base class first.
void lv_theme_apply(lv_obj_t* obj);
void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb);
