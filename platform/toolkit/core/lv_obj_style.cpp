/*
 * Keeps each object's styles in one array sorted by precedence, so that a lookup takes the first
 * entry that has the property. Adding, removing and setting local properties edit that array and
 * then go through lv_obj_refresh_style, which invalidates the object, marks layouts dirty where
 * the property affects them and sends LV_EVENT_STYLE_CHANGED. Lookups that find nothing on the
 * object may go on to its parents, then end at a class size or the property's default. A global
 * counter can suspend the refreshes, while the array is still updated.
 */
#include "platform/toolkit/core/lv_obj_style.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

#include <cstring>

// Object creation nests (constructors create children), so disabling counts.
static uint32_t style_refresh_disabled;

// Changes made while the counter is above zero are not remembered, so enabling again does not
// refresh anything by itself. A surplus enabling call is ignored; without that check the unsigned
// counter would wrap and block every refresh.
void lv_obj_enable_style_refresh(bool en) {
    if (!en) {
        style_refresh_disabled++;
    } else if (style_refresh_disabled > 0) {
        style_refresh_disabled--;
    }
}

// Entries are kept in lookup order: local styles, then added styles (newest first), then theme styles
// (newest first).
static uint32_t style_insert_index(const lv_obj_t* obj, bool is_local, bool is_theme) {
    // For an array holding one local, one added and one theme style, a new local style goes to
    // index 0, a new added style to 1 and a new theme style to 2, each ahead of its own kind.
    uint32_t i = 0;
    if (is_local) {
        return 0;
    }
    while (i < obj->style_cnt && obj->styles[i].is_local) {
        i++;
    }
    if (is_theme) {
        while (i < obj->style_cnt && !obj->styles[i].is_theme) {
            i++;
        }
    }
    return i;
}

static void style_insert(lv_obj_t* obj, const lv_obj_style_t* entry) {
    uint32_t index = style_insert_index(obj, entry->is_local, entry->is_theme);
    // The array may move here, so pointers to entries taken before an insertion must not be used
    // after it.
    obj->styles = (lv_obj_style_t*)lv_realloc(obj->styles, (obj->style_cnt + 1) * sizeof(lv_obj_style_t));
    memmove(&obj->styles[index + 1], &obj->styles[index], (obj->style_cnt - index) * sizeof(lv_obj_style_t));
    obj->styles[index] = *entry;
    obj->style_cnt++;
}

// Frees the style itself only for local entries, which the object owns; a shared style just loses
// its entry. Later entries move down by one, so a loop that removes at i must look at i again. The
// array keeps its allocation until the last entry is gone.
static void style_remove_at(lv_obj_t* obj, uint32_t index) {
    if (obj->styles[index].is_local) {
        lv_style_t* local = (lv_style_t*)obj->styles[index].style;
        lv_style_reset(local);
        lv_free(local);
    }
    memmove(&obj->styles[index], &obj->styles[index + 1],
            (obj->style_cnt - index - 1) * sizeof(lv_obj_style_t));
    obj->style_cnt--;
    if (obj->style_cnt == 0) {
        lv_free(obj->styles);
        obj->styles = nullptr;
    }
}

// Only the pointer is stored, so style must stay alive as long as the object lists it. Whether the
// entry ranks as a theme style depends on lv_theme_applying at this moment.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    LV_ASSERT_NULL(obj);
    LV_ASSERT_NULL(style);
    lv_obj_style_t entry = {style, selector, false, lv_theme_applying};
    style_insert(obj, &entry);
    lv_obj_refresh_style(obj, selector, LV_STYLE_PROP_ANY);
}

// Unless the part is LV_PART_ANY, the whole selector must be equal, not just its part bits.
static bool selector_matches(lv_style_selector_t entry, lv_style_selector_t selector) {
    return lv_obj_style_get_selector_part(selector) == LV_PART_ANY || entry == selector;
}

void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    LV_ASSERT_NULL(obj);
    bool removed = false;
    uint32_t i = 0;
    while (i < obj->style_cnt) {
        const lv_obj_style_t* entry = &obj->styles[i];
        if ((style == nullptr || entry->style == style) && selector_matches(entry->selector, selector) &&
            (style != nullptr || !entry->is_local)) {
            style_remove_at(obj, i);
            removed = true;
        } else {
            i++;
        }
    }
    if (removed) {
        lv_obj_refresh_style(obj, selector, LV_STYLE_PROP_ANY);
    }
}

void lv_obj_remove_style_all(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    if (obj->style_cnt == 0) {
        return;
    }
    // Taking entries from the end means nothing has to be shifted, and one refresh afterwards
    // covers them all.
    while (obj->style_cnt > 0) {
        style_remove_at(obj, obj->style_cnt - 1);
    }
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
}

void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector) {
    LV_ASSERT_NULL(obj);
    lv_style_t* local = nullptr;
    // Local entries stand at the front, so the search can stop at the first one that is not local.
    // There is at most one per selector: later properties for the same selector go into the style
    // found here.
    for (uint32_t i = 0; i < obj->style_cnt && obj->styles[i].is_local; i++) {
        if (obj->styles[i].selector == selector) {
            local = (lv_style_t*)obj->styles[i].style;
            break;
        }
    }
    if (local == nullptr) {
        local = (lv_style_t*)lv_malloc_zeroed(sizeof(lv_style_t));
        // is_local hands ownership of the new style to the object, and style_remove_at frees it
        // later.
        lv_obj_style_t entry = {local, selector, true, false};
        style_insert(obj, &entry);
    }
    lv_style_set_prop(local, prop, value);
    lv_obj_refresh_style(obj, selector, prop);
}

static lv_style_res_t style_find(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop,
                                 lv_style_value_t* value) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t* entry = &obj->styles[i];
        if (entry->selector == part && lv_style_get_prop(entry->style, prop, value) == LV_STYLE_RES_FOUND) {
            return LV_STYLE_RES_FOUND;
        }
    }
    return LV_STYLE_RES_NOT_FOUND;
}

// A size of 0 in a class means it sets none and the base class is asked next; 0 comes back when no
// class in the chain sets one.
static int32_t class_default_size(const lv_obj_t* obj, lv_style_prop_t prop) {
    for (const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        int32_t size = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
        if (size != 0) {
            return size;
        }
    }
    return 0;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    LV_ASSERT_NULL(obj);
    lv_style_value_t value;
    bool inheritable = lv_style_prop_is_inheritable(prop);
    const lv_obj_t* at = obj;
    while (at) {
        if (style_find(at, part, prop, &value) == LV_STYLE_RES_FOUND) {
            return value;
        }
        if (!inheritable) {
            break;
        }
        // An inheritable property of another part falls back to the main part, then to the parent.
        if (part != LV_PART_MAIN) {
            // The object stays the same for this extra round, and the part stays LV_PART_MAIN from
            // then on. An inheritable property of a scrollbar is thus sought in the object's
            // scrollbar part, its main part, the parent's main part, and so on up.
            part = LV_PART_MAIN;
            continue;
        }
        at = at->parent;
    }
    // The class gives the object's size; parts such as the scrollbar have none unless a style sets it.
    if ((prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT) && part == LV_PART_MAIN) {
        value.num = class_default_size(obj, prop);
        return value;
    }
    return lv_style_prop_get_default(prop);
}

// Sends the event to obj before its children, and leaves the subtree alone if the result is not
// LV_RESULT_OK. The caller has already invalidated obj itself, so only descendants are handled
// here.
static void style_changed_tree(lv_obj_t* obj) {
    if (lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr) != LV_RESULT_OK) {
        return;
    }
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* child = obj->children[i];
        lv_obj_invalidate(child);
        lv_obj_mark_layout_as_dirty(child);
        style_changed_tree(child);
    }
}

void lv_obj_refresh_style(lv_obj_t* obj, lv_style_selector_t selector, lv_style_prop_t prop) {
    LV_ASSERT_NULL(obj);
    if (style_refresh_disabled > 0 || obj->is_deleting) {
        return;
    }
    lv_obj_invalidate(obj);
    if (lv_style_prop_has_layout_effect(prop)) {
        lv_obj_mark_layout_as_dirty(obj);
        // The parent arranges obj by its size and position, so its layout has to run again too.
        if (obj->parent) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
        lv_obj_refresh_self_size(obj);
    }
    if (prop == LV_STYLE_PROP_ANY || lv_style_prop_is_inheritable(prop)) {
        style_changed_tree(obj);
    } else {
        lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
    }
    lv_obj_invalidate(obj);
}

static void report_style_change_tree(lv_obj_t* obj, const lv_style_t* style) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].style == style) {
            lv_obj_refresh_style(obj, obj->styles[i].selector, LV_STYLE_PROP_ANY);
            // One refresh is enough even if the style is listed several times, because
            // lv_obj_refresh_style does not depend on the selector. The children are still
            // searched, as they may list the style themselves.
            break;
        }
    }
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        report_style_change_tree(obj->children[i], style);
    }
}

void lv_obj_report_style_change(const lv_style_t* style) {
    for (lv_display_t* disp = lv_display_get_next(nullptr); disp; disp = lv_display_get_next(disp)) {
        for (uint32_t i = 0; i < disp->screen_cnt; i++) {
            report_style_change_tree(disp->screens[i], style);
        }
    }
}
