#pragma once
// The fonts the themes use, by the path of their file; a font that cannot be had is the default font.
// Taken once per theme and never given back.

#include "platform/toolkit/font/lv_font.h"

#define MY_THEME_FONT_REGULAR_5 "/ext/apps_assets/shared/fonts/tamo_regular_5.font"
#define MY_THEME_FONT_REGULAR_7 "/ext/apps_assets/shared/fonts/tamo_regular_7.font"
#define MY_THEME_FONT_REGULAR_9 "/ext/apps_assets/shared/fonts/tamo_regular_9.font"
#define MY_THEME_FONT_REGULAR_14 "/ext/apps_assets/shared/fonts/tamo_regular_14.font"
#define MY_THEME_FONT_BOLD_10 "/ext/apps_assets/shared/fonts/tamo_bold_10.font"

const lv_font_t* my_theme_font_load(const char* path);
