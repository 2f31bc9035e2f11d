// vantrel-sim --report-html as a person sees it: the page of an installing run, drawn by a real browser
// (headless Chromium), shows the timeline with a bar for every stage and both panels' pictures from their
// data URIs, and its text holds every stage by name.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sim/cli/base64.h"
#include "tests/sim/cli/small_package.h"
#include "tests/sim/pictures/png_reader.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// The colours the page gives the timeline's background and its stage bars.
constexpr uint32_t kTimelineBackground = 0xF4F6F8;
constexpr uint32_t kStageBar = 0x2F6FB0;

std::vector<std::string> stage_names(const fs::path& report) {
    std::string text = vtest::load_text(report);
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), &cJSON_Delete);
    std::vector<std::string> names;
    const cJSON* stage = nullptr;
    cJSON_ArrayForEach(stage, cJSON_GetObjectItemCaseSensitive(root.get(), "stages")) {
        names.push_back(cJSON_GetObjectItemCaseSensitive(stage, "name")->valuestring);
    }
    return names;
}

// Headless Chromium on `page` with a profile of its own in dir, then `what` (--screenshot=..., --dump-dom).
vtest::CommandRun browse(const fs::path& dir, const fs::path& page, const std::string& what) {
    std::vector<std::string> words = {"chromium",
                                      "--headless",
                                      "--disable-gpu",
                                      "--hide-scrollbars",
                                      "--force-color-profile=srgb",
                                      "--window-size=1000,1600",
                                      "--user-data-dir=" + (dir / "profile").string(),
                                      what};
    if (geteuid() == 0)
        words.push_back("--no-sandbox"); // the browser refuses to run as root inside its sandbox
    words.push_back("file://" + fs::absolute(page).string());
    return vtest::run_command(words, dir);
}

struct Box {
    unsigned left = ~0u, top = ~0u, right = 0, bottom = 0; // right and bottom inclusive
    bool empty() const { return right < left; }
};

Box box_of(const vtest::RgbImage& shot, uint32_t colour) {
    Box box;
    for (unsigned y = 0; y < shot.height; ++y) {
        for (unsigned x = 0; x < shot.width; ++x) {
            if (shot.at(x, y) == colour)
                box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                       std::max(box.bottom, y)};
        }
    }
    return box;
}

// The bands of rows within `box` that hold a pixel of `colour`.
unsigned bands_of(const vtest::RgbImage& shot, const Box& box, uint32_t colour) {
    unsigned bands = 0;
    bool in_band = false;
    for (unsigned y = box.top; y <= box.bottom; ++y) {
        bool found = false;
        for (unsigned x = box.left; x <= box.right && !found; ++x)
            found = shot.at(x, y) == colour;
        bands += found && !in_band;
        in_band = found;
    }
    return bands;
}

// Whether `picture` appears pixel for pixel somewhere in `shot`.
bool shows(const vtest::RgbImage& shot, const vtest::RgbImage& picture) {
    for (unsigned top = 0; top + picture.height <= shot.height; ++top) {
        for (unsigned left = 0; left + picture.width <= shot.width; ++left) {
            bool same = true;
            for (unsigned y = 0; y < picture.height && same; ++y)
                for (unsigned x = 0; x < picture.width && same; ++x)
                    same = shot.at(left + x, top + y) == picture.at(x, y);
            if (same)
                return true;
        }
    }
    return false;
}

// The panel's first pictures in the order it showed them: the first row of its section on the page.
std::vector<fs::path> first_pictures(const fs::path& folder, const std::string& panel, size_t count) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(panel + "-", 0) == 0 && name != panel + "-last.png")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    files.resize(std::min(files.size(), count));
    return files;
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(SimReportPage, ABrowserShowsTheRunsTimelineAndPictures) {
    fs::path dir = vtest::scratch_dir("sim_report_page");
    ASSERT_NO_FATAL_FAILURE(vtest::stage_small_package(dir));
    vtest::CommandRun run =
        vtest::run_command({vtest::built_tool("vantrel-sim"), "--card", "card.img", "--frames", "pictures",
                            "--scale", "2", "--report", "run.json", "--report-html=run.html"},
                           dir);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> names = stage_names(dir / "run.json");
    ASSERT_GE(names.size(), 8u);

    vtest::CommandRun shot_run = browse(dir, dir / "run.html", "--screenshot=" + (dir / "shot.png").string());
    ASSERT_EQ(shot_run.code, 0) << shot_run.err;
    vtest::RgbImage shot = vtest::read_rgb_png(dir / "shot.png");
    ASSERT_EQ(shot.width, 1000u);
    Box timeline = box_of(shot, kTimelineBackground);
    ASSERT_FALSE(timeline.empty()) << "no timeline drawn";
    EXPECT_GE(timeline.right - timeline.left, 900u);
    EXPECT_EQ(bands_of(shot, timeline, kStageBar), names.size());
    // The back panel's first pictures, drawn from their data URIs at their own size (the page is taller
    // than the window, so later ones lie below it).
    std::vector<fs::path> firsts = first_pictures(dir / "pictures", "back", 2);
    ASSERT_EQ(firsts.size(), 2u);
    for (const fs::path& file : firsts)
        EXPECT_TRUE(shows(shot, vtest::read_rgb_png(file))) << file;

    vtest::CommandRun dom = browse(dir, dir / "run.html", "--dump-dom");
    ASSERT_EQ(dom.code, 0) << dom.err;
    for (const std::string& name : names)
        EXPECT_NE(dom.out.find(name), std::string::npos) << name;
    EXPECT_NE(dom.out.find("reset by the image"), std::string::npos);
    EXPECT_NE(dom.out.find("921600 baud"), std::string::npos);
    // Each picture the panel showed and its last one, each embedded whole.
    size_t pictures = 1;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir / "pictures")) {
        std::vector<uint8_t> png = vtest::load_file(entry.path());
        EXPECT_NE(dom.out.find("data:image/png;base64," + vsim::base64_of(png)), std::string::npos)
            << entry.path();
        pictures += entry.path().filename() != "back-last.png";
    }
    EXPECT_EQ(count_of(dom.out, "data:image/png;base64,"), pictures);
    fs::remove_all(dir);
}

} // namespace
