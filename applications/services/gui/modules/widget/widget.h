#pragma once
// The base of every screen element: a toolkit object of the "widget" class or a class derived from it. On top
// of the toolkit object a widget class may bring its own key handling and a style per display, both kept in
// the class record's user data (WidgetClassData). Every call is made under the GUI lock.

#include <stdbool.h>
#include <stdint.h>

#include "applications/services/gui/gui_display_id.h"
#include "applications/services/gui/input_event.h"
#include "platform/toolkit/lvgl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Widget Widget;

typedef bool (*WidgetInputCallback)(Widget* widget, const InputEvent* event);
typedef void (*WidgetStyleCallback)(Widget* widget);
typedef bool (*WidgetDrawScrollbarThumbCallback)(lv_obj_t* obj, lv_layer_t* layer,
                                                 const lv_area_t* track_area);

// The user data of a widget class record, where the class has any.
typedef struct {
    WidgetInputCallback input_callback;
    WidgetStyleCallback style_callbacks[GuiDisplayIdMax];
    WidgetDrawScrollbarThumbCallback draw_scrollbar_thumb;
} WidgetClassData;

// The values are the toolkit's inner alignments.
typedef enum {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

// Passed by value; the fields in this memory order.
typedef struct {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a;
} Color;

extern const lv_obj_class_t widget_class;

// A plain container, 100 % x 100 % of parent (a widget or a layer root).
Widget* widget_alloc(Widget* parent);
// Deletes the widget and its children.
void widget_free(Widget* widget);

void widget_set_ignore_layout(Widget* widget, bool ignore);
// Plain pixels or the toolkit's special sizes (percentages, content).
void widget_set_width(Widget* widget, int32_t width);
void widget_set_height(Widget* widget, int32_t height);
void widget_set_size_content(Widget* widget);
void widget_set_align(Widget* widget, Align align);
void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top, int32_t bottom);

// Offers the event to the widget's class and then to every child widget (all of them, also after one took
// it); true when one consumed it. A hidden widget and its children get nothing.
bool widget_input(Widget* widget, const InputEvent* event);
// Applies the widget's class style for the display it was created on.
void widget_style(Widget* widget, GuiDisplayId display_id);

#ifdef __cplusplus
}
#endif
