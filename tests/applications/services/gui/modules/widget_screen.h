#pragma once
// Widgets on the toolkit test display, here over the image's toolkit on the virtual board: the display's
// screen stands in for a layer root.

#include "applications/services/gui/modules/widget/widget.h"
#include "tests/platform/toolkit/core/toolkit_display.h"

namespace vtest {

inline Widget* root_of(ToolkitDisplay& display) {
    return reinterpret_cast<Widget*>(display.screen());
}

inline lv_area_t coords_of(Widget* widget) {
    return coords_of(reinterpret_cast<const lv_obj_t*>(widget));
}

} // namespace vtest
