#pragma once
// Objects of the system's widget classes as the themes know them, by class name, and the style values a
// theme gives them.

#include "platform/toolkit/lvgl.h"
#include "tests/lib/lvgl_addons/support/board_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace theme_test {

// A class of the given name and base, with nothing of its own.
constexpr lv_obj_class_t named_class(const lv_obj_class_t* base, const char* name, uint32_t instance_size,
                                     bool theme_inheritable = false) {
    return lv_obj_class_t{base,
                          nullptr,
                          nullptr,
                          nullptr,
                          nullptr,
                          name,
                          0,
                          0,
                          instance_size,
                          (uint8_t)(theme_inheritable ? LV_OBJ_CLASS_THEME_INHERITABLE_TRUE
                                                      : LV_OBJ_CLASS_THEME_INHERITABLE_FALSE)};
}

inline constexpr lv_obj_class_t kWidget = named_class(&lv_obj_class, "widget", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kWidgetLabel = named_class(&kWidget, "widget-label", sizeof(lv_obj_t), true);
inline constexpr lv_obj_class_t kProgressBar = named_class(&kWidget, "widget-progress-bar", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kProgressBarFill =
    named_class(&lv_obj_class, "widget-progress-bar-fill", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kTitleCardLabel =
    named_class(&lv_label_class, "title-card-label", sizeof(lv_label_t));
inline constexpr lv_obj_class_t kTitleCardContainer =
    named_class(&lv_obj_class, "title-card-container", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kQrCode = named_class(&kWidget, "widget-qr_code", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kAnimTitleCard =
    named_class(&kWidget, "widget-anim-title-card", sizeof(lv_obj_t));
inline constexpr lv_obj_class_t kDialogText = named_class(&lv_label_class, "dialog-text", sizeof(lv_label_t));
// A widget module no theme knows.
inline constexpr lv_obj_class_t kOtherWidget = named_class(&kWidget, "widget-other", sizeof(lv_obj_t));

inline lv_obj_t* create(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// The styles of obj at a part, whoever added them.
inline uint32_t styles_at(const lv_obj_t* obj, lv_part_t part) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        count += lv_obj_style_get_selector_part(obj->styles[i].selector) == part;
    }
    return count;
}

enum class Kind { Number, Color, Pointer };

struct Expected {
    Kind kind;
    lv_style_value_t value;
};

inline Expected num(int32_t n) {
    Expected e{Kind::Number, {}};
    e.value.num = n;
    return e;
}

inline Expected color(uint32_t hex) {
    Expected e{Kind::Color, {}};
    e.value.color = lv_color_hex(hex);
    return e;
}

inline Expected pointer(const void* p) {
    Expected e{Kind::Pointer, {}};
    e.value.ptr = p;
    return e;
}

// One style property of an object of a class, at a part.
struct StyleCase {
    const char* what;
    const lv_obj_class_t* class_p;
    lv_part_t part;
    lv_style_prop_t prop;
    Expected expected;
};

inline void expect_style(const lv_obj_t* obj, const StyleCase& c) {
    lv_style_value_t got = lv_obj_get_style_prop(obj, c.part, c.prop);
    switch (c.expected.kind) {
    case Kind::Number:
        EXPECT_EQ(got.num, c.expected.value.num) << c.what;
        break;
    case Kind::Color:
        EXPECT_EQ(lv_color_to_u32(got.color) & 0xFFFFFF, lv_color_to_u32(c.expected.value.color) & 0xFFFFFF)
            << c.what;
        break;
    case Kind::Pointer:
        EXPECT_EQ(got.ptr, c.expected.value.ptr) << c.what;
        break;
    }
}

// A display of the image's toolkit with the theme alloc makes for it.
struct ThemedDisplay {
    vtest::BoardDisplay board;
    lv_theme_t* theme;
    ThemedDisplay(int32_t w, int32_t h, lv_color_format_t cf, lv_theme_t* (*alloc)(lv_display_t*))
        : board(w, h, cf), theme(alloc(board.display())) {
        lv_display_set_theme(board.display(), theme);
    }
};

// Each case on an object of its own, made on the themed display's screen.
inline void expect_styles(ThemedDisplay& display, std::span<const StyleCase> cases) {
    for (const StyleCase& c : cases) {
        expect_style(create(c.class_p, display.board.screen()), c);
    }
}

} // namespace theme_test
