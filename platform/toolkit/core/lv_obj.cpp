/*
 * Defines the root widget class and the operations on fields that belong to the base part of an
 * object: flags, user data, scrollbar mode and class. Creation goes through the generic class
 * code, which calls back into the constructor here, and drawing arrives as an event that turns the
 * styles into a rectangle. Flag changes that affect placement mark the layout as dirty for a later
 * update instead of moving anything at once.
 */
#include "platform/toolkit/core/lv_obj.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/lv_conf.h"
#include "platform/toolkit/misc/lv_assert.h"

static void obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    obj->flags = LV_OBJ_FLAG_SCROLLABLE;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
}

static void obj_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_obj_remove_style_all(obj);
}

static void obj_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) == LV_EVENT_DRAW_MAIN) {
        lv_draw_rect_dsc_t dsc;
        lv_draw_rect_dsc_init(&dsc);
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        lv_draw_rect(lv_event_get_layer(e), &dsc, &obj->coords);
    }
}

// A null base ends the walks up the class chain, so class checks, construction, destruction and
// event forwarding stop here.
const lv_obj_class_t lv_obj_class = {
    .base_class = nullptr,
    .constructor_cb = obj_constructor,
    .destructor_cb = obj_destructor,
    .event_cb = obj_event,
    .user_data = nullptr,
    .name = "obj",
    .width_def = LV_DPI_DEF,
    .height_def = LV_DPI_DEF,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Hiding must invalidate before the flag is stored, because lv_obj_invalidate_area ignores hidden
// objects and the old pixels would stay on the display.
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    LV_ASSERT_NULL(obj);
    bool was_hidden = lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN);
    if ((f & LV_OBJ_FLAG_HIDDEN) && !was_hidden) {
        lv_obj_invalidate(obj); // while it still shows
    }
    lv_obj_flag_t layout_flags =
        (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING);
    // Counts just the layout flags that are newly set: hiding an object that is already hidden
    // gives 0 and leaves the layout alone.
    bool layout_change = (f & layout_flags) & ~obj->flags;
    obj->flags = (lv_obj_flag_t)(obj->flags | f);
    if (layout_change) {
        lv_obj_mark_layout_as_dirty(obj);
        // The parent is marked too, since its layout or content size may depend on whether this
        // child takes part.
        if (obj->parent) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
    }
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    LV_ASSERT_NULL(obj);
    lv_obj_flag_t layout_flags =
        (lv_obj_flag_t)(LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING);
    bool layout_change = (f & layout_flags) & obj->flags;
    // Read before the flag is cleared, as the test at the end needs the earlier state.
    bool was_hidden = lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN);
    obj->flags = (lv_obj_flag_t)(obj->flags & ~f);
    if (layout_change) {
        lv_obj_mark_layout_as_dirty(obj);
        if (obj->parent) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
    }
    // Comes after the flag is cleared, the reverse of lv_obj_add_flag, because an object that is
    // still hidden would not be invalidated.
    if ((f & LV_OBJ_FLAG_HIDDEN) && was_hidden) {
        lv_obj_invalidate(obj);
    }
}

bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) {
    LV_ASSERT_NULL(obj);
    // With f = HIDDEN | FLOATING, an object that has HIDDEN alone gives false; an f of 0 gives
    // true.
    return (obj->flags & f) == f;
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) {
    LV_ASSERT_NULL(obj);
    obj->user_data = user_data;
}

void* lv_obj_get_user_data(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->user_data;
}

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode) {
    LV_ASSERT_NULL(obj);
    obj->scrollbar_mode = mode;
}

lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return (lv_scrollbar_mode_t)obj->scrollbar_mode;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->class_p;
}

bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    return obj && obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    if (obj == nullptr) {
        return false;
    }
    for (const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if (c == class_p) {
            return true;
        }
    }
    return false;
}
