// The update's screens on the booted image, read from the panel models (the OLED's display RAM and the LED
// matrix's light), not from the toolkit's buffers: texts found by their ink in the font the scene names, at
// their place, and how long the last screens stay in virtual time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "lib/runtime/version/version.h"
#include "platform/devices/charger/charger.h"
#include "platform/devices/oled/ssd1320.h"
#include "sim/cli/update_report.h"
#include "sim/front_matrix/front_matrix.h"
#include "sim/front_matrix/front_picture_watch.h"
#include "tests/support/host_files.h"
#include "tests/support/screen_text.h"
#include "tests/support/test_card.h"
#include "tests/support/virtual_board.h"
#include "tools/card_image/card_image.h"
#include "tools/vantrel_pack/package_json.h"

namespace {

using vstm32::Picoseconds;
using vtest::find_text;
using vtest::PanelFrame;
using vtest::TextInk;

struct Shown {
    uint64_t ms; // when the panel began to show it
    PanelFrame frame;
};

struct Ink {
    std::string name;
    const lv_font_t* font;
    std::string text;
};

// The inks, rendered by the image's toolkit on a board of their own before the run.
std::map<std::string, TextInk> render(const std::vector<Ink>& wanted) {
    std::map<std::string, TextInk> inks;
    vtest::VirtualBoard board;
    board.run_kernel_test(
        [&] {
            lv_init();
            for (const Ink& ink : wanted)
                inks[ink.name] = vtest::text_ink(ink.font, ink.text.c_str());
            lv_deinit();
        },
        10);
    return inks;
}

PanelFrame back_frame(const vdev::OledPicture& picture) {
    PanelFrame frame{vdev::OledPicture::kWidth, vdev::OledPicture::kHeight, LV_COLOR_FORMAT_L8, {}};
    for (uint8_t grey : picture.grey)
        frame.pixels.push_back(static_cast<uint8_t>(grey * 17)); // 4-bit levels
    return frame;
}

PanelFrame front_frame(const vdev::LedPicture& picture) {
    vsim::FrontRgb rgb = vsim::rgb_light_of(picture);
    PanelFrame frame{vdev::LedPicture::kWidth, vdev::LedPicture::kHeight, LV_COLOR_FORMAT_RGB888, {}};
    // PanelFrame keeps the toolkit's order, blue first.
    for (size_t i = 0; i < rgb.size(); i += 3) {
        frame.pixels.push_back(rgb[i + 2]);
        frame.pixels.push_back(rgb[i + 1]);
        frame.pixels.push_back(rgb[i]);
    }
    return frame;
}

class UpdateScreensTest : public testing::Test {
  protected:
    // Boots the image with the card until it resets after an update, or 2 s of virtual time after the worker
    // has reported its failure. Strict: a model that sees its protocol broken, or an unmodelled register,
    // ends the run.
    vstm32::RunResult boot() {
        vsim::BoardOptions options;
        options.strict = true;
        vtest::VirtualBoard board(options);
        card.insert_into(board);
        board.charger().set_battery_present(true);
        vsim::UpdateReport report(
            [this](const std::string& line) { lines.push_back(line); },
            [&board] {
                board.machine().clock().schedule_in(2 * vstm32::kPicosPerSecond, [&board] {
                    board.machine().end_run(vstm32::RunCause::Finished, "the update failed");
                });
            });
        board.machine().itm_port1_sink = [&](uint8_t byte) { report.on_byte(byte, board.now()); };
        board.back_panel().on_picture = [&](const vdev::OledPicture& picture, Picoseconds at) {
            back.push_back({at / vstm32::kPicosPerMilli, back_frame(picture)});
        };
        vsim::FrontPictureWatch watch(
            board.machine().clock(), board.front_matrix().matrix(),
            [&](const vdev::LedPicture& picture, Picoseconds at) {
                front.push_back({at / vstm32::kPicosPerMilli, front_frame(picture)});
            });
        watch.start();
        Picoseconds until = 120 * vstm32::kPicosPerSecond;
        // The option-byte fix of the first start-up resets the chip once, as the device does.
        vstm32::RunResult result =
            board.boot_through_start_up(until, [&](const vstm32::RunResult&) { watch.start(); });
        end_ms = board.now_ms();
        log = board.log();
        return result;
    }

    void stage_package(bool with_pictures) {
        vpack::UpdateManifestFields fields;
        fields.target = version_get()->target;
        fields.stage = "stage.bin";
        std::string stage = "stage";
        fields.stage_crc32 =
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stage.data()), stage.size()));
        card.put("/ext/u/stage.bin", stage);
        if (with_pictures) {
            const std::string shared = std::string(SCREEN_RESOURCES) + "/apps_assets/shared/";
            for (const char* file :
                 {"images/checkmark_front_8x8.image", "images/checkmark_back_11x11.image",
                  "animations/spinner_front_8x8.anim", "animations/spinner_back_16x16.anim"})
                card.put(std::string("/ext/apps_assets/shared/") + file, vtest::load_file(shared + file));
        }
        card.put("/ext/u/update.json", vpack::update_manifest_json(fields));
        card.put("/ext/.sys_update.txt", "/ext/u/update.json");
    }

    // The first picture of a panel from `from` on that holds the ink; -1 when none does.
    static int first_with(const std::vector<Shown>& shots, const TextInk& ink, size_t from = 0) {
        for (size_t i = from; i < shots.size(); i++)
            if (find_text(shots[i].frame, ink).found)
                return static_cast<int>(i);
        return -1;
    }

    vtest::TestCard card{vcard::CardImage::minimum_size_mib() + 16};
    std::vector<Shown> back;
    std::vector<Shown> front;
    std::vector<std::string> lines;
    uint64_t end_ms = 0;
    std::string log;
};

TEST_F(UpdateScreensTest, AnEmptyCardShowsOnePercentThenTheFailureWithTheStageAndStaysThere) {
    auto inks = render({{"front 1%", &lv_font_tamo_regular_5, "1%"},
                        {"back 1%", &lv_font_tamo_regular_9, "1%"},
                        {"stage", &lv_font_tamo_regular_7, "Loading update manifest"},
                        {"front failed", &lv_font_tamo_regular_5, "Update fail"},
                        {"back failed", &lv_font_tamo_regular_9, "Update failed"},
                        {"error", &lv_font_tamo_regular_7, "Manifest pointer error"},
                        {"where", &lv_font_tamo_regular_7, "#[1-15]"}});
    vstm32::RunResult result = boot();
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;

    // The first report: "1%" on both panels, the stage's text under the back bar.
    int back_first = first_with(back, inks["back 1%"]);
    ASSERT_GE(back_first, 0);
    EXPECT_TRUE(find_text(back[back_first].frame, inks["stage"]).found)
        << vtest::picture(back[back_first].frame);
    EXPECT_GE(first_with(front, inks["front 1%"]), 0);

    // The failure: the last picture of each panel, shown from the failure on to the end of the run.
    ASSERT_FALSE(back.empty());
    ASSERT_FALSE(front.empty());
    const PanelFrame& last_back = back.back().frame;
    auto headline = find_text(last_back, inks["back failed"]);
    auto error = find_text(last_back, inks["error"]);
    auto where = find_text(last_back, inks["where"]);
    ASSERT_TRUE(headline.found && error.found && where.found) << vtest::picture(last_back);
    EXPECT_GT(error.y, headline.y);
    EXPECT_GT(where.y, error.y);
    EXPECT_TRUE(find_text(front.back().frame, inks["front failed"]).found)
        << vtest::picture(front.back().frame);
    EXPECT_GE(end_ms - back.back().ms, 1500u);
    EXPECT_GE(end_ms - front.back().ms, 1500u);
}

TEST_F(UpdateScreensTest, SuccessStaysTwoAndAHalfSecondsRestartingThreeWithItsSpinnerTurning) {
    stage_package(true);
    auto inks = render({{"back done", &lv_font_tamo_regular_9, "Update completed"},
                        {"back restart", &lv_font_tamo_regular_9, "Restarting device"},
                        {"front done", &lv_font_tamo_regular_5, "Update compl"},
                        {"front restart", &lv_font_tamo_regular_5, "Restarting"}});
    vstm32::RunResult result = boot();
    ASSERT_EQ(result.end, vstm32::RunEnd::Reset) << result.detail << "\n" << log;
    for (const auto& [shots, done_ink, restart_ink] : {std::tuple{&back, "back done", "back restart"},
                                                       std::tuple{&front, "front done", "front restart"}}) {
        int done = first_with(*shots, inks[done_ink]);
        int restart = first_with(*shots, inks[restart_ink]);
        ASSERT_GE(done, 0) << done_ink;
        ASSERT_GT(restart, done) << restart_ink;
        // Each panel takes its frames at its own pace (the front at its scan's synchronisation, seen every
        // 4 ms), so a screen's start shows a few tens of milliseconds either way.
        uint64_t success_ms = (*shots)[restart].ms - (*shots)[done].ms;
        EXPECT_NEAR(static_cast<double>(success_ms), 2500, 50) << done_ink;
        EXPECT_NEAR(static_cast<double>(end_ms - (*shots)[restart].ms), 3000, 100) << restart_ink;
        // The spinner turns: the panel shows more than one picture of the restart screen.
        int turns = 0;
        for (size_t i = restart + 1; i < shots->size(); i++)
            turns += find_text((*shots)[i].frame, inks[restart_ink]).found ? 1 : 0;
        EXPECT_GE(turns, 3) << restart_ink;
    }
}

TEST_F(UpdateScreensTest, AMissingCheckMarkShowsTheLoadErrorIcon) {
    stage_package(false);
    auto inks = render({{"front done", &lv_font_tamo_regular_5, "Update compl"}});
    vstm32::RunResult result = boot();
    ASSERT_EQ(result.end, vstm32::RunEnd::Reset) << result.detail << "\n" << log;
    int done = first_with(front, inks["front done"]);
    ASSERT_GE(done, 0);
    const PanelFrame& shot = front[done].frame;
    // A 9 x 9 frame with a cross at the left, in place of the 8 x 8 green disc.
    EXPECT_EQ(vtest::bright_run(shot, 0, 4), 9) << vtest::picture(shot);
    EXPECT_EQ(vtest::bright_run(shot, 0, 12), 9) << vtest::picture(shot);
    EXPECT_GE(shot.level(4, 8), 128) << vtest::picture(shot);
    EXPECT_LT(shot.level(4, 6), 64) << vtest::picture(shot);
}

} // namespace
