#pragma once

// Sizes and positions. Widths and heights are pixels, LV_PCT(x) of the parent's content size, or
// LV_SIZE_CONTENT; positions are offsets from the alignment point inside the parent's content area. The
// layout runs before each refresh and on lv_obj_update_layout; the getters report its last result.

#include "platform/toolkit/layouts/lv_layout.h"
#include "platform/toolkit/misc/lv_area.h"

#include <cstdint>

struct lv_obj_t;

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout);
// Inner alignments only (LV_ALIGN_DEFAULT .. LV_ALIGN_CENTER).
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
// Places obj once relative to base (the parent when null), inside or outside it; the position does not
// follow base afterwards.
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
// Relative to the parent's content area.
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
// The size inside the padding.
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
// The size of the object's own content (its text, its image), as LV_EVENT_GET_SELF_SIZE reports it.
int32_t lv_obj_get_self_width(lv_obj_t* obj);
int32_t lv_obj_get_self_height(lv_obj_t* obj);

// True when the parent's layout places obj.
bool lv_obj_is_layout_positioned(const lv_obj_t* obj);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
// Runs the layout of obj's screen until sizes and positions settle.
void lv_obj_update_layout(const lv_obj_t* obj);
// The object's own content (a text, an image) changed size.
void lv_obj_refresh_self_size(lv_obj_t* obj);

// Redraws the object's area at the next refresh.
void lv_obj_invalidate(const lv_obj_t* obj);
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
// Moves the whole subtree of obj by (dx, dy), invalidating where it was and where it goes.
void lv_obj_move_by(lv_obj_t* obj, int32_t dx, int32_t dy);
