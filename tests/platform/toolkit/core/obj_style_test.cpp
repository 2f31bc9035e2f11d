/*
 * Checks where an LVGL object's style values come from: local styles, added styles, the theme, the
 * parent, the main part, the class or the built-in default. Most tests give competing sources
 * different values, so the number read back tells which source won. Themes are stand-alone
 * lv_theme_t structs with a callback, set on the display before the objects under test are
 * created, because creation is what applies them.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vtest::ToolkitDisplay;

bool same(lv_color_t a, lv_color_t b) {
    return lv_color_eq(a, b);
}

class ObjStyle : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

TEST_F(ObjStyle, TextPropertiesComeFromTheParentOthersFromTheDefault) {
    lv_obj_t* parent = lv_obj_create(toolkit.screen());
    lv_obj_set_style_text_color(parent, lv_color_hex(0x123456), LV_PART_MAIN);
    lv_obj_set_style_bg_color(parent, lv_color_hex(0x654321), LV_PART_MAIN);
    // The object in between sets nothing, so the text colour has to pass through two levels. The
    // background colour is not inherited and falls back to white.
    lv_obj_t* child = lv_obj_create(lv_obj_create(parent));

    EXPECT_TRUE(same(lv_obj_get_style_text_color(child, LV_PART_MAIN), lv_color_hex(0x123456)));
    EXPECT_TRUE(same(lv_obj_get_style_bg_color(child, LV_PART_MAIN), lv_color_white()));

    lv_obj_set_style_text_color(child, lv_color_hex(0xABCDEF), LV_PART_MAIN);
    EXPECT_TRUE(same(lv_obj_get_style_text_color(child, LV_PART_MAIN), lv_color_hex(0xABCDEF)));
}

// An inheritable property not set on a part falls back to the object's main part, then to the parent.
TEST_F(ObjStyle, OtherPartsFallBackToTheMainPartOnlyForInheritableProperties) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_obj_set_style_text_opa(obj, 51, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, 51, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, 255, LV_PART_INDICATOR);

    // The scrollbar part has no values of its own: text opacity is taken from the main part,
    // background opacity goes to its default.
    EXPECT_EQ(lv_obj_get_style_text_opa(obj, LV_PART_SCROLLBAR), 51);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR), LV_OPA_TRANSP);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_INDICATOR), 255);
    EXPECT_EQ(lv_obj_get_style_bg_opa(obj, LV_PART_MAIN), 51);
}

// The theme's styles rank below styles the caller adds, even though the theme adds them first, and
// local styles rank above all; among added styles the newest wins.
struct Ranking : ObjStyle {
    // Runs for each object the theme is applied to and finds the shared style through the theme's
    // user data.
    static void apply(lv_theme_t* th, lv_obj_t* obj) {
        lv_obj_add_style(obj, (lv_style_t*)th->user_data, LV_PART_MAIN);
    }
    void SetUp() override {
        lv_style_init(&theme_style);
        // The theme sets three properties, older two of them and newer one. Radius, left padding
        // and top padding therefore each show a different layer winning: 3, 2 and 1.
        lv_style_set_radius(&theme_style, 1);
        lv_style_set_pad_left(&theme_style, 1);
        lv_style_set_pad_top(&theme_style, 1);
        theme.apply_cb = apply;
        theme.user_data = &theme_style;
        // Comes after the theme style is filled in, since the screen picks up the theme's style as
        // well.
        lv_display_set_theme(toolkit.display(), &theme);
        lv_style_init(&older);
        lv_style_set_radius(&older, 2);
        lv_style_set_pad_left(&older, 2);
        lv_style_init(&newer);
        lv_style_set_radius(&newer, 3);
    }
    void TearDown() override {
        lv_style_reset(&theme_style);
        lv_style_reset(&older);
        lv_style_reset(&newer);
    }
    lv_theme_t theme{};
    lv_style_t theme_style;
    lv_style_t older;
    lv_style_t newer;
};

TEST_F(Ranking, LocalThenNewestAddedThenTheme) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_obj_add_style(obj, &older, LV_PART_MAIN);
    lv_obj_add_style(obj, &newer, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 3);
    EXPECT_EQ(lv_obj_get_style_pad_left(obj, LV_PART_MAIN), 2);
    EXPECT_EQ(lv_obj_get_style_pad_top(obj, LV_PART_MAIN), 1);

    lv_theme_apply(obj); // styling again starts over from the theme alone
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 1);

    lv_obj_add_style(obj, &older, LV_PART_MAIN);
    // The local radius 9 beats the 2 from older. Removing older afterwards uncovers the theme's
    // left padding of 1 again.
    lv_obj_set_style_radius(obj, 9, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_radius(obj, LV_PART_MAIN), 9);
    lv_obj_remove_style(obj, &older, LV_PART_MAIN);
    EXPECT_EQ(lv_obj_get_style_pad_left(obj, LV_PART_MAIN), 1);
}

// The object's own left padding comes from older and does not change. What moves it is the padding
// of the screen around it, which goes from 1 to 5, hence the shift of 4.
TEST_F(Ranking, ChangingASharedStyleIsReportedToItsUsers) {
    lv_obj_t* obj = lv_obj_create(toolkit.screen());
    lv_obj_add_style(obj, &older, LV_PART_MAIN);
    lv_obj_set_size(obj, 20, 10);
    lv_obj_update_layout(obj);
    int32_t x_before = vtest::coords_of(obj).x1;
    lv_style_set_pad_left(&theme_style, 5); // the screen uses the theme style too
    // Setting a property does not tell the objects using the style; without this report the next
    // layout would have nothing to update.
    lv_obj_report_style_change(&theme_style);
    lv_obj_update_layout(obj);
    EXPECT_EQ(vtest::coords_of(obj).x1, x_before + 4);
}

// A theme-inheritable class is styled as its base first, then as itself; others only as themselves.
std::vector<std::string> themed;

void record_theme(lv_theme_t*, lv_obj_t* obj) {
    themed.push_back(lv_obj_get_class(obj)->name);
}

// The initialisers are positional and must follow the field order of lv_obj_class_t: base class
// first, and after the null entries the name, default width, default height, instance size and
// theme inheritance.
const lv_obj_class_t plain_derived = {
    &lv_obj_class, nullptr, nullptr, nullptr,          nullptr,
    "plain",       0,       0,       sizeof(lv_obj_t), LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};
const lv_obj_class_t inheriting = {
    &plain_derived, nullptr, nullptr, nullptr,          nullptr,
    "inheriting",   0,       0,       sizeof(lv_obj_t), LV_OBJ_CLASS_THEME_INHERITABLE_TRUE};

TEST_F(ObjStyle, ThemeInheritableClassesAreStyledAsTheirBaseFirst) {
    lv_theme_t theme{};
    theme.apply_cb = record_theme;
    lv_display_set_theme(toolkit.display(), &theme);
    // Cleared after the theme is set, so that styling of the existing screen is not counted.
    themed.clear();

    // Creation only makes the object; the theme is applied by the init call. The first object logs
    // "plain" alone, because its class does not inherit; the second logs "plain" and then
    // "inheriting".
    lv_obj_class_init_obj(lv_obj_class_create_obj(&plain_derived, toolkit.screen()));
    lv_obj_class_init_obj(lv_obj_class_create_obj(&inheriting, toolkit.screen()));

    EXPECT_EQ(themed, (std::vector<std::string>{"plain", "plain", "inheriting"}));
    // The theme is a local variable and the display outlives this function body, so it must be
    // detached first.
    lv_display_set_theme(toolkit.display(), nullptr);
}

// Sizes not set by any style come from the class, or from the nearest base that has one; other parts
// than the main one have no size of their own.
TEST_F(ObjStyle, DefaultSizesComeFromTheClassChain) {
    static const lv_obj_class_t sized = {
        &lv_obj_class, nullptr,     nullptr, nullptr,          nullptr,
        "sized",       LV_PCT(100), 7,       sizeof(lv_obj_t), LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};
    // A default width of 0 counts as not given and is looked up in the base class, where 100% of
    // the 72-pixel screen makes 72. The height of 3 is the class's own and hides the base's 7.
    static const lv_obj_class_t unsized = {
        &sized,    nullptr, nullptr, nullptr,          nullptr,
        "unsized", 0,       3,       sizeof(lv_obj_t), LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};
    lv_obj_t* obj = lv_obj_class_create_obj(&unsized, toolkit.screen());
    lv_obj_class_init_obj(obj);
    lv_obj_update_layout(obj);
    EXPECT_EQ(lv_obj_get_width(obj), 72);
    EXPECT_EQ(lv_obj_get_height(obj), 3);
    EXPECT_EQ(lv_obj_get_style_width(obj, LV_PART_SCROLLBAR), 0);
}

} // namespace
