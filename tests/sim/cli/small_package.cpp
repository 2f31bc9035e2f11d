/*
 * Makes the package and the card by running the built command line tools, so a test starts from
 * what a user would have. The inputs are written first, then vantrel-pack turns them into pkg, and
 * vantrel-card creates the image and stages pkg on it; each step needs the files of the one
 * before. The co-processor's two files come from functions that tests can call again to compare
 * bytes.
 */
#include "tests/sim/cli/small_package.h"

#include <gtest/gtest.h>

#include "tests/support/host_files.h"

namespace vtest {
namespace {

// ASSERT_EQ leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as
// well.
void run_tool(const std::vector<std::string>& words, const std::filesystem::path& dir) {
    CommandRun run = run_command(words, dir);
    ASSERT_EQ(run.code, 0) << words[0] << ": " << run.err;
}

} // namespace

std::string built_tool(const std::string& name) {
    return std::string(VANTREL_BINARY_DIR) + "/bin/" + name;
}

std::vector<uint8_t> small_package_radio() {
    return pattern(3000, 1);
}

std::vector<uint8_t> small_package_firmware() {
    return pattern(2000, 2);
}

void stage_small_package(const std::filesystem::path& dir, const std::vector<std::string>& pack_options) {
    // The four binary inputs differ in size and in pattern number, so one taken for another shows
    // up in a comparison.
    save_file(dir / "stage.bin", pattern(2048, 3));
    save_file(dir / "app.bin", pattern(4096, 4));
    save_file(dir / "radio.rps", small_package_radio());
    save_file(dir / "wifi.rps", small_package_firmware());
    std::filesystem::create_directories(dir / "res");
    save_text(dir / "res/readme.txt", "resources\n");
    std::vector<std::string> pack = {built_tool("vantrel-pack"),
                                     "--out",
                                     "pkg",
                                     "--stage",
                                     "stage.bin",
                                     "--dfu",
                                     "app.bin@0x08010000",
                                     "--radio",
                                     "radio.rps",
                                     "--firmware",
                                     "wifi.rps",
                                     "--resources",
                                     "res",
                                     "--name",
                                     "t"};
    // Extra options come after the fixed ones, and their relative paths are meant from dir, like
    // those above.
    pack.insert(pack.end(), pack_options.begin(), pack_options.end());
    ASSERT_NO_FATAL_FAILURE(run_tool(pack, dir));
    ASSERT_NO_FATAL_FAILURE(
        run_tool({built_tool("vantrel-card"), "create", "card.img", "--size", "300"}, dir));
    ASSERT_NO_FATAL_FAILURE(run_tool({built_tool("vantrel-card"), "stage", "card.img", "pkg"}, dir));
}

} // namespace vtest
