/*
 * Wraps a toolkit image object and shows a built-in icon in place of a source that cannot be read.
 * Success is judged by reading the source back after setting it.
 */
#include "applications/services/gui/modules/image/image.h"

#include "applications/services/gui/modules/icons/icons.h"
#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/check/check.h"

struct Image {
    Widget base;
    lv_obj_t* image;
};

static void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    ((Image*)obj)->image = lv_image_create(obj);
}

const lv_obj_class_t image_class = {
    .base_class = &widget_class,
    .constructor_cb = image_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(Image),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

Image* image_alloc(Widget* parent) {
    return (Image*)widget_create(&image_class, parent);
}

Widget* image_get_base(Image* image) {
    mavo_check(image);
    return &image->base;
}

bool image_set_source(Image* image, const char* source) {
    mavo_check(image);
    mavo_check(source);
    // The toolkit can keep the old source when it rejects a new one; without this reset the test
    // below could take the previous picture for success.
    lv_image_set_src(image->image, NULL);
    // A path is copied by the toolkit, but a descriptor is only pointed to and must outlive its
    // use here.
    lv_image_set_src(image->image, source);
    if (lv_image_get_src(image->image) == NULL) {
        lv_image_set_src(image->image, &I_load_error_9x9);
        return false;
    }
    return true;
}
