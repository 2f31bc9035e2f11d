#pragma once

// The object tree: parents own their children; deleting an object deletes its subtree.

#include <cstdint>

struct lv_obj_t;
struct lv_display_t;

// Sends LV_EVENT_DELETE to obj and to each descendant, runs their destructors (children first) and frees
// them; the parent gets LV_EVENT_CHILD_DELETED.
void lv_obj_delete(lv_obj_t* obj);
// Deletes every child of obj.
void lv_obj_clean(lv_obj_t* obj);

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
// The idx-th child, counted from the last one when idx is negative; null when there is none.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
// Position among the parent's children; -1 for a screen.
int32_t lv_obj_get_index(const lv_obj_t* obj);
// The object without parent that obj lies in.
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
