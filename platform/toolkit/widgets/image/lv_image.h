#pragma once

// Images: a descriptor in memory or a file path, sized to the image and drawn centred in the content
// area with the image styles (opacity, recolour). A source no decoder can read leaves the image empty.

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/image/lv_image_dsc.h"

typedef struct {
    lv_obj_t obj;
    const void* src; // the descriptor, or the image's own copy of the path
    lv_image_src_t src_type;
    int32_t w;
    int32_t h;
} lv_image_t;

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
// Null clears the source. A path is copied; a descriptor must outlive its use.
void lv_image_set_src(lv_obj_t* obj, const void* src);
// Null when the image has no (readable) source.
const void* lv_image_get_src(const lv_obj_t* obj);
