#pragma once

// Fonts from the binary font files lv_font_conv writes (`--format bin`, uncompressed), read through the
// file-system drivers into the compiled text-font records.

#include "platform/toolkit/font/lv_font.h"

// The font in the file at path, or null when it cannot be read or is not a valid uncompressed font.
lv_font_t* lv_binfont_create(const char* path);
// Frees a font made by lv_binfont_create.
void lv_binfont_destroy(lv_font_t* font);
