/*
 * Takes the object tree apart and answers questions about it; parent pointers lead up to a screen,
 * child arrays lead down. Deletion goes from lv_obj_delete into the recursive obj_delete_core,
 * which has obj_unlink take the object out of its parent's array or its display's screen list
 * before the memory is freed. The loops that delete children rely on that unlinking to shrink
 * child_cnt.
 */
#include "platform/toolkit/core/lv_obj_tree.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

static void obj_unlink(lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        lv_display_remove_screen(obj->display, obj);
        return;
    }
    for (uint32_t i = 0; i < parent->child_cnt; i++) {
        if (parent->children[i] == obj) {
            // Later siblings move down one place, so their order holds: removing B from A, B, C
            // leaves C at index 1.
            for (uint32_t j = i + 1; j < parent->child_cnt; j++) {
                parent->children[j - 1] = parent->children[j];
            }
            parent->child_cnt--;
            break;
        }
    }
    if (parent->child_cnt == 0) {
        lv_free(parent->children);
        parent->children = nullptr;
    }
}

static void obj_delete_core(lv_obj_t* obj) {
    if (obj->is_deleting) {
        return;
    }
    // Handlers run while the subtree is still whole; a result other than OK ends the deletion
    // before obj is touched again.
    if (lv_obj_send_event(obj, LV_EVENT_DELETE, nullptr) != LV_RESULT_OK) {
        return;
    }
    obj->is_deleting = true;
    while (obj->child_cnt > 0) {
        obj_delete_core(obj->children[obj->child_cnt - 1]);
    }
    lv_anim_delete(obj, nullptr);
    lv_event_mark_deleted(obj);
    lv_obj_destruct(obj);
    lv_event_remove_all(&obj->event_list);
    obj_unlink(obj);
    lv_free(obj);
}

void lv_obj_delete(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    if (obj->is_deleting) {
        return;
    }
    // Invalidation needs the live object, and the parent is saved here because obj may be freed
    // before the parent is told.
    lv_obj_invalidate(obj);
    lv_obj_t* parent = obj->parent;
    obj_delete_core(obj);
    if (parent && !parent->is_deleting) {
        lv_obj_mark_layout_as_dirty(parent);
        lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, nullptr);
    }
}

void lv_obj_clean(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    while (obj->child_cnt > 0) {
        lv_obj_delete(obj->children[obj->child_cnt - 1]);
    }
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->parent;
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    LV_ASSERT_NULL(obj);
    // With three children, -1 becomes 2 and -4 becomes -1, which gives null. The sum is 64 bits
    // wide so that it can go below zero.
    int64_t i = idx < 0 ? (int64_t)obj->child_cnt + idx : idx;
    if (i < 0 || i >= (int64_t)obj->child_cnt) {
        return nullptr;
    }
    return obj->children[i];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->child_cnt;
}

int32_t lv_obj_get_index(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    if (obj->parent == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < obj->parent->child_cnt; i++) {
        if (obj->parent->children[i] == obj) {
            return (int32_t)i;
        }
    }
    return -1;
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    while (obj->parent) {
        obj = obj->parent;
    }
    return (lv_obj_t*)obj;
}

lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    // lv_display_add_screen sets the display on the screen, so the lookup climbs to the root
    // first.
    return lv_obj_get_screen(obj)->display;
}
