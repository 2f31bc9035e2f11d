#pragma once

// Points, areas and the coordinate encodings shared by layout and drawing. An area holds both corners
// inclusively: x1..x2 and y1..y2 are all inside, so a 1x1 area has x1 == x2.

#include <cstdint>

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

// A coordinate can carry a special value instead of pixels: a percentage of the parent or "size to
// content". Special values are positive with the type bit set; plain pixels lie within +-LV_COORD_MAX, so a
// negative plain value (whose upper bits are all set) is never special.
#define LV_COORD_TYPE_SHIFT 29
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
#define LV_COORD_IS_SPEC(x) (((x) & (LV_COORD_TYPE_SPEC | INT32_MIN)) == LV_COORD_TYPE_SPEC)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_SPEC)

// Percentages from -LV_PCT_MAX to LV_PCT_MAX (larger ones are clamped), stored offset by LV_PCT_MAX.
#define LV_PCT_MAX 1000
#define LV_PCT(x)                                                                                            \
    LV_COORD_SET_SPEC(((x) < -LV_PCT_MAX ? -LV_PCT_MAX : (x) > LV_PCT_MAX ? LV_PCT_MAX : (x)) + LV_PCT_MAX)
#define LV_COORD_IS_PCT(x) (LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= 2 * LV_PCT_MAX)
#define LV_COORD_GET_PCT(x) (LV_COORD_PLAIN(x) - LV_PCT_MAX)
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(2 * LV_PCT_MAX + 1)

static inline int32_t lv_pct(int32_t x) {
    return LV_PCT(x);
}

// Where an object sits relative to its parent (inside) or to another object (outside).
typedef enum : uint8_t {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
} lv_align_t;

typedef enum : uint8_t {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = 0x01,
    LV_DIR_RIGHT = 0x02,
    LV_DIR_TOP = 0x04,
    LV_DIR_BOTTOM = 0x08,
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
} lv_dir_t;

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void lv_area_copy(lv_area_t* dest, const lv_area_t* src);
int32_t lv_area_get_width(const lv_area_t* area);
int32_t lv_area_get_height(const lv_area_t* area);
// Keeps x1 (y1) and moves x2 (y2).
void lv_area_set_width(lv_area_t* area, int32_t w);
void lv_area_set_height(lv_area_t* area, int32_t h);
// Number of pixels; 0 for an empty (inverted) area.
uint32_t lv_area_get_size(const lv_area_t* area);
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs);
// Grows each side by w_extra (left and right) and h_extra (top and bottom); negative values shrink.
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra);
// The common part of a1 and a2 into res; false (res then inverted) when they do not overlap.
bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
// The smallest area holding both.
void lv_area_join(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2);
// True when the point lies inside, outside the corners rounded with radius.
bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* point, int32_t radius);
// True when the areas share at least one pixel.
bool lv_area_is_on(const lv_area_t* a1, const lv_area_t* a2);
// True when ain lies wholly inside aholder, whose corners are rounded with radius.
bool lv_area_is_in(const lv_area_t* ain, const lv_area_t* aholder, int32_t radius);
