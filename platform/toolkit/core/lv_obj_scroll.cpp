/*
 * Keeps an object's scroll offset and the positions of its children in step. The offset has the
 * opposite sign of the movement, so moving the content by dy = -30 raises scroll_y by 30. Bounded
 * scrolling measures what is hidden, clips the distance, then hands over to the plain call, which
 * changes offset and children together.
 */
#include "platform/toolkit/core/lv_obj_scroll.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/misc/lv_assert.h"

int32_t lv_obj_get_scroll_x(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->scroll_x;
}

int32_t lv_obj_get_scroll_y(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->scroll_y;
}

int32_t lv_obj_get_scroll_top(const lv_obj_t* obj) {
    return lv_obj_get_scroll_y(obj);
}

int32_t lv_obj_get_scroll_bottom(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    // The lowest point of the content: the children with their margins, or the object's own content.
    int32_t content_bottom = obj->coords.y1 - obj->scroll_y + lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    // Child coordinates already include the scrolling, so scroll_y is not subtracted again. y2
    // lies inside the child, hence the + 1: for an object at y 0 to 99 without padding, whose
    // lowest child has y2 = 149 and no margin, the result is 150 - 100 = 50.
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        const lv_obj_t* child = obj->children[i];
        if (child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        int32_t bottom = child->coords.y2 + 1 + lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
        if (bottom > content_bottom) {
            content_bottom = bottom;
        }
    }
    return content_bottom + lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN) - (obj->coords.y2 + 1);
}

void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    LV_ASSERT_NULL(obj);
    if (dx == 0 && dy == 0) {
        return;
    }
    // Any result but LV_RESULT_OK ends the call while offset and children are still unchanged.
    if (lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, nullptr) != LV_RESULT_OK) {
        return;
    }
    obj->scroll_x -= dx;
    obj->scroll_y -= dy;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        lv_obj_t* child = obj->children[i];
        if (!(child->flags & LV_OBJ_FLAG_FLOATING)) {
            lv_obj_move_by(child, dx, dy);
        }
    }
    lv_obj_invalidate(obj);
    if (lv_obj_send_event(obj, LV_EVENT_SCROLL, nullptr) != LV_RESULT_OK) {
        return;
    }
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, nullptr);
}

void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en) {
    LV_ASSERT_NULL(obj);
    // Content moves up (dy < 0) at most by what lies below, down at most by what lies above.
    int32_t below = lv_obj_get_scroll_bottom(obj);
    int32_t above = lv_obj_get_scroll_top(obj);
    // With 50 pixels below, dy = -80 becomes -50; when below is negative, dy becomes 0.
    if (dy < 0 && -dy > below) {
        dy = below > 0 ? -below : 0;
    }
    if (dy > 0 && dy > above) {
        dy = above > 0 ? above : 0;
    }
    int32_t left = obj->scroll_x;
    if (dx > 0 && dx > left) {
        dx = left > 0 ? left : 0;
    }
    lv_obj_scroll_by(obj, dx, dy, anim_en);
}
