/*
 * Creates a full-size row or column and sizes children across it as they are created.
 * flex_layout_alloc sets the flow before the caller gets the layout, and the event handler reads
 * that flow for each new child. The size is given only at creation, so a child can be resized
 * afterwards; its share along the flow is set separately through its grow factor.
 */
#include "applications/services/gui/modules/flex_layout/flex_layout.h"

#include "applications/services/gui/modules/flex_layout/flex_gap.h"
#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

struct FlexLayout {
    Widget base;
};

static void flex_layout_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base classes handle the event first. Any result but OK means the object may be gone, so
    // it must not be touched.
    if (lv_obj_event_base(&flex_layout_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) != LV_EVENT_CHILD_CREATED) {
        return;
    }
    // The parent gets this event after the child's constructor has run, so the size set below
    // replaces one the constructor or the class gave.
    lv_obj_t* child = (lv_obj_t*)lv_event_get_param(e);
    // Wrapping and reversed flows are left to the children's own sizes.
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(obj, LV_PART_MAIN);
    if (flow == LV_FLEX_FLOW_COLUMN) {
        lv_obj_set_width(child, LV_PCT(100));
    } else if (flow == LV_FLEX_FLOW_ROW) {
        lv_obj_set_height(child, LV_PCT(100));
    }
}

const lv_obj_class_t flex_layout_class = {
    .base_class = &widget_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = flex_layout_event,
    .user_data = NULL,
    .name = "widget-flex-layout",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(FlexLayout),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    mavo_check(type <= FlexLayoutTypeColumn);
    lv_obj_t* obj = widget_create(&flex_layout_class, parent);
    lv_obj_set_flex_flow(obj, type == FlexLayoutTypeColumn ? LV_FLEX_FLOW_COLUMN : LV_FLEX_FLOW_ROW);
    return (FlexLayout*)obj;
}

void flex_layout_free(FlexLayout* layout) {
    widget_free(flex_layout_get_base(layout));
}

Widget* flex_layout_get_base(FlexLayout* layout) {
    mavo_check(layout);
    return &layout->base;
}

void flex_layout_set_spacing(FlexLayout* layout, int32_t spacing) {
    mavo_check(layout);
    flex_gap_set((lv_obj_t*)layout, spacing);
}

void flex_layout_set_align(FlexLayout* layout, FlexLayoutAlign main, FlexLayoutAlign cross,
                           FlexLayoutAlign track_cross) {
    mavo_check(layout);
    mavo_check(cross <= FlexLayoutAlignCenter);
    mavo_check(main <= FlexLayoutAlignSpaceBetween && track_cross <= FlexLayoutAlignSpaceBetween);
    lv_obj_set_flex_align((lv_obj_t*)layout, (lv_flex_align_t)main, (lv_flex_align_t)cross,
                          (lv_flex_align_t)track_cross);
}

void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow) {
    mavo_check(layout);
    mavo_check(child);
    // Growing children share the free room by their factors: with 1 and 3, 40 free pixels are
    // split into 10 and 30. A factor of 0 gives a child back its own size along the flow.
    if (lv_obj_get_parent((lv_obj_t*)child) == (lv_obj_t*)layout) {
        lv_obj_set_flex_grow((lv_obj_t*)child, grow);
    }
}
