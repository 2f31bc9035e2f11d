/*
 * Displays one image source centred in the object's content area. lv_image_set_src reads the
 * source's header through the decoder, stores the source with its type and size, and has the
 * object's own size refreshed; the event handler reports that size and draws the image. src_type
 * decides ownership: a file path is a private copy that the object frees, while other sources are
 * kept as the caller's pointer.
 */
#include "platform/toolkit/widgets/image/lv_image.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

#include <cstring>

static void image_clear_src(lv_image_t* image) {
    if (image->src_type == LV_IMAGE_SRC_FILE) {
        lv_free((void*)image->src);
    }
    image->src = nullptr;
    image->src_type = LV_IMAGE_SRC_UNKNOWN;
    image->w = 0;
    image->h = 0;
}

lv_obj_t* lv_image_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_image_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_image_set_src(lv_obj_t* obj, const void* src) {
    LV_ASSERT_NULL(obj);
    lv_image_t* image = (lv_image_t*)obj;
    // Marks the area of the old picture before its size changes; the call at the end covers the
    // new one.
    lv_obj_invalidate(obj);
    lv_image_header_t header;
    if (src == nullptr || lv_image_decoder_get_info(src, &header) != LV_RESULT_OK) {
        if (src) {
            LV_LOG_WARN("image source cannot be read");
        }
        // The same pointer keeps its source and size even when it can no longer be read; a
        // different unreadable one, or null, leaves the image empty.
        if (src != image->src) {
            image_clear_src(image);
        }
        lv_obj_refresh_self_size(obj);
        return;
    }
    lv_image_src_t type = lv_image_src_get_type(src);
    // An unchanged pointer only refreshes the size, so passing back the result of lv_image_get_src
    // does not free the path in use.
    if (src != image->src) {
        // A path is kept by copy: the caller's string may go.
        const void* kept = src;
        if (type == LV_IMAGE_SRC_FILE) {
            size_t length = strlen((const char*)src) + 1;
            char* copy = (char*)lv_malloc(length);
            memcpy(copy, src, length);
            kept = copy;
        }
        // Runs after the copy, since src may point into the old path that this frees.
        image_clear_src(image);
        image->src = kept;
        image->src_type = type;
    }
    image->w = header.w;
    image->h = header.h;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

const void* lv_image_get_src(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return ((const lv_image_t*)obj)->src;
}

static void image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    ((lv_image_t*)obj)->src_type = LV_IMAGE_SRC_UNKNOWN;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

static void image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    image_clear_src((lv_image_t*)obj);
}

static void image_draw(lv_obj_t* obj, lv_layer_t* layer) {
    lv_image_t* image = (lv_image_t*)obj;
    if (image->src == nullptr) {
        return;
    }
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    lv_obj_init_draw_image_dsc(obj, LV_PART_MAIN, &dsc);
    if (dsc.opa < LV_OPA_MIN) {
        return;
    }
    dsc.src = image->src;
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    lv_area_t area;
    // In a content width of 100, an image 40 wide starts 30 pixels in; one 140 wide starts 20
    // pixels before the left edge and is clipped.
    area.x1 = content.x1 + (lv_area_get_width(&content) - image->w) / 2;
    area.y1 = content.y1 + (lv_area_get_height(&content) - image->h) / 2;
    area.x2 = area.x1 + image->w - 1;
    area.y2 = area.y1 + image->h - 1;
    lv_area_t clip_before = layer->_clip_area;
    if (lv_area_intersect(&layer->_clip_area, &clip_before, &content)) {
        lv_draw_image(layer, &dsc, &area);
    }
    // Restored on both paths, so later drawing on this layer is not cut to this content area.
    layer->_clip_area = clip_before;
}

static void image_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    if (lv_obj_event_base(&lv_image_class, e) != LV_RESULT_OK) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* image = (lv_image_t*)obj;
    switch (lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* size = lv_event_get_self_size_info(e);
        // Only grows the size, so a larger one already in the event is kept.
        size->x = size->x > image->w ? size->x : image->w;
        size->y = size->y > image->h ? size->y : image->h;
        break;
    }
    case LV_EVENT_DRAW_MAIN:
        image_draw(obj, lv_event_get_layer(e));
        break;
    default:
        break;
    }
}

const lv_obj_class_t lv_image_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = image_constructor,
    .destructor_cb = image_destructor,
    .event_cb = image_event,
    .user_data = nullptr,
    .name = "image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .instance_size = sizeof(lv_image_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};
