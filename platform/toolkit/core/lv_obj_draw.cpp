/*
 * Turns styles into draw descriptors and walks the object tree to draw it. Each descriptor's
 * opacity is the style's own value scaled by that of the object and its ancestors. The walk sends
 * a draw event to the object, draws its children on top, then sends a second event, and it narrows
 * the layer's clip area for each step. The clip area is shared state, so it is put back on each
 * way out once changed.
 */
#include "platform/toolkit/core/lv_obj_draw.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/misc/lv_assert.h"

// Full opacity, 255, leaves the other factor unchanged; 128 with 128 gives 16384 / 255 = 64,
// rounded down.
static lv_opa_t opa_mix(lv_opa_t a, lv_opa_t b) {
    return (lv_opa_t)(((uint32_t)a * b) / 255);
}

lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part) {
    lv_opa_t opa = lv_obj_get_style_opa(obj, part);
    // A part other than the main one is also faded by the main part of its own object.
    if (part != LV_PART_MAIN) {
        opa = opa_mix(opa, lv_obj_get_style_opa(obj, LV_PART_MAIN));
    }
    // Mixing can only lower the value, so the climb stops once it falls below LV_OPA_MIN, and the
    // result then becomes fully transparent.
    for (const lv_obj_t* up = obj->parent; up && opa >= LV_OPA_MIN; up = up->parent) {
        opa = opa_mix(opa, lv_obj_get_style_opa(up, LV_PART_MAIN));
    }
    return opa < LV_OPA_MIN ? (lv_opa_t)LV_OPA_TRANSP : opa;
}

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* draw_dsc) {
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    draw_dsc->radius = lv_obj_get_style_radius(obj, part);
    draw_dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    draw_dsc->bg_opa = opa_mix(lv_obj_get_style_bg_opa(obj, part), opa);
    const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(obj, part);
    lv_grad_dir_t dir = lv_obj_get_style_bg_grad_dir(obj, part);
    // A gradient descriptor in the styles wins over the simple direction and colour pair.
    if (grad) {
        draw_dsc->bg_grad = *grad;
    } else if (dir != LV_GRAD_DIR_NONE) {
        // Two stops: the background colour at the start, the gradient colour at the end.
        lv_color_t colors[2] = {draw_dsc->bg_color, lv_obj_get_style_bg_grad_color(obj, part)};
        lv_grad_init_stops(&draw_dsc->bg_grad, colors, nullptr, nullptr, 2);
        draw_dsc->bg_grad.dir = dir;
    } else {
        draw_dsc->bg_grad.dir = LV_GRAD_DIR_NONE;
    }
    draw_dsc->outline_width = lv_obj_get_style_outline_width(obj, part);
    draw_dsc->outline_color = lv_obj_get_style_outline_color(obj, part);
    draw_dsc->outline_opa = opa_mix(lv_obj_get_style_outline_opa(obj, part), opa);
    draw_dsc->outline_pad = lv_obj_get_style_outline_pad(obj, part);
}

void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* draw_dsc) {
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    draw_dsc->color = lv_obj_get_style_text_color(obj, part);
    draw_dsc->opa = opa_mix(lv_obj_get_style_text_opa(obj, part), opa);
    draw_dsc->font = lv_obj_get_style_text_font(obj, part);
    draw_dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
}

void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* draw_dsc) {
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    draw_dsc->opa = opa_mix(lv_obj_get_style_image_opa(obj, part), opa);
    draw_dsc->recolor = lv_obj_get_style_image_recolor(obj, part);
    // Passed on unscaled: the ancestors' opacity is applied through opa alone.
    draw_dsc->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
}

int32_t lv_obj_get_ext_draw_size(lv_obj_t* obj) {
    int32_t width = lv_obj_get_style_outline_width(obj, LV_PART_MAIN);
    if (width <= 0 || lv_obj_get_style_outline_opa(obj, LV_PART_MAIN) < LV_OPA_MIN) {
        return 0;
    }
    // An outline 2 wide with a pad of 3 reaches 5 pixels out; with a pad of -4 the sum is -2, so
    // nothing lies outside and the result is 0.
    int32_t ext = width + lv_obj_get_style_outline_pad(obj, LV_PART_MAIN);
    return ext > 0 ? ext : 0;
}

void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj) {
    if (obj->flags & LV_OBJ_FLAG_HIDDEN) {
        return;
    }
    lv_area_t drawn = obj->coords;
    int32_t ext = lv_obj_get_ext_draw_size(obj);
    lv_area_increase(&drawn, ext, ext);
    lv_area_t clip_before = layer->_clip_area;
    lv_area_t own_clip;
    // Skipping the children as well loses nothing, since they are confined to the object's area.
    if (!lv_area_intersect(&own_clip, &clip_before, &drawn)) {
        return;
    }
    layer->_clip_area = own_clip;
    if (lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer) != LV_RESULT_OK) {
        // The object may be gone by now, so only the layer is touched.
        layer->_clip_area = clip_before;
        return;
    }
    // Children are drawn inside the object.
    lv_area_t child_clip;
    // Starts from the caller's clip and the bare coordinates, so children cannot draw over the
    // outline margin that own_clip includes.
    if (lv_area_intersect(&child_clip, &clip_before, &obj->coords)) {
        for (uint32_t i = 0; i < obj->child_cnt; i++) {
            layer->_clip_area = child_clip;
            lv_obj_redraw(layer, obj->children[i]);
        }
    }
    // The closing event may draw in the outline margin again, on top of the children.
    layer->_clip_area = own_clip;
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
    layer->_clip_area = clip_before;
}
