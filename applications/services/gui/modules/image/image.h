#pragma once
// A picture from a file (opened through the toolkit's file drivers) or from a built-in image descriptor.

#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Image Image;

extern const lv_obj_class_t image_class;

Image* image_alloc(Widget* parent);
Widget* image_get_base(Image* image);
// A path or a pointer to an lv_image_dsc_t. False, showing the load-error icon, when it cannot be read.
bool image_set_source(Image* image, const char* source);

#ifdef __cplusplus
}
#endif
