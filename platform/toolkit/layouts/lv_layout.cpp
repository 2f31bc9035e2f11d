/*
 * Dispatches on the layout style: flex places the children, other values leave them alone and
 * report no change.
 */
#include "platform/toolkit/layouts/lv_layout.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/layouts/flex/lv_flex.h"

bool lv_layout_apply(lv_obj_t* obj) {
    switch (lv_obj_get_style_layout(obj, LV_PART_MAIN)) {
    case LV_LAYOUT_FLEX:
        return lv_flex_apply(obj);
    default:
        return false;
    }
}
