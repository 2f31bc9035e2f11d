#pragma once
// A text. The widget owns the text it shows; a content-sized label is as big as its text, an explicitly
// sized or flex-grown one wraps the text inside its box.

#include "applications/services/gui/modules/widget/widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Label Label;

extern const lv_obj_class_t label_class;

Label* label_alloc(Widget* parent);
Widget* label_get_base(Label* label);
void label_set_text(Label* label, const char* text);
void label_set_text_fmt(Label* label, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Text colour (r, g, b) and text opacity a.
void label_set_text_color(Label* label, Color color);
// The font the font registry gives for that file path (its built-in fonts answer to their files' paths).
void label_set_font(Label* label, const char* font_path);

#ifdef __cplusplus
}
#endif
