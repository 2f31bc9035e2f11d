// The back display's theme: grey levels on black (the toolkit turns the colours into L8).
#include "lib/lvgl_addons/themes/lv_themes.h"
#include "lib/lvgl_addons/themes/my_theme_common.h"
#include "lib/lvgl_addons/themes/my_theme_fonts.h"

// Equal red, green and blue make these pure greys, 170 and 68 of 255. The lighter one is for
// normal text and menu icons, the darker one for disabled text.
#define MY_THEME_BACK_GREY 0xAAAAAA
#define MY_THEME_BACK_DARK_GREY 0x444444

// Menus, dialogs and variable items are never created by this system; their styles follow the tables.
static const MyThemeClassStyle MY_THEME_BACK_STYLES[] = {
    {"title-card-label", &my_theme_styles_t::title_card_label, LV_PART_MAIN},
    {"title-card-container", &my_theme_styles_t::title_card_container, LV_PART_MAIN},
    {"widget-qr_code", &my_theme_styles_t::qr_code_card, LV_PART_MAIN},
    {"widget-menu", &my_theme_styles_t::menu, LV_PART_MAIN},
    {"widget-submenu", &my_theme_styles_t::menu, LV_PART_MAIN},
    {"widget-var-item-list", &my_theme_styles_t::menu, LV_PART_MAIN},
    {"menu-item", &my_theme_styles_t::menu_item, LV_PART_MAIN},
    {"menu-icon", &my_theme_styles_t::menu_icon, LV_PART_MAIN},
    {"menu-arrow", &my_theme_styles_t::menu_arrow, LV_PART_MAIN},
    {"submenu-item", &my_theme_styles_t::submenu_item, LV_PART_MAIN},
    {"submenu-cursor", &my_theme_styles_t::submenu_cursor, LV_PART_MAIN},
    {"var-item", &my_theme_styles_t::var_item, LV_PART_MAIN},
    {"var-item-editor", &my_theme_styles_t::var_item_editor, LV_PART_MAIN},
    {"widget-dialog", &my_theme_styles_t::dialog, LV_PART_MAIN},
    {"dialog-text", &my_theme_styles_t::dialog_text_main, LV_PART_MAIN},
    {"dialog-text-sub", &my_theme_styles_t::dialog_text_sub, LV_PART_MAIN},
    {"dialog-option", &my_theme_styles_t::dialog_option, LV_PART_MAIN},
    {"dialog-cursor", &my_theme_styles_t::dialog_cursor, LV_PART_MAIN},
};

static void my_theme_back_apply(lv_theme_t* th, lv_obj_t* obj) {
    // The cast holds because base is the first field of my_theme_t and my_theme_alloc hands out
    // the address of base.
    my_theme_styles_t* styles = &((my_theme_t*)th)->styles;
    // Common styles go on first: of two styles that set the same property for the same part and
    // state, the toolkit prefers the one added later, so this theme's table can override them.
    my_theme_apply_common(styles, obj);
    my_theme_apply_named(styles, obj, MY_THEME_BACK_STYLES,
                         sizeof(MY_THEME_BACK_STYLES) / sizeof(MY_THEME_BACK_STYLES[0]));
}

// Submenu and variable items share one box.
static void my_theme_back_item_box(lv_style_t* style) {
    // The negative margins of submenu_cursor and var_item_editor below are these paddings and this
    // column gap with the sign turned. Change them together.
    lv_style_set_pad_hor(style, 3);
    lv_style_set_pad_top(style, 2);
    lv_style_set_pad_bottom(style, 1);
    lv_style_set_pad_column(style, 3);
    lv_style_set_radius(style, 4);
}

// Builds the styles from a theme whose fonts are already loaded, as th->font_normal is read here.
// Objects refer to these styles by address, so they have to stay in place once objects use them.
static void my_theme_back_styles_init(my_theme_styles_t* s, const lv_theme_t* th) {
    lv_style_set_bg_color(&s->screen, lv_color_black());
    // A background is transparent by default, so the colour alone would not show.
    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);

    lv_style_set_text_color(&s->normal, lv_color_hex(MY_THEME_BACK_GREY));
    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_font(&s->normal, th->font_normal);

    // Sets no font, so a widget label, which gets this style and not normal by its class name,
    // takes its font from another style or from its parent.
    lv_style_set_text_color(&s->focused, lv_color_white());
    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);

    lv_style_set_text_color(&s->disabled, lv_color_hex(MY_THEME_BACK_DARK_GREY));
    lv_style_set_text_opa(&s->disabled, LV_OPA_COVER);

    lv_style_set_bg_color(&s->inverted, lv_color_white());
    lv_style_set_bg_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_text_color(&s->inverted, lv_color_black());
    lv_style_set_text_opa(&s->inverted, LV_OPA_COVER);
    // This gives the colour but not the strength of the recolouring: an image changes only where
    // another style, such as menu_icon, sets image_recolor_opa.
    lv_style_set_image_recolor(&s->inverted, lv_color_black());

    // Hides the background and the text but leaves images alone, unlike the front theme's style of
    // the same name.
    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);

    // The bar is one pixel wide and stands one pixel in from the right edge.
    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_pad_right(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 5);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_hex(MY_THEME_BACK_DARK_GREY));
    lv_style_set_outline_opa(&s->scrollbar, LV_OPA_COVER);

    lv_style_set_pad_left(&s->menu, 2);
    lv_style_set_pad_top(&s->menu, 2);
    lv_style_set_pad_row(&s->menu, 2);
    // Wider than the other sides to make room for the scrollbar: its 1 pixel and the 1 pixel
    // beside it leave 4 clear pixels next to the items.
    lv_style_set_pad_right(&s->menu, 6);

    lv_style_set_pad_hor(&s->menu_item, 3);
    lv_style_set_pad_top(&s->menu_item, 2);
    lv_style_set_pad_bottom(&s->menu_item, 1);
    lv_style_set_radius(&s->menu_item, 4);
    lv_style_set_flex_cross_place(&s->menu_item, LV_FLEX_ALIGN_CENTER);

    lv_style_set_margin_right(&s->menu_icon, 6);
    lv_style_set_image_recolor(&s->menu_icon, lv_color_hex(MY_THEME_BACK_GREY));
    // Full strength replaces the icon's own colours with the grey; the icon's transparency still
    // shapes it.
    lv_style_set_image_recolor_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, th->font_normal);

    my_theme_back_item_box(&s->submenu_item);
    my_theme_back_item_box(&s->var_item);

    // The cursor takes no room in a submenu row: its width is 0, and the margin of -3 cancels the
    // column gap of 3 that follows it.
    lv_style_set_width(&s->submenu_cursor, 0);
    lv_style_set_margin_right(&s->submenu_cursor, -3);

    lv_style_set_pad_column(&s->var_item_editor, 2);
    // These margins undo the item box's padding of 3 at the sides, 2 above and 1 below, so an
    // editor laid out inside a variable item reaches the item's edges.
    lv_style_set_margin_hor(&s->var_item_editor, -3);
    lv_style_set_margin_top(&s->var_item_editor, -2);
    lv_style_set_margin_bottom(&s->var_item_editor, -1);

    // Text and options stand below each other from the top left. The flex settings take effect
    // through the layout set after them.
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_COLUMN);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_pad_left(&s->dialog, 2);
    lv_style_set_pad_top(&s->dialog, 2);
    lv_style_set_pad_row(&s->dialog, 2);
    lv_style_set_pad_right(&s->dialog, 2);

    // Takes the height the dialog's other children leave free, which pushes whatever follows it to
    // the bottom.
    lv_style_set_flex_grow(&s->dialog_text_main, 1);
    lv_style_set_text_font(&s->dialog_text_main, my_theme_font_load(MY_THEME_FONT_REGULAR_7));
    lv_style_set_margin_bottom(&s->dialog_text_main, 2);

    // Keeps its own height, in contrast to the main text, and wraps or ends at 60 percent of the
    // parent's width.
    lv_style_set_flex_grow(&s->dialog_text_sub, 0);
    lv_style_set_max_width(&s->dialog_text_sub, lv_pct(60));
    lv_style_set_text_font(&s->dialog_text_sub, my_theme_font_load(MY_THEME_FONT_REGULAR_7));

    lv_style_set_width(&s->dialog_option, lv_pct(100));

    // Unlike the submenu cursor, this one is as wide as its content and takes up room in its row.
    lv_style_set_width(&s->dialog_cursor, LV_SIZE_CONTENT);
    lv_style_set_margin_right(&s->dialog_cursor, 0);
    lv_style_set_pad_left(&s->dialog_cursor, 3);

    lv_style_set_text_color(&s->title_card_label, lv_color_white());
    lv_style_set_text_font(&s->title_card_label, my_theme_font_load(MY_THEME_FONT_REGULAR_14));

    // A row whose children are centred on its height, 6 pixels apart.
    lv_style_set_layout(&s->title_card_container, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->title_card_container, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_cross_place(&s->title_card_container, LV_FLEX_ALIGN_CENTER);
    lv_style_set_pad_column(&s->title_card_container, 6);

    // A white card with a margin of 4 pixels around the code, which keeps its dark modules apart
    // from the black screen.
    lv_style_set_radius(&s->qr_code_card, 4);
    lv_style_set_pad_all(&s->qr_code_card, 4);
    lv_style_set_bg_color(&s->qr_code_card, lv_color_white());
    lv_style_set_bg_opa(&s->qr_code_card, LV_OPA_COVER);

    // The track is the background at 51 of 255, one fifth of full opacity, so the opaque white
    // fill stands out on it.
    lv_style_set_bg_opa(&s->progress_bar, 51);
    lv_style_set_radius(&s->progress_bar, 3);

    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_white());
    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    lv_style_set_radius(&s->progress_bar_fill, 3);
}

lv_theme_t* lv_theme_back_alloc(lv_display_t* disp) {
    // The paths are in the order small, normal, large. The styles above read the normal one from
    // the theme and load their other fonts by path.
    return my_theme_alloc(disp, MY_THEME_FONT_REGULAR_5, MY_THEME_FONT_REGULAR_9, MY_THEME_FONT_BOLD_10,
                          my_theme_back_styles_init, my_theme_back_apply);
}
