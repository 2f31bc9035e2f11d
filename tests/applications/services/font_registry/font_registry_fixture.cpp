/*
 * Runs lv_font_conv on the host to turn a DejaVu file into font bytes, and wraps test bodies so
 * that they start with the storage driver registered and the registry's record open. The bytes are
 * returned for the test to put on its card before the run. Ordinary runs and runs expected to
 * crash share the one wrapper, so both begin in the same state.
 */
#include "tests/applications/services/font_registry/font_registry_fixture.h"

#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "lib/runtime/record/record.h"
#include "tests/support/host_files.h"

#include <filesystem>

namespace font_registry_test {
namespace {

namespace fs = std::filesystem;

std::function<void()> with_registry(const std::function<void(FontRegistry*)>& body) {
    // body is captured by value, so the closure stays usable once the reference passed in is gone.
    return [body] {
        lv_storage_driver_init();
        body(static_cast<FontRegistry*>(mavo_record_open(RECORD_FONT_REGISTRY)));
    };
}

} // namespace

std::vector<uint8_t> lv_font_conv_font(const std::string& ttf, int size, int bpp, bool c_source) {
    const fs::path tool = fs::path(VANTREL_SOURCE_DIR) / "build/peers/node_modules/.bin/lv_font_conv";
    const fs::path font = fs::path("/usr/share/fonts/truetype/dejavu") / ttf;
    // A missing tool or font is recorded as a failure but does not return, so the command below
    // still runs.
    EXPECT_TRUE(fs::exists(tool)) << "lv_font_conv is not installed: run scripts/setup.sh";
    EXPECT_TRUE(fs::exists(font)) << "fonts-dejavu-core is not installed";
    fs::path dir = vtest::scratch_dir("font-registry");
    vtest::CommandRun run = vtest::run_command(
        {tool.string(), "--font", font.string(), "--size", std::to_string(size), "--bpp", std::to_string(bpp),
         "-r", "0x20-0x7E", "--format", c_source ? "lvgl" : "bin", "--no-compress", "-o", "out"},
        dir);
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<uint8_t> bytes = vtest::load_file(dir / "out");
    fs::remove_all(dir);
    return bytes;
}

void FontRegistryTest::run_with_registry(const std::function<void(FontRegistry*)>& body) {
    run(with_registry(body));
}

vstm32::RunResult
FontRegistryTest::expect_fatal_with_registry(const std::function<void(FontRegistry*)>& body) {
    return expect_fatal(with_registry(body));
}

} // namespace font_registry_test
