// vantrel-sim --frames on a whole run in strict mode (without a card the update fails at its first check):
// the back display service runs, the controller refuses nothing, and the folder holds the last picture,
// scaled: the panel lit and black, nothing drawn yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/sim/pictures/png_reader.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

TEST(SimFramesOption, AStrictRunLeavesTheLastPictureOfTheBackPanel) {
    fs::path dir = vtest::scratch_dir("sim_frames");
    vtest::CommandRun run =
        vtest::run_command({std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim", "--strict", "--frames",
                            "pictures", "--scale", "2", "--until", "2"},
                           dir);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("sim: outcome: update failed"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("strict"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sim: frames: 0 pictures of the back panel and pictures/back-last.png\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("back panel:"), std::string::npos) << run.err;
    vtest::GreyImage last = vtest::read_grey_png(dir / "pictures/back-last.png");
    EXPECT_EQ(last.width, 320u);
    EXPECT_EQ(last.height, 160u);
    EXPECT_EQ(std::count(last.pixels.begin(), last.pixels.end(), 0), 320 * 160);
    fs::remove_all(dir);
}

} // namespace
