// The themes' fonts come from the font registry, which answers the built-in paths itself and loads the others
// from the card; the references are held for the life of the system.
#include "lib/lvgl_addons/themes/my_theme_fonts.h"

#include "applications/services/font_registry/font_registry.h"
#include "lib/runtime/record/record.h"

const lv_font_t* my_theme_font_load(const char* path) {
    FontRegistry* registry = (FontRegistry*)mavo_record_open(RECORD_FONT_REGISTRY);
    const lv_font_t* font = font_registry_load_font(registry, path);
    mavo_record_close(RECORD_FONT_REGISTRY);
    return font;
}
