// The executor service on the virtual board with the storage service on a card, the font registry and the
// stand-in GUI: what each scene shows on both displays as the worker reports, the trace of the reports the
// simulator follows, and how long the last screens stay.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "applications/services/font_registry/baked_fonts/baked_fonts.h"
#include "applications/services/font_registry/font_registry.h"
#include "applications/system/updater/update_executor/update_executor.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "lib/runtime/version/version.h"
#include "sim/cli/update_report.h"
#include "tests/applications/system/updater/support/updater_board.h"
#include "tests/support/gui_standin.h"
#include "tests/support/host_files.h"
#include "tools/screen_resources/pixel_art.h"
#include "tools/vantrel_pack/package_json.h"

namespace {

using updater_test::UpdaterBoardTest;
using vstm32::RunCause;
using vstm32::RunEnd;
using vtest::find_text;
using vtest::GuiSnapshot;
using vtest::PanelFrame;
using vtest::TextInk;

// The inks a test looks for, by name: rendered before the executor starts.
struct Ink {
    std::string name;
    const lv_font_t* font;
    const char* text;
};

class UpdateExecutorTest : public UpdaterBoardTest {
  protected:
    // Starts the registry, the stand-in GUI and the executor service as the service table would, and lets the
    // worker run.
    vstm32::RunResult run_executor(const std::vector<Ink>& wanted, double seconds = 60) {
        vsim::UpdateReport report([this](const std::string& line) { lines.push_back(line); }, [] {});
        board.machine().itm_port1_sink = [&](uint8_t byte) { report.on_byte(byte, board.now()); };
        auto result = run(
            [&] {
                font_registry_startup();
                vtest::gui_standin_start();
                for (const Ink& ink : wanted) {
                    inks[ink.name] = vtest::text_ink(ink.font, ink.text);
                }
                MavoThread* service =
                    mavo_thread_alloc_service("UpdateExecutorSvc", 2048, update_executor_srv, nullptr);
                mavo_thread_start(service);
                mavo_delay_ms(static_cast<uint32_t>(seconds * 1000) - 1000);
            },
            seconds);
        board.machine().itm_port1_sink = nullptr;
        snapshots = vtest::gui_standin_snapshots();
        end_ms = board.now_ms();
        return result;
    }

    // The first snapshot from `from` on where the back display shows the ink; -1 when none does.
    int first_showing(const std::string& ink, bool back, size_t from = 0) {
        for (size_t i = from; i < snapshots.size(); i++) {
            if (find_text(back ? snapshots[i].back : snapshots[i].front, inks.at(ink)).found)
                return static_cast<int>(i);
        }
        return -1;
    }

    // With resources, a tar of that many files, whose unpacking moves the percentage on file by file.
    void stage_a_stage_only_package(int resource_files = 0) {
        vpack::UpdateManifestFields fields;
        fields.target = version_get()->target;
        fields.stage = "stage.bin";
        fields.stage_crc32 = updater_test::crc32_of(updater_test::bytes("stage"));
        put("/ext/u/stage.bin", "stage");
        if (resource_files > 0) {
            std::vector<std::pair<std::string, std::string>> entries{{"demo/", ""}};
            for (int i = 0; i < resource_files; i++)
                entries.push_back(
                    {"demo/file" + std::to_string(i) + ".bin", std::string(4096, char('a' + i % 26))});
            fields.resources = "resources.tar";
            put("/ext/u/resources.tar", updater_test::tar_file(entries));
        }
        put("/ext/u/update.json", vpack::update_manifest_json(fields));
        put("/ext/.sys_update.txt", "/ext/u/update.json");
    }

    std::vector<std::string> lines;
    std::map<std::string, TextInk> inks;
    std::vector<GuiSnapshot> snapshots;
    uint64_t end_ms = 0;
};

const lv_font_t* kSmall = &lv_font_tamo_regular_5;
const lv_font_t* kMedium = &lv_font_tamo_regular_7;
const lv_font_t* kLarge = &lv_font_tamo_regular_9;

// A drawing's first frame as the ink find_text looks for: what is visible on black.
TextInk ink_of_picture(const char* name) {
    auto picture = vpixel::read_pixel_art(std::string(SCREEN_PICTURES) + "/" + name + ".txt").front();
    TextInk ink;
    size_t x1 = picture.width, y1 = picture.height, x2 = 0, y2 = 0;
    auto visible = [&](size_t x, size_t y) {
        const uint8_t* p = picture.pixel(x, y);
        return p[3] > 0 && lv_color_luminance(lv_color_make(p[0], p[1], p[2])) >= 64;
    };
    for (size_t y = 0; y < picture.height; y++)
        for (size_t x = 0; x < picture.width; x++)
            if (visible(x, y))
                x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
    for (size_t y = y1; y <= y2; y++) {
        std::string row;
        for (size_t x = x1; x <= x2; x++)
            row += visible(x, y) ? '#' : '.';
        ink.rows.push_back(row);
    }
    ink.width = static_cast<int32_t>(x2 - x1 + 1);
    ink.height = static_cast<int32_t>(y2 - y1 + 1);
    return ink;
}

// The front bar's filled width on row y: its fill is a gradient, its track the theme's plain grey.
int32_t front_filled(const PanelFrame& frame, int32_t y) {
    int32_t x = 0;
    while (x < frame.width) {
        lv_color_t c = frame.rgb(x, y);
        if (c.red == 0x33 && c.green == 0x33 && c.blue == 0x33)
            break;
        x++;
    }
    return x;
}

TEST_F(UpdateExecutorTest, TheFirstReportShowsOnePercentAndTheStageUnderTheBackBar) {
    // An empty card: the first report, then the pointer file's error.
    auto result = run_executor({{"front 0%", kSmall, "0%"},
                                {"front 1%", kSmall, "1%"},
                                {"back 1%", kLarge, "1%"},
                                {"front title", kSmall, "Installing"},
                                {"back title", kLarge, "Installing update"},
                                {"stage", kMedium, "Loading update manifest"}});
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    ASSERT_FALSE(snapshots.empty());

    // The install scene as it is entered, before any report.
    int entered = first_showing("back title", true);
    ASSERT_GE(entered, 0);
    EXPECT_TRUE(find_text(snapshots[entered].front, inks["front 0%"]).found);

    int first = first_showing("front 1%", false);
    ASSERT_GE(first, 0);
    const GuiSnapshot& shot = snapshots[first];
    auto front_percent = find_text(shot.front, inks["front 1%"]);
    auto front_title = find_text(shot.front, inks["front title"]);
    auto back_percent = find_text(shot.back, inks["back 1%"]);
    auto back_title = find_text(shot.back, inks["back title"]);
    auto stage = find_text(shot.back, inks["stage"]);
    ASSERT_TRUE(front_percent.found && front_title.found && back_percent.found && back_title.found &&
                stage.found);

    // Front: title from the left, the percentage against the right edge (its glyphs' last column is blank),
    // on one line.
    EXPECT_LE(front_title.x, 1);
    EXPECT_EQ(front_percent.x + inks["front 1%"].width, 72 - 1);
    EXPECT_LE(front_percent.y + inks["front 1%"].height, 9);
    // Back: the percentage at the main layer's right, two columns in and clear of the last 12 columns; the
    // stage's text centred in the main layer below the headline, in grey.
    EXPECT_EQ(back_percent.x + inks["back 1%"].width, 148 - 2 - 1);
    EXPECT_GT(back_title.x, 12);
    EXPECT_GT(stage.y, back_title.y + inks["back title"].height);
    int32_t stage_centre = stage.x + inks["stage"].width / 2;
    EXPECT_NEAR(stage_centre, 74, 1);
    uint8_t ink_level = 0;
    for (int32_t x = stage.x; x < stage.x + inks["stage"].width; x++)
        ink_level = std::max(ink_level, shot.back.level(x, stage.y + inks["stage"].height / 2));
    EXPECT_EQ(ink_level, 0x88);

    // The report went out on the trace port too.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "update: stage 1 at 0%, overall 1%: Loading update manifest");
}

TEST_F(UpdateExecutorTest, AnErrorShowsTheFailureSceneWithTheStageAndItStays) {
    auto result = run_executor({{"front failed", kSmall, "Update fail"},
                                {"back failed", kLarge, "Update failed"},
                                {"error", kMedium, "Manifest pointer error"},
                                {"where", kMedium, "#[1-15]"}},
                               30);
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    int shown = first_showing("back failed", true);
    ASSERT_GE(shown, 0);
    // Nothing follows the failure scene: it is the last picture, taken long before the end.
    EXPECT_EQ(shown, static_cast<int>(snapshots.size()) - 1);
    EXPECT_LT(snapshots.back().ms + 20000, end_ms);

    const GuiSnapshot& shot = snapshots.back();
    auto front = find_text(shot.front, inks["front failed"]);
    auto headline = find_text(shot.back, inks["back failed"]);
    auto error = find_text(shot.back, inks["error"]);
    auto where = find_text(shot.back, inks["where"]);
    ASSERT_TRUE(front.found) << vtest::picture(shot.front);
    ASSERT_TRUE(headline.found && error.found && where.found)
        << headline.found << error.found << where.found << "\n"
        << vtest::picture(shot.back);
    // Front: the error icon (red) at the left, then the text.
    lv_color_t icon = shot.front.rgb(1, 7);
    EXPECT_GT(icon.red, 0xC0);
    EXPECT_LT(icon.green, 0x40);
    EXPECT_GT(front.x, 8);
    // Back: the headline centred, the error text below it and the stage line under the error text's start.
    EXPECT_GT(error.y, headline.y);
    EXPECT_GT(where.y, error.y);
    EXPECT_NEAR(headline.x + inks["back failed"].width / 2, 74, 1);
    EXPECT_NEAR(where.x, error.x, 1);

    // The trace the simulator follows: the error's report, then the run's end with the worker's result.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "update: stage 13 at 15%, overall 1%: Manifest pointer error #[1-15]");
    EXPECT_EQ(lines.back(), "update: the worker returned -1");
}

TEST_F(UpdateExecutorTest, ProgressBarsFollowThePercentage) {
    stage_a_stage_only_package(40);
    std::vector<std::string> texts;
    for (int percent = 0; percent <= 100; percent++)
        texts.push_back(std::to_string(percent) + "%");
    std::vector<Ink> wanted;
    for (int percent = 0; percent <= 100; percent++)
        wanted.push_back({texts[percent], kSmall, texts[percent].c_str()});
    auto result = run_executor(wanted);
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    std::vector<int> seen;
    for (const GuiSnapshot& shot : snapshots) {
        // Longest first: "9%" is found inside "39%" too.
        int shown = -1;
        for (int percent = 100; percent >= 0 && shown < 0; percent--)
            if (find_text(shot.front, inks[texts[percent]]).found)
                shown = percent;
        if (shown < 0)
            continue;
        // The bars: 72 columns on the front's bottom rows, 144 between the back's side paddings.
        // The back bar's fill is the one white run from the left padding below the headline's icon (whose
        // foot ends at row 34); the stage's text below the bar is centred.
        int32_t back = 0;
        for (int32_t y = 36; y < 80; y++)
            back = std::max(back, vtest::bright_run(shot.back, 2, y));
        EXPECT_NEAR(front_filled(shot.front, 12), shown * 72 / 100, 1) << shown << "%\n"
                                                                       << vtest::picture(shot.front);
        EXPECT_NEAR(back, shown * 144 / 100, 1) << shown << "%\n" << vtest::picture(shot.back);
        if (seen.empty() || seen.back() != shown)
            seen.push_back(shown);
    }
    // From nothing to nearly full through the unpacking's steps; completion shows the success scene instead.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_GE(seen.back(), 90);
}

TEST_F(UpdateExecutorTest, SuccessShowsTwoAndAHalfSecondsThenRestartingForThreeThenTheDeviceResets) {
    stage_a_stage_only_package();
    auto result = run_executor({{"front done", kSmall, "Update compl"},
                                {"back done", kLarge, "Update completed"},
                                {"front restart", kSmall, "Restarting"},
                                {"back restart", kLarge, "Restarting device"}});
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    int done = first_showing("back done", true);
    int restart = first_showing("back restart", true);
    ASSERT_GE(done, 0);
    ASSERT_GT(restart, done);
    EXPECT_TRUE(find_text(snapshots[done].front, inks["front done"]).found);
    EXPECT_TRUE(find_text(snapshots[restart].front, inks["front restart"]).found);
    // The card has neither the check marks nor the spinners: each shows the load-error icon, a 9 x 9 frame
    // with a cross, at the left of the front display and above the text on the back.
    for (int shot : {done, restart}) {
        const PanelFrame& front = snapshots[shot].front;
        EXPECT_EQ(vtest::bright_run(front, 0, 4), 9) << vtest::picture(front);
        EXPECT_EQ(vtest::bright_run(front, 0, 12), 9) << vtest::picture(front);
        EXPECT_GE(front.level(4, 8), 192) << vtest::picture(front);
        EXPECT_LT(front.level(4, 6), 64) << vtest::picture(front);
    }
    // Drawing a scene takes a little virtual time of its own.
    EXPECT_GE(snapshots[restart].ms - snapshots[done].ms, 2500u);
    EXPECT_LT(snapshots[restart].ms - snapshots[done].ms, 2510u);
    EXPECT_GE(end_ms - snapshots[restart].ms, 3000u);
    EXPECT_LT(end_ms - snapshots[restart].ms, 3100u);

    // The trace: completion, then the run's end just before the restart.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "update: stage 12 at 100%, overall 1%: Restarting...");
    EXPECT_EQ(lines[lines.size() - 2], "update: overall 100%");
    EXPECT_EQ(lines.back(), "update: the worker returned 0");
}

TEST_F(UpdateExecutorTest, TheCheckMarksAndSpinnersFromTheCardShowInPlaceOfTheLoadErrorIcon) {
    const std::string shared = std::string(SCREEN_RESOURCES) + "/apps_assets/shared/";
    for (const char* file : {"images/checkmark_front_8x8.image", "images/checkmark_back_11x11.image",
                             "animations/spinner_front_8x8.anim", "animations/spinner_back_16x16.anim"}) {
        put(std::string("/ext/apps_assets/shared/") + file, vtest::load_file(shared + file));
    }
    stage_a_stage_only_package();
    auto result = run_executor(
        {{"back done", kLarge, "Update completed"}, {"back restart", kLarge, "Restarting device"}});
    ASSERT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    int done = first_showing("back done", true);
    int restart = first_showing("back restart", true);
    ASSERT_GE(done, 0);
    ASSERT_GT(restart, done);
    // The spinner loaded: no load-error frame where it stands (its frames come with the toolkit's timers).
    EXPECT_NE(vtest::bright_run(snapshots[restart].front, 0, 4), 9)
        << vtest::picture(snapshots[restart].front);
    const GuiSnapshot& shot = snapshots[done];

    auto front = find_text(shot.front, ink_of_picture("checkmark_front_8x8"));
    ASSERT_TRUE(front.found) << vtest::picture(shot.front);
    EXPECT_EQ(front.x, 0);
    lv_color_t disc = shot.front.rgb(2, front.y + 1);
    EXPECT_GT(disc.green, 0x90);
    EXPECT_LT(disc.red, 0x50);

    auto back = find_text(shot.back, ink_of_picture("checkmark_back_11x11"));
    // The load-error frame would not match the drawing: the mark on the back is the file's.
    auto text = find_text(shot.back, inks["back done"]);
    ASSERT_TRUE(back.found && text.found) << vtest::picture(shot.back);
    // Centred above the text, 7 rows of spacing and the mark's bottom padding of 3 between them.
    EXPECT_NEAR(back.x + 5, 74, 1);
    EXPECT_GE(text.y - (back.y + 11), 7 + 3);
}

} // namespace
