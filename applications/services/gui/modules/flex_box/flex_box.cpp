/*
 * Passes flow, alignment and spacing on to the toolkit's flex styles, with checks that the flow
 * was set before the other two. The spacing goes to the row gap or the column gap according to the
 * flow in force at that moment, so after a change of flow it has to be set again.
 */
#include "applications/services/gui/modules/flex_box/flex_box.h"

#include "applications/services/gui/modules/flex_layout/flex_gap.h"
#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

struct FlexBox {
    Widget base;
};

const lv_obj_class_t flex_box_class = {
    .base_class = &widget_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-flex-box",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(FlexBox),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

FlexBox* flex_box_alloc(Widget* parent) {
    return (FlexBox*)widget_create(&flex_box_class, parent);
}

void flex_box_free(FlexBox* box) {
    widget_free(flex_box_get_base(box));
}

Widget* flex_box_get_base(FlexBox* box) {
    mavo_check(box);
    return &box->base;
}

void flex_box_set_flow(FlexBox* box, FlexBoxFlow flow) {
    mavo_check(box);
    mavo_check(flow <= FlexBoxFlowColumn);
    lv_obj_set_flex_flow((lv_obj_t*)box, flow == FlexBoxFlowColumn ? LV_FLEX_FLOW_COLUMN : LV_FLEX_FLOW_ROW);
}

void flex_box_set_align(FlexBox* box, FlexBoxAlign main, FlexBoxAlign cross) {
    mavo_check(box);
    mavo_check(main <= FlexBoxAlignCenter && cross <= FlexBoxAlignCenter);
    lv_obj_t* obj = (lv_obj_t*)box;
    mavo_check(lv_obj_get_style_layout(obj, LV_PART_MAIN) == LV_LAYOUT_FLEX);
    // The enum values equal the toolkit's, such as 2 for centre. The toolkit sets three placements
    // together, so the present track placement is read and written back unchanged.
    lv_obj_set_flex_align(obj, (lv_flex_align_t)main, (lv_flex_align_t)cross,
                          lv_obj_get_style_flex_track_place(obj, LV_PART_MAIN));
}

void flex_box_set_spacing(FlexBox* box, int32_t spacing) {
    mavo_check(box);
    mavo_check(lv_obj_get_style_layout((lv_obj_t*)box, LV_PART_MAIN) == LV_LAYOUT_FLEX);
    flex_gap_set((lv_obj_t*)box, spacing);
}
