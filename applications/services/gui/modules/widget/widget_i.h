#pragma once
// The base instance, for the widget classes that extend it.

#include "applications/services/gui/modules/widget/widget.h"

struct Widget {
    lv_obj_t obj;
    bool is_scrollbar_enabled;
};

// Creates an object of class_p (derived from widget_class) under parent, running the constructors.
lv_obj_t* widget_create(const lv_obj_class_t* class_p, Widget* parent);
