#pragma once
// A content-sized container whose children the toolkit's flex layout places once a flow is set.

#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FlexBox FlexBox;

typedef enum {
    FlexBoxFlowRow = 0,
    FlexBoxFlowColumn = 1,
} FlexBoxFlow;

typedef enum {
    FlexBoxAlignStart = 0,
    FlexBoxAlignEnd = 1,
    FlexBoxAlignCenter = 2,
} FlexBoxAlign;

extern const lv_obj_class_t flex_box_class;

FlexBox* flex_box_alloc(Widget* parent);
void flex_box_free(FlexBox* box);
Widget* flex_box_get_base(FlexBox* box);
// Makes the box a flex container.
void flex_box_set_flow(FlexBox* box, FlexBoxFlow flow);
// Needs the flow set first.
void flex_box_set_align(FlexBox* box, FlexBoxAlign main, FlexBoxAlign cross);
// The gap between children along the flow; needs the flow set first.
void flex_box_set_spacing(FlexBox* box, int32_t spacing);

#ifdef __cplusplus
}
#endif
