#pragma once
// The fonts compiled into the program, in the toolkit's compiled text-font format: 1 bit a pixel, no
// kerning, the five character ranges of the system's texts where the source font has the glyphs. They are
// made at build time by vantrel-asset from the public-domain misc-fixed pixel fonts of Debian's xfonts-base:
// 5x7 for the 5-point font, 6x9 for the 7-point one, 6x13 for the 9-point one.

#include "platform/toolkit/font/lv_font.h"

extern const lv_font_t lv_font_tamo_regular_5; // line height 9, base line 2
extern const lv_font_t lv_font_tamo_regular_7; // line height 11, base line 2
extern const lv_font_t lv_font_tamo_regular_9; // line height 13, base line 2
