/*
 * Builds and tears down objects along their class chain. Creation has two steps that must run in
 * order: the first allocates the instance and links it into the tree, the second applies the
 * theme, runs the constructors and announces the object. While constructors or destructors run,
 * the object's class pointer is moved to the class whose callback is being called.
 */
#include "platform/toolkit/core/lv_obj_class.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/themes/lv_theme.h"

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    LV_ASSERT_NULL(class_p);
    LV_ASSERT(class_p->instance_size >= sizeof(lv_obj_t));
    lv_obj_t* obj = (lv_obj_t*)lv_malloc_zeroed(class_p->instance_size);
    obj->class_p = class_p;
    obj->parent = parent;
    if (parent == nullptr) {
        lv_display_t* disp = lv_display_get_default();
        LV_ASSERT_MSG(disp != nullptr, "no display to create a screen on");
        // Coordinates are inclusive, so a 240 pixel wide screen runs from 0 to 239; in the same
        // way a new child with x2 = x1 - 1 has width 0.
        lv_area_set(&obj->coords, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
        lv_display_add_screen(disp, obj);
    } else {
        LV_ASSERT(!parent->is_deleting);
        parent->children =
            (lv_obj_t**)lv_realloc(parent->children, (parent->child_cnt + 1) * sizeof(lv_obj_t*));
        parent->children[parent->child_cnt++] = obj;
        // Placed at the parent's corner until the layout runs.
        lv_area_set(&obj->coords, parent->coords.x1, parent->coords.y1, parent->coords.x1 - 1,
                    parent->coords.y1 - 1);
    }
    return obj;
}

static void obj_construct(lv_obj_t* obj, const lv_obj_class_t* class_p) {
    // The recursion reaches the root first, so a constructor can rely on the base part, and the
    // class pointer ends at the object's own class.
    if (class_p->base_class) {
        obj_construct(obj, class_p->base_class);
    }
    // Each constructor sees the object as of its own class.
    obj->class_p = class_p;
    if (class_p->constructor_cb) {
        class_p->constructor_cb(class_p, obj);
    }
}

void lv_obj_class_init_obj(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    const lv_obj_class_t* class_p = obj->class_p;
    // Style refreshes are held back during theming and construction, then made up for by one
    // refresh of everything.
    lv_obj_enable_style_refresh(false);
    lv_theme_apply(obj);
    obj_construct(obj, class_p);
    lv_obj_enable_style_refresh(true);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_mark_layout_as_dirty(obj);

    if (lv_obj_send_event(obj, LV_EVENT_CREATE, nullptr) != LV_RESULT_OK) {
        // The object may have been deleted by a handler, so it must not be read after this.
        return;
    }
    lv_obj_t* parent = obj->parent;
    lv_display_t* disp = lv_obj_get_display(obj);
    if (lv_display_send_event(disp, LV_EVENT_CREATE, obj) != LV_RESULT_OK) {
        return;
    }
    if (parent) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CREATED, obj);
    }
}

void lv_obj_destruct(lv_obj_t* obj) {
    for (const lv_obj_class_t* class_p = obj->class_p; class_p; class_p = class_p->base_class) {
        // Each destructor sees the object as of its own class; the instance is not freed here.
        obj->class_p = class_p;
        if (class_p->destructor_cb) {
            class_p->destructor_cb(class_p, obj);
        }
    }
}
