// The front display's theme: the LED matrix shows colour, so the progress bar fills with a green gradient.
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "lib/lvgl_addons/themes/my_theme_common.h"
#include "lib/lvgl_addons/themes/my_theme_fonts.h"

// Plain greys for text and for the progress bar's track, then the two ends of its fill: the green
// channel rises from 66 to 163 of 255.
#define MY_THEME_FRONT_GREY 0x666666
#define MY_THEME_FRONT_BAR 0x333333
#define MY_THEME_FRONT_FILL_START 0x104224
#define MY_THEME_FRONT_FILL_END 0x16A34A

// Menus, dialogs and variable items are never created by this system; their styles follow the tables.
static const MyThemeClassStyle MY_THEME_FRONT_STYLES[] = {
    {"widget-anim-title-card", &my_theme_styles_t::title_card, LV_PART_MAIN},
    {"menu-item", &my_theme_styles_t::menu_item, LV_PART_MAIN},
    {"menu-icon", &my_theme_styles_t::menu_icon, LV_PART_MAIN},
    {"menu-icon-animated", &my_theme_styles_t::menu_icon_animated, LV_PART_MAIN},
    {"menu-sublabel", &my_theme_styles_t::menu_sublabel, LV_PART_MAIN},
    {"menu-arrow", &my_theme_styles_t::menu_arrow, LV_PART_MAIN},
    {"submenu-cursor", &my_theme_styles_t::submenu_cursor, LV_PART_MAIN},
    {"widget-submenu", &my_theme_styles_t::submenu, LV_PART_MAIN},
    {"submenu-item", &my_theme_styles_t::submenu_item, LV_PART_MAIN},
    {"widget-dialog", &my_theme_styles_t::dialog, LV_PART_MAIN},
    {"dialog-text", &my_theme_styles_t::dialog_text, LV_PART_MAIN},
    {"dialog-text-sub", &my_theme_styles_t::dialog_text, LV_PART_MAIN},
    {"var-item", &my_theme_styles_t::var_item, LV_PART_MAIN},
    {"var-item-editor", &my_theme_styles_t::var_item_editor, LV_PART_MAIN},
    {"var-item-cursor", &my_theme_styles_t::margin_right, LV_PART_MAIN},
};

static void my_theme_front_apply(lv_theme_t* th, lv_obj_t* obj) {
    // The cast relies on base being the first field of my_theme_t.
    my_theme_styles_t* styles = &((my_theme_t*)th)->styles;
    // Common styles first, so that rows of this theme's table, added later, win where both set the
    // same property.
    my_theme_apply_common(styles, obj);
    my_theme_apply_named(styles, obj, MY_THEME_FRONT_STYLES,
                         sizeof(MY_THEME_FRONT_STYLES) / sizeof(MY_THEME_FRONT_STYLES[0]));
}

// Menu arrows and submenu cursors share one look.
static void my_theme_front_marker(lv_style_t* style, const lv_font_t* font) {
    lv_style_set_pad_hor(style, 1);
    lv_style_set_text_font(style, font);
}

// Runs after the theme's fonts are loaded: it reads font_normal and font_large from th. A style
// that is not set here has no part in the front display's look.
static void my_theme_front_styles_init(my_theme_styles_t* s, const lv_theme_t* th) {
    lv_style_set_bg_color(&s->screen, lv_color_black());
    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);

    lv_style_set_text_color(&s->normal, lv_color_hex(MY_THEME_FRONT_GREY));
    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_font(&s->normal, th->font_normal);

    // Changes the colour and opacity but not the font, which comes from another style or from the
    // parent.
    lv_style_set_text_color(&s->focused, lv_color_white());
    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);

    // Dims to about half (127 of 255) instead of choosing a grey, so text keeps its hue and images
    // fade along with it.
    lv_style_set_text_opa(&s->disabled, 127);
    lv_style_set_image_opa(&s->disabled, 127);

    // Hides background, text and image one by one; other parts of the drawing, such as a border,
    // stay visible.
    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_image_opa(&s->transparent, LV_OPA_TRANSP);

    // Hides the object as a whole, its children included, where the style above works on single
    // properties.
    lv_style_set_opa(&s->transparent_all, LV_OPA_TRANSP);

    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 3);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_white());
    lv_style_set_outline_opa(&s->scrollbar, 51);

    // Pulls each item up by one pixel to save height.
    lv_style_set_margin_top(&s->menu_item, -1);
    lv_style_set_image_opa(&s->menu_icon, LV_OPA_COVER);
    lv_style_set_opa(&s->menu_icon_animated, LV_OPA_COVER);
    // A longer sublabel is held to 26 pixels, and what happens to the rest is up to the label's
    // long mode.
    lv_style_set_max_width(&s->menu_sublabel, 26);
    my_theme_front_marker(&s->menu_arrow, th->font_normal);
    my_theme_front_marker(&s->submenu_cursor, th->font_normal);

    lv_style_set_pad_row(&s->submenu, 1);
    // Room for the scrollbar: it is 1 pixel wide, which leaves 1 clear pixel beside the items.
    lv_style_set_pad_right(&s->submenu, 2);
    // With the row gap of 1 this nets -1, so in a column each item begins one pixel above the end
    // of the one before.
    lv_style_set_margin_top(&s->submenu_item, -2);

    // Text and options stand side by side, pushed to opposite ends, where the back theme stacks
    // them.
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);

    lv_style_set_pad_ver(&s->dialog_text, 0);
    lv_style_set_width(&s->dialog_text, lv_pct(100));
    lv_style_set_text_line_space(&s->dialog_text, -2);
    lv_style_set_max_height(&s->dialog_text, lv_pct(100));

    // Like the submenu items, these are drawn up by two pixels, and their wrapped lines are
    // tightened like the dialog's.
    lv_style_set_margin_top(&s->var_item, -2);
    lv_style_set_text_line_space(&s->var_item, -2);

    lv_style_set_pad_column(&s->var_item_editor, 1);
    lv_style_set_pad_bottom(&s->var_item_editor, 1);
    lv_style_set_pad_right(&s->var_item_editor, 1);

    // Holds nothing but this margin; the table gives it to the cursor of variable items.
    lv_style_set_margin_right(&s->margin_right, 2);

    lv_style_set_pad_column(&s->title_card, 2);
    // The one style here that uses the theme's large font.
    lv_style_set_text_font(&s->title_card, th->font_large);

    // An opaque dark track, where the back theme uses a faint one.
    lv_style_set_bg_color(&s->progress_bar, lv_color_hex(MY_THEME_FRONT_BAR));
    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_COVER);

    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_hex(MY_THEME_FRONT_FILL_START));
    lv_style_set_bg_grad_color(&s->progress_bar_fill, lv_color_hex(MY_THEME_FRONT_FILL_END));
    // Without a direction the second colour is ignored. The gradient spans the fill and not the
    // track, so the right end of the fill has the bright green at any progress.
    lv_style_set_bg_grad_dir(&s->progress_bar_fill, LV_GRAD_DIR_HOR);
}

lv_theme_t* lv_theme_front_alloc(lv_display_t* disp) {
    // Small and normal are the same font here; the large one is for title cards.
    return my_theme_alloc(disp, MY_THEME_FONT_REGULAR_5, MY_THEME_FONT_REGULAR_5, MY_THEME_FONT_REGULAR_7,
                          my_theme_front_styles_init, my_theme_front_apply);
}
