#pragma once

// Rectangles: a background of one colour or a two-or-more stop gradient, rounded corners, and an outline
// drawn outside the area.

#include "platform/toolkit/misc/lv_area.h"
#include "platform/toolkit/misc/lv_color.h"

#include <cstdint>

struct lv_layer_t;

#define LV_RADIUS_CIRCLE 0x7FFF // radius that rounds the shorter side fully
#define LV_GRADIENT_MAX_STOPS 2

typedef enum : uint8_t {
    LV_GRAD_DIR_NONE = 0,
    LV_GRAD_DIR_VER = 1, // first stop at the top
    LV_GRAD_DIR_HOR = 2, // first stop at the left
} lv_grad_dir_t;

typedef struct {
    lv_color_t color;
    lv_opa_t opa;
    uint8_t frac; // position, 0 at the first edge to 255 at the last
} lv_gradient_stop_t;

typedef struct {
    lv_gradient_stop_t stops[LV_GRADIENT_MAX_STOPS];
    uint8_t stops_count;
    lv_grad_dir_t dir;
} lv_grad_dsc_t;

// Sets num_stops stops (at most LV_GRADIENT_MAX_STOPS); opa may be null (all opaque), fracs may be null
// (spread evenly from 0 to 255).
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops);
void lv_grad_horizontal_init(lv_grad_dsc_t* grad);
void lv_grad_vertical_init(lv_grad_dsc_t* grad);

typedef struct {
    int32_t radius; // clamped to half the shorter side; LV_RADIUS_CIRCLE for a pill or circle

    lv_color_t bg_color; // used when the gradient has no direction
    lv_opa_t bg_opa;     // multiplies the stops' own opacities
    lv_grad_dsc_t bg_grad;

    lv_color_t outline_color;
    int32_t outline_width;
    int32_t outline_pad; // gap between the area and the outline
    lv_opa_t outline_opa;
} lv_draw_rect_dsc_t;

// An opaque white background with square corners, no gradient and no outline.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);

void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
