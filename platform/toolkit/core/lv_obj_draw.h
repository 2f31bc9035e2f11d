#pragma once

// Draw descriptors from an object's styles, with the opacity of the object and its ancestors applied.

#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/misc/lv_style.h"

struct lv_obj_t;

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* draw_dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* draw_dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* draw_dsc);
// The opa style of part multiplied by that of every ancestor.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part);
// Pixels the object draws outside its area (its outline).
int32_t lv_obj_get_ext_draw_size(lv_obj_t* obj);

// Draws obj and its visible children into layer, inside the layer's clip area.
void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj);
