/*
 * Builds the input files for the package tests and runs the real vantrel-pack on them. A test
 * takes a folder from pack_test_dir, fills it with make_pack_inputs, adds its own options to the
 * arguments returned and passes them to run_pack with the same folder. That folder must be the
 * working directory, because the arguments name the inputs by relative paths.
 */
#include "tests/tools/vantrel_pack/pack_test_support.h"

namespace fs = std::filesystem;

namespace vpack::test {

fs::path pack_test_dir() {
    return vtest::scratch_dir("vantrel_pack_tests");
}

CommandRun run_pack(const std::vector<std::string>& arguments, const fs::path& dir) {
    // env sets the date for the child process alone and leaves the test's own environment as it
    // was.
    std::vector<std::string> words = {"env", "SOURCE_DATE_EPOCH=" + std::to_string(PACK_TEST_TIMESTAMP),
                                      std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-pack"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_command(words, dir);
}

PackInputs make_pack_inputs(const fs::path& dir) {
    // Each pattern call has its own second argument.
    save_file(dir / "stage.bin", pattern(3000, 1));
    save_file(dir / "app.bin", pattern(20000, 2)); // two and a half pages
    save_file(dir / "settings.bin", pattern(100, 3));
    save_file(dir / "radio.rps", pattern(5000, 4));
    save_file(dir / "app.rps", pattern(7000, 5));
    fs::create_directories(dir / "res/apps_assets/shared/fonts");
    fs::create_directories(dir / "res/apps_assets/shared/images");
    fs::create_directories(dir / "res/empty folder");
    save_file(dir / "res/apps_assets/shared/fonts/a.font", pattern(1234, 6));
    save_file(dir / "res/apps_assets/shared/images/logo.bin", pattern(4096, 7));
    save_file(dir / "res/apps_assets/shared/images/empty.bin", {});
    save_text(dir / "res/readme.txt", std::string(10000, 'r'));
    return PackInputs{dir,
                      {"--stage", "stage.bin", "--dfu", "app.bin@0x08000000", "--dfu",
                       "settings.bin@0x081F0000", "--radio", "radio.rps", "--firmware", "app.rps",
                       "--resources", "res", "--name", "Demo", "--target", "7"}};
}

} // namespace vpack::test
