// The animation player on a card in the booted image: frames at the file's rate in a loop, the same source
// kept, a new one restarted, sections that finish, a player smaller than the frame, and the load-error icon.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "applications/services/gui/modules/anim_player/anim_player.h"
#include "tests/applications/services/gui/modules/widget_screen.h"
#include "tests/lib/anim_file/anim_test_files.h"
#include "tests/lib/toolbox/support/card_test.h"
#include "tests/support/crash_site.h"

namespace {

using vtest::coords_of;
using vtest::root_of;
using vtest::ToolkitDisplay;

struct Seen {
    std::vector<size_t> frames;
    std::vector<uint32_t> flags;
};

void note_frame(AnimPlayer*, const AnimFileFrameInfo* frame, void* context) {
    auto* seen = static_cast<Seen*>(context);
    seen->frames.push_back(frame->index);
    seen->flags.push_back(frame->flags);
}

// The colour a frame of the test files shows at the top-left pixel.
lv_color_t shown_colour(size_t frame) {
    uint32_t c = anim_test::colour_of(frame);
    return lv_color_t{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}

bool same(lv_color_t a, lv_color_t b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A player on a front-sized screen that notes every frame, with a file set.
struct Playing {
    explicit Playing(const char* path) {
        anim_player_set_frame_callback(player, note_frame, &seen);
        loaded = anim_player_set_source(player, path);
    }
    ~Playing() { widget_free(anim_player_get_base(player)); }
    ToolkitDisplay display{72, 16, LV_COLOR_FORMAT_RGB888};
    Seen seen;
    AnimPlayer* player = anim_player_alloc(root_of(display));
    bool loaded = false;
};

class AnimPlayerTest : public toolbox_test::CardTest {
  protected:
    // Runs body with a player that has loaded path.
    void play(const char* path, const std::function<void(Playing&)>& body) {
        run([&] {
            Playing playing(path);
            ASSERT_TRUE(playing.loaded);
            body(playing);
        });
    }

    void SetUp() override {
        // Four 4 x 3 frames at 10 per second; "tail" is the last two.
        vasset::AnimOptions options;
        options.sections = {{"tail", 2, 3}};
        auto frames = anim_test::plain_frames(4);
        put("/ext/four.anim", vasset::encode_anim(frames, options));
        options.sections = {};
        auto other = anim_test::plain_frames(6, 6, 5);
        put("/ext/six.anim", vasset::encode_anim(other, options));
    }
};

TEST_F(AnimPlayerTest, PlaysTheDefaultSectionInALoopAtTheFilesRate) {
    play("/ext/four.anim", [&](Playing& p) {
        p.display.advance(1);
        p.display.refresh();
        EXPECT_EQ(coords_of(anim_player_get_base(p.player)), (lv_area_t{0, 0, 3, 2}));
        EXPECT_TRUE(same(p.display.rgb(0, 0), shown_colour(0)));
        EXPECT_TRUE(same(p.display.rgb(3, 2), shown_colour(0)));
        p.display.advance(100);
        p.display.refresh();
        EXPECT_TRUE(same(p.display.rgb(0, 0), shown_colour(1)));
        p.display.advance(400);
        EXPECT_EQ(p.seen.frames, (std::vector<size_t>{0, 1, 2, 3, 0, 1}));
        // Paused, nothing more comes; started, the next frame comes at the next pass.
        EXPECT_TRUE(anim_player_pause(p.player));
        p.display.advance(300);
        EXPECT_EQ(p.seen.frames.size(), 6u);
        EXPECT_TRUE(anim_player_start(p.player));
        p.display.advance(1);
        EXPECT_EQ(p.seen.frames.size(), 7u);
    });
}

TEST_F(AnimPlayerTest, TheSameSourceAgainGoesOnANewOneRestarts) {
    play("/ext/four.anim", [&](Playing& p) {
        p.display.advance(201); // frames 0, 1, 2
        std::string same_path = "/ext/four.anim";
        EXPECT_TRUE(anim_player_set_source(p.player, same_path.c_str()));
        p.display.advance(100);
        EXPECT_EQ(p.seen.frames, (std::vector<size_t>{0, 1, 2, 3}));
        EXPECT_TRUE(anim_player_set_source(p.player, "/ext/six.anim"));
        p.display.advance(1);
        p.display.refresh();
        EXPECT_EQ(p.seen.frames.back(), 0u);
        EXPECT_EQ(coords_of(anim_player_get_base(p.player)), (lv_area_t{0, 0, 5, 4}));
        // Null unloads: nothing plays and the controls answer false.
        EXPECT_FALSE(anim_player_set_source(p.player, nullptr));
        size_t count = p.seen.frames.size();
        p.display.advance(300);
        EXPECT_EQ(p.seen.frames.size(), count);
        EXPECT_FALSE(anim_player_start(p.player));
    });
}

TEST_F(AnimPlayerTest, ASectionWithoutLoopStopsThePlayerWhenFinished) {
    play("/ext/four.anim", [&](Playing& p) {
        EXPECT_TRUE(anim_player_set_section(p.player, AnimFilePlayFlagNone, "tail"));
        EXPECT_FALSE(anim_player_set_section(p.player, AnimFilePlayFlagNone, "missing"));
        p.display.advance(1000);
        ASSERT_FALSE(p.seen.flags.empty());
        EXPECT_TRUE(p.seen.flags.back() & AnimFileFrameFlagFinished);
        EXPECT_EQ(p.seen.frames.back(), 3u);
        size_t count = p.seen.frames.size();
        p.display.advance(500);
        EXPECT_EQ(p.seen.frames.size(), count);
        p.display.refresh();
        EXPECT_TRUE(same(p.display.rgb(0, 0), shown_colour(3)));
    });
}

// Sized below the frame, the player decodes through the reader's own buffer into a canvas that size.
TEST_F(AnimPlayerTest, APlayerSmallerThanTheFrameShowsItsTopLeft) {
    run([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        AnimPlayer* player = anim_player_alloc(root_of(display));
        ASSERT_TRUE(
            anim_player_set_source_ex(player, "/ext/six.anim", AnimPlayerOptionIntermediateInternalBuffer));
        widget_set_width(anim_player_get_base(player), 3);
        widget_set_height(anim_player_get_base(player), 2);
        display.advance(1);
        display.refresh();
        lv_obj_t* canvas = lv_obj_get_child(reinterpret_cast<lv_obj_t*>(anim_player_get_base(player)), 0);
        EXPECT_EQ(coords_of(canvas), (lv_area_t{0, 0, 2, 1}));
        EXPECT_TRUE(same(display.rgb(2, 1), shown_colour(0)));
        EXPECT_TRUE(same(display.rgb(3, 1), lv_color_black()));
        // Larger than the frame: the canvas stays the frame's size.
        widget_set_width(anim_player_get_base(player), 20);
        widget_set_height(anim_player_get_base(player), 10);
        display.refresh();
        EXPECT_EQ(coords_of(canvas), (lv_area_t{0, 0, 5, 4}));
        widget_free(anim_player_get_base(player));
    });
}

TEST_F(AnimPlayerTest, AFileThatDoesNotOpenShowsTheLoadErrorIcon) {
    run([&] {
        ToolkitDisplay display(160, 80, LV_COLOR_FORMAT_L8);
        AnimPlayer* player = anim_player_alloc(root_of(display));
        EXPECT_FALSE(anim_player_set_source(player, "/ext/apps_assets/shared/animations/missing.anim"));
        display.refresh();
        EXPECT_EQ(coords_of(anim_player_get_base(player)), (lv_area_t{0, 0, 8, 8}));
        EXPECT_EQ(display.shape({0, 0, 9, 2}), "#########.\n##.....##.\n#.#...#.#.\n");
        EXPECT_FALSE(anim_player_start(player));
        EXPECT_FALSE(anim_player_pause(player));
        EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagLoop, "default"));
        // The same missing path again is still not loaded.
        EXPECT_FALSE(anim_player_set_source(player, "/ext/apps_assets/shared/animations/missing.anim"));
        widget_free(anim_player_get_base(player));
    });
}

TEST_F(AnimPlayerTest, AContextWithoutACallbackIsFatal) {
    int context = 0;
    expect_fatal([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        anim_player_set_frame_callback(anim_player_alloc(root_of(display)), nullptr, &context);
    });
}

TEST_F(AnimPlayerTest, AnOptionOutOfRangeIsFatal) {
    expect_fatal([&] {
        ToolkitDisplay display(72, 16, LV_COLOR_FORMAT_RGB888);
        anim_player_set_source_ex(anim_player_alloc(root_of(display)), "/ext/four.anim", AnimPlayerOption(2));
    });
}

} // namespace
