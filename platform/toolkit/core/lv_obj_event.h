#pragma once

// Events of objects. An event first goes to the object's class handler (which passes it on to its base
// with lv_obj_event_base), then to the callbacks added to the object.

#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_event.h"
#include "platform/toolkit/misc/lv_types.h"

struct lv_obj_t;
struct lv_obj_class_t;
struct lv_layer_t;

// LV_RESULT_INVALID when obj was deleted while the event ran.
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param);
// Calls the event handler of the nearest base of class_p that has one (of obj's own class when class_p
// is null).
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter,
                                    void* user_data);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);

lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
// The layer of a draw event.
lv_layer_t* lv_event_get_layer(lv_event_t* e);
// The size to raise in LV_EVENT_GET_SELF_SIZE.
lv_point_t* lv_event_get_self_size_info(lv_event_t* e);
