// A label's font by the path of its file, answered by the font registry of the booted image: the built-in
// fonts stand for their files, a later font takes the earlier one's place, and a label gives its font back
// when it goes.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "applications/services/gui/modules/label/label.h"
#include "tests/applications/services/gui/modules/widget_screen.h"
#include "tests/lib/toolbox/support/card_test.h"
#include "tests/support/crash_site.h"

namespace {

using vtest::root_of;
using vtest::ToolkitDisplay;

constexpr const char* kFonts = "/ext/apps_assets/shared/fonts/";
const lv_area_t kWhole = {0, 0, 71, 15};

const lv_font_t* shown_font(Label* label) {
    lv_obj_t* inner = lv_obj_get_child(reinterpret_cast<lv_obj_t*>(label_get_base(label)), 0);
    return lv_obj_get_style_text_font(inner, LV_PART_MAIN);
}

// What the toolkit's own label draws of the text in that font at the top left.
std::string reference(ToolkitDisplay& display, const lv_font_t* font, const char* text) {
    lv_obj_t* plain = lv_label_create(display.screen());
    lv_obj_set_style_text_font(plain, font, LV_PART_MAIN);
    lv_obj_set_style_text_color(plain, lv_color_white(), LV_PART_MAIN);
    lv_label_set_text(plain, text);
    display.refresh();
    std::string picture = display.shape(kWhole);
    lv_obj_delete(plain);
    return picture;
}

class LabelFont : public toolbox_test::CardTest {};

TEST_F(LabelFont, ALabelShowsTheFontOfThePathItIsGiven) {
    struct Case {
        const char* file;
        const lv_font_t* font;
    };
    const Case cases[] = {
        {"tamo_regular_5.font", &lv_font_tamo_regular_5},
        {"tamo_regular_7.font", &lv_font_tamo_regular_7},
        {"tamo_regular_9.font", &lv_font_tamo_regular_9},
    };
    run([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        std::vector<std::string> expected;
        for (const Case& c : cases)
            expected.push_back(reference(display, c.font, "Ag 15%"));
        Label* label = label_alloc(root_of(display));
        label_set_text(label, "Ag 15%");
        label_set_text_color(label, Color{0xFF, 0xFF, 0xFF, 0xFF});
        // One label through all of them: each font takes the place of the one before.
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.file);
            label_set_font(label, (std::string(kFonts) + c.file).c_str());
            EXPECT_EQ(shown_font(label), c.font);
            display.refresh();
            EXPECT_EQ(display.shape(kWhole), expected[i]);
        }
        widget_free(label_get_base(label));
    });
}

TEST_F(LabelFont, WithoutAFontPathTheCallIsFatal) {
    vstm32::RunResult result = expect_fatal([] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        label_set_font(label_alloc(root_of(display)), nullptr);
    });
    EXPECT_TRUE(vtest::crashed_at(result, "applications/services/gui/modules/label/label.cpp",
                                  "mavo_check(font_path)"));
}

} // namespace
