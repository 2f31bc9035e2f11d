#pragma once
// The font registry: toolkit fonts handed out by file path and shared by every user. The built-in fonts
// answer to the paths of the files they stand for without touching the card; any other path is loaded
// from its file, counted, and kept in a small cache after its last user gave it back. A path that cannot
// be loaded gives the default font. Misuse (null arguments, a font it never handed out) is fatal.

#include "platform/toolkit/font/lv_font.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FONT_REGISTRY "font_registry"

typedef struct FontRegistry FontRegistry;

// Start-up hook: creates the registry and publishes it as "font_registry".
void font_registry_startup(void);

// Never null; one reference to give back with font_registry_unload_font.
const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path);
void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font);

#ifdef __cplusplus
}
#endif
