/*
 * Puts creation, geometry, input and styling of screen elements on top of toolkit objects. An
 * instance begins with its lv_obj_t, so one pointer serves as widget and as toolkit object, and a
 * derived class must keep its base first. Input and style calls look up optional callbacks in the
 * object's class record. Input travels down the widget tree, whereas styling touches just the
 * widget given.
 */
#include "applications/services/gui/modules/widget/widget_i.h"

#include "lib/runtime/check/check.h"
#include "platform/toolkit/core/lv_obj_private.h"

static void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // Widgets draw no toolkit scrollbar.
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    ((Widget*)obj)->is_scrollbar_enabled = false;
}

const lv_obj_class_t widget_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = widget_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(Widget),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* widget_create(const lv_obj_class_t* class_p, Widget* parent) {
    mavo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, (lv_obj_t*)parent);
    // Constructors run from the base class to the most derived, so widget_constructor has finished
    // before, for example, progress_bar_constructor adds its fill.
    lv_obj_class_init_obj(obj);
    return obj;
}

Widget* widget_alloc(Widget* parent) {
    return (Widget*)widget_create(&widget_class, parent);
}

void widget_free(Widget* widget) {
    mavo_check(widget);
    lv_obj_delete((lv_obj_t*)widget);
}

void widget_set_ignore_layout(Widget* widget, bool ignore) {
    mavo_check(widget);
    if (ignore) {
        lv_obj_add_flag((lv_obj_t*)widget, LV_OBJ_FLAG_IGNORE_LAYOUT);
    } else {
        lv_obj_remove_flag((lv_obj_t*)widget, LV_OBJ_FLAG_IGNORE_LAYOUT);
    }
}

void widget_set_width(Widget* widget, int32_t width) {
    mavo_check(widget);
    lv_obj_set_width((lv_obj_t*)widget, width);
}

void widget_set_height(Widget* widget, int32_t height) {
    mavo_check(widget);
    lv_obj_set_height((lv_obj_t*)widget, height);
}

void widget_set_size_content(Widget* widget) {
    mavo_check(widget);
    lv_obj_set_size((lv_obj_t*)widget, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
}

void widget_set_align(Widget* widget, Align align) {
    mavo_check(widget);
    // Values 0 to 9 match lv_align_t, so a cast is enough. AlignMax (10) is refused because the
    // toolkit's outer alignments start there.
    mavo_check(align <= AlignCenter);
    lv_obj_set_align((lv_obj_t*)widget, (lv_align_t)align);
}

void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    mavo_check(widget);
    lv_obj_t* obj = (lv_obj_t*)widget;
    lv_obj_set_style_pad_left(obj, left, LV_PART_MAIN);
    lv_obj_set_style_pad_right(obj, right, LV_PART_MAIN);
    lv_obj_set_style_pad_top(obj, top, LV_PART_MAIN);
    lv_obj_set_style_pad_bottom(obj, bottom, LV_PART_MAIN);
}

void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    mavo_check(widget);
    lv_obj_t* obj = (lv_obj_t*)widget;
    lv_obj_set_style_margin_left(obj, left, LV_PART_MAIN);
    lv_obj_set_style_margin_right(obj, right, LV_PART_MAIN);
    lv_obj_set_style_margin_top(obj, top, LV_PART_MAIN);
    lv_obj_set_style_margin_bottom(obj, bottom, LV_PART_MAIN);
}

// Reads the record of the object's exact class without searching its base classes: a derived class
// whose user_data is NULL has no callbacks, even where its base has some.
static const WidgetClassData* widget_own_class_data(const Widget* widget) {
    return (const WidgetClassData*)lv_obj_get_class((const lv_obj_t*)widget)->user_data;
}

bool widget_input(Widget* widget, const InputEvent* event) {
    mavo_check(widget);
    mavo_check(event);
    lv_obj_t* obj = (lv_obj_t*)widget;
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) {
        return false;
    }
    const WidgetClassData* data = widget_own_class_data(widget);
    // A class that consumes the event ends it here, and the children aren't asked.
    if (data && data->input_callback && data->input_callback(widget, event)) {
        return true;
    }
    bool consumed = false;
    uint32_t count = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
        // Children that are plain toolkit objects are skipped together with everything below them.
        if (lv_obj_has_class(child, &widget_class)) {
            // The call runs even when consumed is already true: if the first of two children takes
            // the event, the second still gets it and the result stays true.
            consumed |= widget_input((Widget*)child, event);
        }
    }
    return consumed;
}

void widget_style(Widget* widget, GuiDisplayId display_id) {
    mavo_check(widget);
    mavo_check(display_id < GuiDisplayIdMax);
    const WidgetClassData* data = widget_own_class_data(widget);
    // Without a record or an entry for this display the look stays as it is. Children need calls
    // of their own.
    if (data && data->style_callbacks[display_id]) {
        data->style_callbacks[display_id](widget);
    }
}
