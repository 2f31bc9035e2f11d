// vantrel-pixel-art on the command line: frames written as numbered PNGs, an earlier run's extra frames gone
// and nothing else in the folder touched, and its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-pixel-art";

// Each frame is the same 2x2 diagonal, so drawings differ in their frame count alone.
fs::path drawing(const fs::path& dir, const std::string& name, int frames) {
    std::string text = "colour . 000000FF\ncolour # FFFFFFFF\n";
    for (int i = 0; i < frames; i++)
        text += "frame\n#.\n.#\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // tool is started.
    std::ofstream(dir / name) << text;
    return dir / name;
}

TEST(PixelArtCli, WritesEachFrameAndReplacesOnlyTheFramesOfAnEarlierRun) {
    fs::path dir = vtest::scratch_dir("pixel-art-cli");
    fs::create_directories(dir / "out");
    // A file the tool did not write. It must survive the second run, which shows that old frames
    // are removed by name and the folder isn't simply emptied.
    std::ofstream(dir / "out" / "notes.txt") << "mine";
    // The first run leaves frame_00 to frame_02; the second has one frame, so 01 and 02 must go.
    // The relative "out" resolves inside dir.
    ASSERT_EQ(vtest::run_command({kTool, drawing(dir, "three.txt", 3).string(), "out"}, dir).code, 0);
    ASSERT_EQ(vtest::run_command({kTool, drawing(dir, "one.txt", 1).string(), "out"}, dir).code, 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "frame_00.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "frame_01.png"));
    EXPECT_FALSE(fs::exists(dir / "out" / "frame_02.png"));
    EXPECT_TRUE(fs::exists(dir / "out" / "notes.txt"));
}

TEST(PixelArtCli, AMalformedFileIsNamedAndAMissingArgumentIsAUsageError) {
    fs::path dir = vtest::scratch_dir("pixel-art-cli-errors");
    // The palette defines '.' alone, so the 'x' in the row is the fault. Bad content exits with 1,
    // a wrong command line with 64.
    std::ofstream(dir / "bad.txt") << "colour . 00000000\nframe\n.x\n";
    vtest::CommandRun bad = vtest::run_command({kTool, "bad.txt", "out"}, dir);
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("bad.txt: 'x' has no colour"), std::string::npos) << bad.err;
    EXPECT_EQ(vtest::run_command({kTool, "bad.txt"}, dir).code, 64);
}

} // namespace
