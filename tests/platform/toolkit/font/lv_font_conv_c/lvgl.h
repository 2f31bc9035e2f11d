#pragma once
// Stands in for the toolkit's umbrella header when a test compiles lv_font_conv's `--format lvgl`
// output: the compiled-font records and the macros that output tests.
#include "platform/toolkit/font/lv_font_fmt_txt.h"

#define LVGL_VERSION_MAJOR 9
#define LVGL_VERSION_MINOR 0
#define LV_VERSION_CHECK(x, y, z) ((x) == LVGL_VERSION_MAJOR && (y) <= LVGL_VERSION_MINOR)
#define LV_ATTRIBUTE_LARGE_CONST
