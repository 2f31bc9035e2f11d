/*
 * Delivers events to objects. The class handlers run first, starting at the object's own class and
 * moving to a base when a handler asks for it, and the callbacks added to the object follow.
 * Deletion during delivery is reported through the result, and callers must then leave the object
 * alone.
 */
#include "platform/toolkit/core/lv_obj_event.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/misc/lv_assert.h"

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param) {
    LV_ASSERT_NULL(obj);
    lv_event_t e;
    lv_event_start(&e, obj, code, param);
    lv_result_t res = lv_obj_event_base(nullptr, &e);
    // The order of the test matters: after a deletion in the class handler, the callback list
    // belongs to a dead object and must not be read.
    if (res == LV_RESULT_OK && !lv_event_send(&obj->event_list, &e)) {
        res = LV_RESULT_INVALID;
    }
    // Reached on both outcomes, so each started event is popped before its stack storage goes
    // away.
    lv_event_pop(&e);
    return res;
}

lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    const lv_obj_class_t* base = class_p ? class_p->base_class : obj->class_p;
    while (base && base->event_cb == nullptr) {
        base = base->base_class;
    }
    if (base == nullptr) {
        return LV_RESULT_OK;
    }
    // The handler gets the class it was found on, and passes that back here to continue above it;
    // passing null instead would start again at the object's own class and recurse.
    base->event_cb(base, e);
    return e->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter,
                                    void* user_data) {
    LV_ASSERT_NULL(obj);
    return lv_event_add(&obj->event_list, event_cb, filter, user_data);
}

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) {
    LV_ASSERT_NULL(obj);
    return lv_event_remove_cb_with_user_data(&obj->event_list, event_cb, nullptr);
}

bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data) {
    LV_ASSERT_NULL(obj);
    return lv_event_remove_cb_with_user_data(&obj->event_list, event_cb, user_data);
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc) {
    LV_ASSERT_NULL(obj);
    return lv_event_remove_dsc(&obj->event_list, dsc);
}

lv_obj_t* lv_event_get_target_obj(lv_event_t* e) {
    return (lv_obj_t*)lv_event_get_target(e);
}

lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) {
    return (lv_obj_t*)lv_event_get_current_target(e);
}

lv_layer_t* lv_event_get_layer(lv_event_t* e) {
    // The parameter's type depends on the event code, so the cast holds for draw events alone.
    LV_ASSERT(e->code == LV_EVENT_DRAW_MAIN || e->code == LV_EVENT_DRAW_POST);
    return (lv_layer_t*)e->param;
}

lv_point_t* lv_event_get_self_size_info(lv_event_t* e) {
    LV_ASSERT(e->code == LV_EVENT_GET_SELF_SIZE);
    return (lv_point_t*)e->param;
}
