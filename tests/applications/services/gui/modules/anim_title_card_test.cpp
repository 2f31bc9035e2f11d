// The title card: icon and title centred in a row, and the wave that nods them by its table and then hides.

#include <gtest/gtest.h>

#include "applications/services/gui/modules/anim_title_card/anim_title_card.h"
#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "tests/applications/services/gui/modules/widget_screen.h"
#include "tests/lib/anim_file/anim_test_files.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::ToolkitDisplay;

class AnimTitleCardTest : public toolbox_test::CardTest {
  protected:
    void SetUp() override {
        vasset::AnimOptions wave;
        wave.fps = 50; // a frame every 20 ms
        put(ANIM_TITLE_CARD_WAVE_PATH, vasset::encode_anim(anim_test::plain_frames(32, 72, 16), wave));
        put("/ext/icon.anim", vasset::encode_anim(anim_test::plain_frames(2, 8, 8), vasset::AnimOptions{}));
    }
};

TEST_F(AnimTitleCardTest, TheWaveNodsIconAndTitleThenHides) {
    run([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        AnimTitleCard* card = anim_title_card_alloc(root_of(display));
        lv_obj_t* base = reinterpret_cast<lv_obj_t*>(anim_title_card_get_base(card));
        EXPECT_EQ(lv_obj_get_class(base), &anim_title_card_class);
        lv_obj_set_style_text_font(base, &lv_font_tamo_regular_7, LV_PART_MAIN);
        ASSERT_TRUE(anim_title_card_set_icon(card, "/ext/icon.anim"));
        anim_title_card_set_title(card, "Hi");
        display.refresh();
        lv_obj_t* icon = lv_obj_get_child(base, 0);
        lv_obj_t* title = lv_obj_get_child(base, 1);
        lv_obj_t* wave = lv_obj_get_child(base, 2);
        EXPECT_EQ(lv_obj_get_class(title), &anim_title_card_label_class);
        EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        // Centred both ways: an 8 x 8 icon and an 11-pixel line.
        lv_area_t icon_at = coords_of(icon);
        lv_area_t title_at = coords_of(title);
        EXPECT_EQ(icon_at.y1, 4);
        EXPECT_EQ(title_at.y1, 2);
        EXPECT_EQ(icon_at.x1 - 0, 71 - title_at.x2);
        EXPECT_EQ(title_at.x1, icon_at.x2 + 1);

        anim_title_card_wave(card);
        EXPECT_FALSE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        struct Step {
            uint32_t ms; // to advance, to the frame that shows
            int32_t offset;
        };
        // Frames 0, 2, 6, 12 and 25 of the table.
        for (Step step : {Step{1, 0}, Step{40, 1}, Step{80, 2}, Step{120, 0}, Step{260, 1}}) {
            display.advance(step.ms);
            display.refresh();
            EXPECT_EQ(coords_of(icon).y1, icon_at.y1 + step.offset);
            EXPECT_EQ(coords_of(title).y1, title_at.y1 + step.offset);
            EXPECT_EQ(coords_of(icon).x1, icon_at.x1);
        }
        display.advance(200); // past the last frame (31): back in place and hidden
        display.refresh();
        EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        EXPECT_EQ(coords_of(title).y1, title_at.y1);
        widget_free(anim_title_card_get_base(card));
    });
}

// An empty card.
class AnimTitleCardWithoutFiles : public toolbox_test::CardTest {};

// Without its wave file on the card the card still builds; waving shows the load-error icon only.
TEST_F(AnimTitleCardWithoutFiles, AMissingWaveFileIsNotFatal) {
    run([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        AnimTitleCard* card = anim_title_card_alloc(root_of(display));
        EXPECT_FALSE(anim_title_card_set_icon(card, "/ext/none.anim"));
        anim_title_card_wave(card);
        display.advance(100);
        display.refresh();
        widget_free(anim_title_card_get_base(card));
    });
}

} // namespace
