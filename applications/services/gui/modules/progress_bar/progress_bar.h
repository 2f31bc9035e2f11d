#pragma once
// A bar with a fill object inside whose width is the value in percent of the bar; the display's theme
// gives both their look.

#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProgressBar ProgressBar;

extern const lv_obj_class_t progress_bar_class;
extern const lv_obj_class_t progress_bar_fill_class;

ProgressBar* progress_bar_alloc(Widget* parent);
Widget* progress_bar_get_base(ProgressBar* bar);
// The toolkit's percentage encoding clamps the value.
void progress_bar_set_value(ProgressBar* bar, int32_t value);

#ifdef __cplusplus
}
#endif
