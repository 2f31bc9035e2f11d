#pragma once

// Scrolling moves an object's children against it. Here scrolling is immediate: the animation flag of
// the calls is accepted and not animated.

#include "platform/toolkit/misc/lv_anim.h"

#include <cstdint>

struct lv_obj_t;

int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
// Pixels of content above the visible part.
int32_t lv_obj_get_scroll_top(const lv_obj_t* obj);
// Pixels of content below the visible part (negative when the content ends before the bottom).
int32_t lv_obj_get_scroll_bottom(const lv_obj_t* obj);
// Moves the content by (dx, dy): positive dy brings content from above into view.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
// As lv_obj_scroll_by, limited so that the content is never scrolled past its top or bottom.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
