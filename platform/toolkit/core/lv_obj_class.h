#pragma once

// Object classes: a class names its base, the constructor and destructor for its own part of the
// instance, its event handler, its default size and the size of its instance record. Creating an object
// runs the constructors from the base class down; deleting it runs the destructors from its own class up.

#include <cstdint>

struct lv_obj_t;
struct lv_event_t;
struct lv_obj_class_t;

typedef enum : uint8_t {
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE = 0,
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE = 1, // the theme styles the object as its base class first
} lv_obj_class_theme_inheritable_t;

struct lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    // Runs for every event sent to objects of the class; it calls lv_obj_event_base to pass the event on.
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    int32_t width_def; // 0: that of the base class
    int32_t height_def;
    uint32_t instance_size;
    uint8_t theme_inheritable; // lv_obj_class_theme_inheritable_t
};

// Allocates a zero-filled instance and links it under parent (a screen of the default display when
// parent is null); lv_obj_class_init_obj completes it.
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
// Applies the theme, runs the constructors, sends LV_EVENT_CREATE to the object and to its display and
// LV_EVENT_CHILD_CREATED to the parent.
void lv_obj_class_init_obj(lv_obj_t* obj);
// Runs the destructors of obj's class and of its bases.
void lv_obj_destruct(lv_obj_t* obj);
