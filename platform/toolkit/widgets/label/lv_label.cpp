/*
 * Measures, draws and scrolls a text widget. The setters swap the text or mode, then run one
 * shared refresh that announces the new natural size, asks for a redraw and decides again whether
 * to scroll. Events bring the rest: a self-size request is answered with the measured text, a
 * style or size change reconsiders the scrolling, and a draw event paints. The animation and the
 * drawing meet in offset_x, which the animation writes and label_draw reads, and both take the
 * loop width from the same helper so that the turns join up.
 */
#include "platform/toolkit/widgets/label/lv_label.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"
#include "platform/toolkit/misc/lv_text.h"

#include <cstring>

// Stands in an empty string for a null text, so measuring and drawing do not pass null on.
static const char* label_text(const lv_label_t* label) {
    return label->text ? label->text : "";
}

static bool label_wraps(const lv_label_t* label) {
    return label->long_mode == LV_LABEL_LONG_WRAP;
}

// The text's size: wrapped at the content width unless the label sizes to its text or does not wrap.
static lv_point_t label_text_size(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_point_t size = {0, 0};
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    if (font == nullptr) {
        return size;
    }
    // A label sized to its content uses this measurement to find its width, so wrapping at the
    // present width would make the size depend on itself. A width set by a layout (w_layout)
    // counts as given.
    bool content_width = lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
    int32_t max_w = content_width || !label_wraps(label) ? LV_COORD_MAX : lv_obj_get_content_width(obj);
    lv_text_flag_t flag = label_wraps(label) ? LV_TEXT_FLAG_NONE : LV_TEXT_FLAG_EXPAND;
    lv_text_get_size(&size, label_text(label), font, 0, lv_obj_get_style_text_line_space(obj, LV_PART_MAIN),
                     max_w, flag);
    return size;
}

// One turn of a circular label: the text and the gap after it.
static int32_t label_loop_width(lv_obj_t* obj, int32_t text_w) {
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    // With a text 100 pixels wide and spaces of 4, one turn is 100 + 3 * 4 = 112 pixels.
    return text_w + LV_LABEL_WAIT_CHAR_COUNT * lv_font_get_glyph_width(font, ' ', ' ');
}

// This function together with the label pointer is the key by which lv_anim_get and lv_anim_delete
// find the scroll, so each of those calls must name the same pair.
static void label_scroll_exec(void* var, int32_t value) {
    lv_label_t* label = (lv_label_t*)var;
    label->offset_x = value;
    lv_obj_invalidate(&label->obj);
}

// Starts, keeps or stops the scrolling of a circular label as its text, size and styles now ask.
static void label_refresh_scroll(lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    int32_t text_w = label_text_size(obj).x;
    // The comparison is strict: a text exactly as wide as the content area stays still.
    bool scrolls = label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR &&
                   lv_obj_get_style_text_font(obj, LV_PART_MAIN) != nullptr &&
                   text_w > lv_obj_get_content_width(obj);
    if (!scrolls) {
        // The delete runs first in either case; the redraw is asked for only if something was
        // scrolling or displaced.
        if (lv_anim_delete(label, label_scroll_exec) || label->offset_x != 0) {
            label->offset_x = 0;
            lv_obj_invalidate(obj);
        }
        return;
    }
    int32_t loop_w = label_loop_width(obj, text_w);
    uint32_t duration = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    // Zero means no duration was styled, so the speed sets it: a loop of 112 pixels at 25 a second
    // takes 4480 ms. The product is formed in 64 bits because a very long text would overflow 32.
    if (duration == 0) {
        duration = (uint32_t)((int64_t)loop_w * 1000 / LV_LABEL_DEF_SCROLL_SPEED);
    }
    // This runs on every style and size change; restarting an unchanged scroll would make the text
    // jump back to its start.
    const lv_anim_t* running = lv_anim_get(label, label_scroll_exec);
    if (running && running->end_value == -loop_w && running->duration == duration) {
        return; // already scrolling this way
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, label);
    lv_anim_set_exec_cb(&a, label_scroll_exec);
    // At -loop_w the second copy stands exactly where the first began, so the jump back to 0 on
    // repeat does not show.
    lv_anim_set_values(&a, 0, -loop_w);
    lv_anim_set_duration(&a, duration);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    const lv_anim_t* templ = lv_obj_get_style_anim(obj, LV_PART_MAIN);
    // The styled template replaces only the delays and the repeat count; distance and duration
    // stay as computed above.
    if (templ) {
        lv_anim_set_delay(&a, lv_anim_get_delay(templ));
        lv_anim_set_repeat_delay(&a, templ->repeat_delay);
        lv_anim_set_repeat_count(&a, templ->repeat_cnt);
    }
    lv_anim_start(&a);
}

// The content width may still be the old one when the scrolling is decided here; if the size then
// changes, LV_EVENT_SIZE_CHANGED decides it again.
static void label_text_changed(lv_obj_t* obj) {
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
    label_refresh_scroll(obj);
}

// Leaves static_txt as it was, so a caller storing a new text must set the flag too. The
// constructor's first call reads both fields before anything here has set them, so the object must
// start zeroed.
static void label_free_text(lv_label_t* label) {
    if (!label->static_txt) {
        lv_free(label->text);
    }
    label->text = nullptr;
}

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_label_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    LV_ASSERT_NULL(obj);
    lv_label_t* label = (lv_label_t*)obj;
    // Null and the label's current pointer leave the storage alone and only refresh.
    if (text != nullptr && text != label->text) {
        size_t length = strlen(text) + 1;
        char* copy = (char*)lv_malloc(length);
        memcpy(copy, text, length);
        // Freed only after the copy is made, so the new text may be a part of the old one.
        label_free_text(label);
        label->text = copy;
        label->static_txt = false;
    }
    label_text_changed(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    LV_ASSERT_NULL(obj);
    lv_label_t* label = (lv_label_t*)obj;
    // Handing back the pointer from lv_label_get_text must not free a copied text, so the same
    // pointer keeps its present ownership.
    if (text != nullptr && text != label->text) {
        label_free_text(label);
        label->text = (char*)text;
        label->static_txt = true;
    }
    label_text_changed(obj);
}

// Returns the label's own pointer, not a copy; a copied text is freed when a setter replaces it or
// the label is destroyed.
const char* lv_label_get_text(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return ((const lv_label_t*)obj)->text;
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
    LV_ASSERT_NULL(obj);
    LV_ASSERT(long_mode == LV_LABEL_LONG_WRAP || long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR ||
              long_mode == LV_LABEL_LONG_CLIP);
    ((lv_label_t*)obj)->long_mode = long_mode;
    label_text_changed(obj);
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return ((const lv_label_t*)obj)->long_mode;
}

static void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    label->long_mode = LV_LABEL_LONG_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_label_set_text(obj, "Text");
}

static void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    lv_label_t* label = (lv_label_t*)obj;
    // The animation holds a bare pointer to the label and would go on writing offset_x after the
    // object is gone.
    lv_anim_delete(label, label_scroll_exec);
    label_free_text(label);
}

static void label_draw(lv_obj_t* obj, lv_layer_t* layer) {
    lv_label_t* label = (lv_label_t*)obj;
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
    if (dsc.font == nullptr || dsc.opa < LV_OPA_MIN) {
        return;
    }
    dsc.text = label_text(label);
    dsc.flag = label_wraps(label) ? LV_TEXT_FLAG_NONE : LV_TEXT_FLAG_EXPAND;
    lv_area_t area;
    lv_obj_get_content_coords(obj, &area);
    lv_area_t clip_before = layer->_clip_area;
    // The clip is narrowed to the content area so that scrolled or unwrapped text cannot spill
    // out. The layer is shared, so each way out from here on puts the old clip back.
    if (!lv_area_intersect(&layer->_clip_area, &clip_before, &area)) {
        layer->_clip_area = clip_before;
        return;
    }
    // The animation test catches offset 0, at the start of a turn, so that frame is laid out like
    // the others.
    if (label->offset_x != 0 || lv_anim_get(label, label_scroll_exec)) {
        // The text runs out at the left; its next turn follows one loop width later.
        int32_t text_w = label_text_size(obj).x;
        int32_t loop_w = label_loop_width(obj, text_w);
        lv_area_t turn = area;
        // Area edges are inclusive: a text 100 wide from x 10 ends at 109.
        turn.x2 = turn.x1 + text_w - 1;
        lv_area_move(&turn, label->offset_x, 0);
        lv_draw_label(layer, &dsc, &turn);
        // With content 60 wide, text 100 and loop 112, offset -70 puts the first copy at -70 to 29
        // and the second at 42 to 141, leaving the 12 pixel gap in view.
        lv_area_move(&turn, loop_w, 0);
        lv_draw_label(layer, &dsc, &turn);
    } else {
        if (!label_wraps(label)) {
            area.x2 = LV_COORD_MAX; // the line runs on and is clipped
        }
        lv_draw_label(layer, &dsc, &area);
    }
    layer->_clip_area = clip_before;
}

static void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if (lv_obj_event_base(&lv_label_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch (lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* size = lv_event_get_self_size_info(e);
        lv_point_t text = label_text_size(obj);
        // Only ever raises the size: a text of 100 by 16 against 120 by 10 already there gives 120
        // by 16.
        size->x = size->x > text.x ? size->x : text.x;
        size->y = size->y > text.y ? size->y : text.y;
        break;
    }
    case LV_EVENT_STYLE_CHANGED:
        lv_obj_refresh_self_size(obj);
        label_refresh_scroll(obj);
        break;
    case LV_EVENT_SIZE_CHANGED:
        // The room for the text has changed, so a resize alone can start or stop the scrolling.
        label_refresh_scroll(obj);
        break;
    case LV_EVENT_DRAW_MAIN:
        label_draw(obj, lv_event_get_layer(e));
        break;
    default:
        break;
    }
}

const lv_obj_class_t lv_label_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = nullptr,
    .name = "label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};
