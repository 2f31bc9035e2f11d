// The themes' fonts without the font registry, for tests that run no storage: the built-in fonts by the path
// each stands for, and the default font (the 5-point one) for any other path.
#include "lib/lvgl_addons/themes/my_theme_fonts.h"

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"

#include <string.h>

typedef struct {
    const char* path;
    const lv_font_t* font;
} MyThemeBakedFont;

static const MyThemeBakedFont MY_THEME_BAKED_FONTS[] = {
    {MY_THEME_FONT_REGULAR_5, &lv_font_tamo_regular_5},
    {MY_THEME_FONT_REGULAR_9, &lv_font_tamo_regular_9},
    {MY_THEME_FONT_REGULAR_7, &lv_font_tamo_regular_7},
};

const lv_font_t* my_theme_font_load(const char* path) {
    for (const MyThemeBakedFont& baked : MY_THEME_BAKED_FONTS) {
        if (strcmp(baked.path, path) == 0) {
            return baked.font;
        }
    }
    return &lv_font_tamo_regular_5;
}
