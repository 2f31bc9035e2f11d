#pragma once

// Events of objects and displays: a code, the target, a parameter, and callbacks registered per code
// (or for every code with LV_EVENT_ALL). Callbacks may delete the target or remove themselves.

#include <cstdint>

typedef enum : uint8_t {
    LV_EVENT_ALL = 0,

    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,

    LV_EVENT_DRAW_MAIN, // param: the lv_layer_t drawn into
    LV_EVENT_DRAW_POST, // after the children

    LV_EVENT_CREATE, // to the object, and to its display with the object as param
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CREATED, // to the parent; param: the child
    LV_EVENT_CHILD_DELETED, // to the parent; param: the child
    LV_EVENT_SIZE_CHANGED,  // param: the lv_area_t the object had before
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED, // the object's layout has placed its children
    LV_EVENT_GET_SELF_SIZE,  // param: an lv_point_t to raise to the size of the object's own content

    LV_EVENT_LAST,
} lv_event_code_t;

struct lv_event_t;
typedef void (*lv_event_cb_t)(lv_event_t* e);

typedef struct {
    lv_event_cb_t cb; // null once removed, while the list is in use
    void* user_data;
    lv_event_code_t filter;
} lv_event_dsc_t;

typedef struct {
    lv_event_dsc_t** dsc;
    uint32_t cnt;
    uint16_t sending; // sends walking this list; removals are compacted after the last one
} lv_event_list_t;

struct lv_event_t {
    void* current_target;
    void* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    lv_event_t* prev; // the event being sent when this one started
    bool deleted;     // the target was deleted during the send
};

lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_target(lv_event_t* e);
void* lv_event_get_current_target(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);

lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter,
                             void* user_data);
// Removes the first descriptor with cb (and user_data, unless it is null); true when one was found.
bool lv_event_remove_cb_with_user_data(lv_event_list_t* list, lv_event_cb_t cb, void* user_data);
bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc);
void lv_event_remove_all(lv_event_list_t* list);

// An event of code for target, pushed as the event in flight; lv_event_pop ends it.
void lv_event_start(lv_event_t* e, void* target, lv_event_code_t code, void* param);
// Calls the list's callbacks for e; false when the target was deleted meanwhile.
bool lv_event_send(lv_event_list_t* list, lv_event_t* e);

// Events in flight: a send pushes its event, and deleting a target marks its events deleted.
void lv_event_push(lv_event_t* e);
void lv_event_pop(lv_event_t* e);
void lv_event_mark_deleted(void* target);
