#pragma once
// One theme per display: every widget class of the system gets its look from it. A theme takes its fonts
// when it is created and holds them, and itself, for the life of the system.

#include "platform/toolkit/lvgl.h"

// The styles of both displays; each theme builds the ones its display uses and leaves the others empty.
typedef struct {
    lv_style_t screen;
    lv_style_t normal;
    lv_style_t focused;
    lv_style_t disabled;
    lv_style_t inverted;
    lv_style_t transparent;
    lv_style_t transparent_all;
    lv_style_t scrollbar;
    lv_style_t menu;
    lv_style_t menu_item;
    lv_style_t menu_icon;
    lv_style_t menu_icon_animated;
    lv_style_t menu_sublabel;
    lv_style_t menu_arrow;
    lv_style_t submenu;
    lv_style_t submenu_item;
    lv_style_t submenu_cursor;
    lv_style_t var_item;
    lv_style_t var_item_editor;
    lv_style_t dialog;
    lv_style_t dialog_text;
    lv_style_t dialog_text_main;
    lv_style_t dialog_text_sub;
    lv_style_t dialog_option;
    lv_style_t dialog_cursor;
    lv_style_t margin_right;
    lv_style_t title_card;
    lv_style_t title_card_label;
    lv_style_t title_card_container;
    lv_style_t qr_code_card;
    lv_style_t progress_bar;
    lv_style_t progress_bar_fill;
} my_theme_styles_t;

typedef struct {
    lv_theme_t base; // first: the toolkit's theme is the record's address
    my_theme_styles_t styles;
} my_theme_t;

lv_theme_t* lv_theme_back_alloc(lv_display_t* disp);
lv_theme_t* lv_theme_front_alloc(lv_display_t* disp);
