// vantrel-sim --frames on a whole run in strict mode (without a card the update fails at its first check):
// both display services run, the panels' models see no misuse, and the folder holds each panel's last
// picture, scaled: black, nothing drawn yet. A folder that cannot be written is refused before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/sim/pictures/png_reader.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// Without a card the update fails at once: both panels end on the failure screen, whose last pictures stay.
TEST(SimFramesOption, AStrictRunLeavesTheLastPictureOfEachPanel) {
    fs::path dir = vtest::scratch_dir("sim_frames");
    vtest::CommandRun run =
        vtest::run_command({std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim", "--strict", "--frames",
                            "pictures", "--scale", "2", "--until", "5"},
                           dir);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("sim: outcome: update failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("strict"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("pictures of the back panel and pictures/back-last.png\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("sim: frames: 0 pictures"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("back panel:"), std::string::npos) << run.err;
    vtest::GreyImage last = vtest::read_grey_png(dir / "pictures/back-last.png");
    EXPECT_EQ(last.width, 320u);
    EXPECT_EQ(last.height, 160u);
    EXPECT_LT(std::count(last.pixels.begin(), last.pixels.end(), 0), 320 * 160);
    EXPECT_NE(run.err.find("pictures of the front panel and pictures/front-last.png\n"), std::string::npos)
        << run.err;
    vtest::RgbImage front = vtest::read_rgb_png(dir / "pictures/front-last.png");
    EXPECT_EQ(front.width, 144u);
    EXPECT_EQ(front.height, 32u);
    EXPECT_LT(std::count(front.pixels.begin(), front.pixels.end(), 0), 144 * 32 * 3);
    fs::remove_all(dir);
}

TEST(SimFramesOption, AFolderThatCannotBeWrittenIsAUsageError) {
    fs::path dir = vtest::scratch_dir("sim_frames_unwritable");
    std::ofstream(dir / "taken") << "a file, not a folder";
    for (std::string folder : {"taken", "taken/below"}) {
        vtest::CommandRun run = vtest::run_command(
            {std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim", "--frames", folder, "--until", "1"}, dir);
        EXPECT_EQ(run.code, 64) << folder << ": " << run.err;
        EXPECT_NE(run.err.find("vantrel-sim: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(folder), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing ran";
    }
    fs::remove_all(dir);
}

} // namespace
