#include "applications/services/font_registry/font_registry.h"

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/sync/sync.h"
#include "platform/toolkit/font/lv_binfont_loader.h"

#include <stb/stb_ds.h>

#include <stdlib.h>
#include <string.h>

#define TAG "FontRegistry"

// The map may hold this many fonts; from one more on, the least recently used unused font goes.
#define FONT_REGISTRY_CACHE_SIZE 7

typedef struct {
    lv_font_t* loaded_data;
    size_t references;
    size_t last_access;           // access_counter at the last load or reuse
    size_t estimated_memory_size; // bytes of the font file; 0 when its size could not be read
} FontRegistryLoadedFontValue;

// An entry of the string-keyed map; key is the map's own copy of the path.
typedef struct {
    char* key;
    FontRegistryLoadedFontValue value;
} FontRegistryLoadedFont;

struct FontRegistry {
    Storage* storage;
    MavoMutex* mutex; // guards loaded_fonts and access_counter
    FontRegistryLoadedFont* loaded_fonts;
    size_t access_counter;
};

typedef struct {
    const char* simulated_path;
    const lv_font_t* font;
} FontRegistryBaked;

// Searched in this order; the first is also the default font.
static const FontRegistryBaked FONT_REGISTRY_BAKED[] = {
    {"/ext/apps_assets/shared/fonts/tamo_regular_5.font", &lv_font_tamo_regular_5},
    {"/ext/apps_assets/shared/fonts/tamo_regular_9.font", &lv_font_tamo_regular_9},
    {"/ext/apps_assets/shared/fonts/tamo_regular_7.font", &lv_font_tamo_regular_7},
};
#define FONT_REGISTRY_BAKED_COUNT (sizeof(FONT_REGISTRY_BAKED) / sizeof(FONT_REGISTRY_BAKED[0]))

static void font_registry_lock(FontRegistry* registry) {
    mavo_check(mavo_mutex_acquire(registry->mutex, MavoWaitForever) == MavoStatusOk);
}

static void font_registry_unlock(FontRegistry* registry) {
    mavo_check(mavo_mutex_release(registry->mutex) == MavoStatusOk);
}

static const lv_font_t* font_registry_find_baked(const char* font_path) {
    for (size_t i = 0; i < FONT_REGISTRY_BAKED_COUNT; i++) {
        if (strcmp(FONT_REGISTRY_BAKED[i].simulated_path, font_path) == 0) {
            return FONT_REGISTRY_BAKED[i].font;
        }
    }
    return NULL;
}

static bool font_registry_is_baked(const lv_font_t* font) {
    for (size_t i = 0; i < FONT_REGISTRY_BAKED_COUNT; i++) {
        if (FONT_REGISTRY_BAKED[i].font == font) {
            return true;
        }
    }
    return false;
}

// With the mutex held: drops at most one unused font, the least recently used, once the map is over its
// size. Fonts in use stay, so the map may grow beyond it.
static void font_registry_evict(FontRegistry* registry) {
    ptrdiff_t count = shlen(registry->loaded_fonts);
    if (count <= FONT_REGISTRY_CACHE_SIZE) {
        return;
    }
    ptrdiff_t oldest = -1;
    size_t oldest_access = 0xFFFFFFFF;
    for (ptrdiff_t i = 0; i < count; i++) {
        const FontRegistryLoadedFontValue* value = &registry->loaded_fonts[i].value;
        if (value->references == 0 && value->last_access < oldest_access) {
            oldest = i;
            oldest_access = value->last_access;
        }
    }
    if (oldest < 0) {
        return;
    }
    FontRegistryLoadedFont* entry = &registry->loaded_fonts[oldest];
    mavo_log_print_format(MavoLogLevelTrace, TAG, "Font \"%s\": evicting from cache", entry->key);
    lv_binfont_destroy(entry->value.loaded_data);
    mavo_check(shdel(registry->loaded_fonts, entry->key) == 1);
}

void font_registry_startup(void) {
    FontRegistry* registry = (FontRegistry*)malloc(sizeof(FontRegistry));
    registry->storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    registry->mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
    registry->loaded_fonts = NULL;
    sh_new_strdup(registry->loaded_fonts);
    registry->access_counter = 0;
    mavo_record_create(RECORD_FONT_REGISTRY, registry);
}

const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path) {
    mavo_check(registry);
    mavo_check(font_path);

    const lv_font_t* baked = font_registry_find_baked(font_path);
    if (baked != NULL) {
        mavo_log_print_format(MavoLogLevelTrace, TAG, "Font \"%s\": baked", font_path);
        return baked;
    }

    font_registry_lock(registry);
    ptrdiff_t index = shgeti(registry->loaded_fonts, font_path);
    if (index >= 0) {
        FontRegistryLoadedFontValue* value = &registry->loaded_fonts[index].value;
        value->references++;
        registry->access_counter++;
        value->last_access = registry->access_counter;
        mavo_log_print_format(MavoLogLevelTrace, TAG, "Font \"%s\": references=%zu (+1)", font_path,
                              value->references);
        lv_font_t* font = value->loaded_data;
        font_registry_unlock(registry);
        return font;
    }

    lv_font_t* font = lv_binfont_create(font_path);
    if (font == NULL) {
        mavo_log_print_format(MavoLogLevelWarn, TAG, "Font \"%s\" failed to load, using default", font_path);
        font_registry_unlock(registry);
        return &lv_font_tamo_regular_5;
    }
    registry->access_counter++;
    mavo_log_print_format(MavoLogLevelTrace, TAG, "Font \"%s\": references=1 (newly loaded)", font_path);
    FontRegistryLoadedFontValue value = {font, 1, registry->access_counter, 0};
    shput(registry->loaded_fonts, font_path, value);
    font_registry_evict(registry);
    font_registry_unlock(registry);

    // The size is read outside the lock and stored under it again: the entry may have moved or gone.
    FileInfo info;
    size_t size = storage_common_stat(registry->storage, font_path, &info) == FSE_OK ? (size_t)info.size : 0;
    font_registry_lock(registry);
    index = shgeti(registry->loaded_fonts, font_path);
    if (index >= 0 && registry->loaded_fonts[index].value.loaded_data == font) {
        registry->loaded_fonts[index].value.estimated_memory_size = size;
    }
    font_registry_unlock(registry);
    return font;
}

void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font) {
    mavo_check(registry);
    mavo_check(font);
    if (font_registry_is_baked(font)) {
        return;
    }

    font_registry_lock(registry);
    FontRegistryLoadedFont* entry = NULL;
    for (ptrdiff_t i = 0; i < shlen(registry->loaded_fonts); i++) {
        if (registry->loaded_fonts[i].value.loaded_data == font) {
            entry = &registry->loaded_fonts[i];
            break;
        }
    }
    if (entry == NULL) {
        mavo_crash("Font provided to `unload` is not loaded in this FontRegistry");
    }
    // A font given back more often than it was handed out would count up from zero again.
    mavo_check(entry->value.references > 0);
    entry->value.references--;
    mavo_log_print_format(MavoLogLevelTrace, TAG, "Font \"%s\": references=%zu (-1)", entry->key,
                          entry->value.references);
    font_registry_evict(registry);
    font_registry_unlock(registry);
}
