/*
 * Checks the label setters for scrolling speed and line limit on real labels, with a font of known
 * widths so that each expected number can be worked out by hand. The ordinary cases copy what they
 * measure into locals and compare them once the run is over and its display is gone. The misuse
 * cases keep the result of the run instead and look there, or in the captured toolkit log, for the
 * expected fatal stop.
 */
#include "lib/lvgl_addons/extensions/lv_label_ext.h"
#include "tests/lib/lvgl_addons/support/board_display.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/platform/toolkit/fixture_font.h"
#include "tests/support/crash_site.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using thread_test::run_on_runtime;
using thread_test::run_with_runtime;

constexpr const char* kLabelExtSource = "lib/lvgl_addons/extensions/lv_label_ext.cpp";

// Letters 4 pixels wide, a space of 3; lines 7 high.
const lv_font_t* narrow_font() {
    // Static because a label's style keeps only the pointer to its font, which must stay valid as
    // long as any label uses it.
    static const vtest::FixtureFont font(
        1, 7, 1, {{'A', 4, 0, 0, {"111", "111", "111", "111", "111"}}, {' ', 3, 0, 0, {}}});
    return font.font();
}

lv_obj_t* label_with(lv_obj_t* parent, const char* text) {
    lv_obj_t* label = lv_label_create(parent);
    lv_obj_set_style_text_font(label, narrow_font(), LV_PART_MAIN);
    lv_label_set_text(label, text);
    return label;
}

// A text 40 pixels wide with a 3-pixel space: one turn is 49 pixels, so at 100 pixels a second it takes
// 490 ms; the scrolling label takes the new pace at once.
TEST(LabelExt, AnimationSpeedGivesTheDurationOfOneTurn) {
    uint32_t duration = 0;
    int32_t offset_halfway = 0;
    run_on_runtime([&] {
        vtest::BoardDisplay board_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* label = label_with(board_display.screen(), "AAAAAAAAAA");
        lv_label_set_long_mode(label, LV_LABEL_LONG_SCROLL_CIRCULAR);
        // Half the text's width; a text that fits its label would not scroll.
        lv_obj_set_width(label, 20);
        lv_obj_update_layout(label);
        ASSERT_EQ(lv_obj_get_self_width(label), 40);

        // The speed is in pixels a minute: 100 a second is 6000. The turn is the text's 40 pixels
        // plus a gap of three 3-pixel spaces, and 49 pixels at that speed last 490 ms.
        lv_label_ext_set_anim_speed(label, 100 * 60);
        duration = lv_obj_get_style_anim_duration(label, LV_PART_MAIN);
        // Half of the 490 ms. The text should have moved 24.5 pixels to the left, so -25 and -24
        // are both accepted for rounding.
        mavo_delay_tick(245);
        lv_timer_handler();
        offset_halfway = ((lv_label_t*)label)->offset_x;
    });
    EXPECT_EQ(duration, 490u);
    EXPECT_GE(offset_halfway, -25);
    EXPECT_LE(offset_halfway, -24);
}

struct MaxLinesCase {
    uint32_t lines;
    int32_t line_space;
    int32_t max_height;
};

// At most n lines of 7 pixels with n - 1 line spaces between them; a longer wrapped text is cut there.
TEST(LabelExt, MaxLinesLimitTheHeight) {
    // Three lines with a space of 2 are 3 * 7 + 2 * 2 = 25; two lines with a space of -2 overlap
    // and need 14 - 2 = 12. A single line has no space to count.
    const MaxLinesCase cases[] = {{1, 2, 7}, {3, 2, 25}, {2, -2, 12}};
    for (const MaxLinesCase& c : cases) {
        SCOPED_TRACE(c.lines);
        int32_t max_height = 0, height = 0;
        run_on_runtime([&] {
            vtest::BoardDisplay board_display(160, 80, LV_COLOR_FORMAT_L8);
            lv_obj_t* label = label_with(board_display.screen(), "AAAA AAAA AAAA AAAA AAAA AAAA");
            // A word is 16 pixels wide and two do not fit in 20, so the text wraps to six lines,
            // more than any case allows. The measured height then has to stop at the limit.
            lv_obj_set_width(label, 20);
            lv_obj_set_style_text_line_space(label, c.line_space, LV_PART_MAIN);
            lv_label_ext_set_max_lines(label, c.lines);
            lv_obj_update_layout(label);
            max_height = lv_obj_get_style_max_height(label, LV_PART_MAIN);
            height = lv_obj_get_height(label);
        });
        EXPECT_EQ(max_height, c.max_height);
        EXPECT_EQ(height, c.max_height);
    }
}

struct MisuseCase {
    const char* what;
    void (*call)(lv_obj_t* label);
    const char* check;
};

// Zero is the nearest value outside both checks. Each call is fatal, so each case gets a run of
// its own.
TEST(LabelExt, ZeroSpeedOrLinesIsFatal) {
    const MisuseCase cases[] = {
        {"speed 0", [](lv_obj_t* label) { lv_label_ext_set_anim_speed(label, 0); },
         "mavo_check(px_per_min > 0)"},
        {"no lines", [](lv_obj_t* label) { lv_label_ext_set_max_lines(label, 0); },
         "mavo_check(max_lines > 0)"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.what);
        thread_test::RuntimeRun run = run_with_runtime([&] {
            vtest::BoardDisplay board_display(72, 16, LV_COLOR_FORMAT_RGB888);
            c.call(label_with(board_display.screen(), "A"));
        });
        EXPECT_TRUE(vtest::crashed_at(run.result, kLabelExtSource, c.check));
    }
}

// At file scope because the print callback is a plain function pointer, and a lambda that captures
// cannot become one.
std::string toolkit_log;

// A missing label is the toolkit's own null-pointer assertion: logged, then a fatal stop.
TEST(LabelExt, NoLabelIsTheToolkitsAssertion) {
    struct NullCase {
        const char* what;
        void (*call)();
    };
    const NullCase cases[] = {
        {"speed", [] { lv_label_ext_set_anim_speed(nullptr, 6000); }},
        {"lines", [] { lv_label_ext_set_max_lines(nullptr, 2); }},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases expect the same message, so without this the second could pass on the first
        // one's log.
        toolkit_log.clear();
        thread_test::RuntimeRun run = run_with_runtime([&] {
            vtest::BoardDisplay board_display(72, 16, LV_COLOR_FORMAT_RGB888);
            lv_log_register_print_cb([](lv_log_level_t, const char* line) { toolkit_log += line; });
            c.call();
        });
        EXPECT_TRUE(vtest::crashed(run.result));
        EXPECT_NE(toolkit_log.find("Asserted at expression: label != NULL (NULL pointer)"), std::string::npos)
            << toolkit_log;
    }
}

} // namespace
