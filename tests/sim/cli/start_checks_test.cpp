// The files a run writes are checked before it starts: a --flash file that is not a flash array of an earlier
// run is left as it is, and a --coproc-out folder that cannot be written ends the run before it begins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFlashSize = 4u << 20;

std::string sim() {
    return std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim";
}

class SimStartChecks : public testing::Test {
  protected:
    void SetUp() override { dir = vtest::scratch_dir("sim_start"); }
    void TearDown() override { fs::remove_all(dir); }

    vtest::CommandRun run(std::vector<std::string> options) {
        options.insert(options.begin(), sim());
        return vtest::run_command(options, dir);
    }

    fs::path dir;
};

TEST_F(SimStartChecks, RefusedBeforeAnythingRuns) {
    vtest::save_file(dir / "notes.txt", vtest::pattern(1000, 1));
    vtest::save_file(dir / "big.bin", vtest::pattern(kFlashSize + 1, 2));
    fs::create_directories(dir / "folder");
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--flash", "notes.txt"}, "vantrel-sim: notes.txt: 1000 bytes, not the flash array's 4194304"},
        {{"--flash", "big.bin"}, "vantrel-sim: big.bin: 4194305 bytes, not the flash array's 4194304"},
        {{"--flash", "folder"}, "vantrel-sim: folder: not a regular file"},
        {{"--coproc-out", "notes.txt/out"}, "vantrel-sim: notes.txt/out: cannot create the folder"},
        {{"--coproc-out", "notes.txt"}, "vantrel-sim: notes.txt: cannot create the folder"},
    };
    for (const auto& c : cases) {
        vtest::CommandRun result = run(c.options);
        EXPECT_EQ(result.code, 64) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "") << c.message; // the image never booted
    }
    EXPECT_EQ(vtest::load_file(dir / "notes.txt"), vtest::pattern(1000, 1));
    EXPECT_EQ(fs::file_size(dir / "big.bin"), kFlashSize + 1);
}

TEST_F(SimStartChecks, ReadOnlyCoprocessorFolderIsRefused) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    fs::create_directories(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    vtest::CommandRun result = run({"--coproc-out", "locked"});
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(result.code, 64);
    EXPECT_NE(result.err.find("vantrel-sim: locked: cannot write into the folder"), std::string::npos)
        << result.err;
}

// A flash file of the right size is the array of an earlier run: read, and written back whole.
TEST_F(SimStartChecks, FlashFileOfAnEarlierRunIsUsed) {
    vtest::save_file(dir / "flash.bin", std::vector<uint8_t>(kFlashSize, 0xFF));
    vtest::CommandRun result = run({"--flash", "flash.bin", "--until", "0.05"});
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_NE(result.err.find("sim: flash: read 4194304 bytes from flash.bin"), std::string::npos)
        << result.err;
    EXPECT_EQ(fs::file_size(dir / "flash.bin"), kFlashSize);
}

} // namespace
