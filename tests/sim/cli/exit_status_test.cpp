// vantrel-sim as a user runs it, on small packages made by vantrel-pack and cards made by vantrel-card: each
// way a run ends gives its exit status and its closing lines, and --coproc-out holds what the co-processor
// received.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/crash_site.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

enum class Card {
    None,
    Package,     // a package staged as vantrel-card stages it
    BadManifest, // the same with its manifest cut short
    Missing,     // --card names a file that is not there
};

struct ExitCase {
    const char* name;
    Card card;
    std::vector<std::string> options;
    int status;
    std::string remark;              // a line of the simulator's own output
    std::vector<std::string> images; // the files --coproc-out wrote
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

std::string tool(const std::string& name) {
    return std::string(VANTREL_BINARY_DIR) + "/bin/" + name;
}

// The erase check of the board's flash driver, as the simulator names it.
std::string flash_erase_crash() {
    const std::string file = "targets/board/flash/flash.cpp";
    return "sim: crash: mavo_hal_flash_erase at " + file + ":" +
           std::to_string(
               vtest::line_of(file, "mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_ERASE_ERRORS))")) +
           "\n";
}

class SimExitStatus : public testing::TestWithParam<ExitCase> {
  protected:
    void SetUp() override {
        dir = vtest::scratch_dir("sim_exit");
        radio = vtest::pattern(3000, 1);
        firmware = vtest::pattern(2000, 2);
        vtest::save_file(dir / "stage.bin", vtest::pattern(2048, 3));
        vtest::save_file(dir / "app.bin", vtest::pattern(4096, 4)); // one page at 0x08010000: page 8
        vtest::save_file(dir / "radio.rps", radio);
        vtest::save_file(dir / "wifi.rps", firmware);
        fs::create_directories(dir / "res");
        vtest::save_text(dir / "res/readme.txt", "resources\n");
    }
    void TearDown() override { fs::remove_all(dir); }

    void run_tool(const std::vector<std::string>& words) {
        vtest::CommandRun run = vtest::run_command(words, dir);
        ASSERT_EQ(run.code, 0) << words[0] << ": " << run.err;
    }

    void make_card(Card card) {
        if (card == Card::None || card == Card::Missing)
            return;
        run_tool({tool("vantrel-pack"), "--out", "pkg", "--stage", "stage.bin", "--dfu", "app.bin@0x08010000",
                  "--radio", "radio.rps", "--firmware", "wifi.rps", "--resources", "res", "--name", "t"});
        run_tool({tool("vantrel-card"), "create", "card.img", "--size", "300"});
        run_tool({tool("vantrel-card"), "stage", "card.img", "pkg"});
        if (card == Card::BadManifest) {
            vtest::save_text(dir / "cut.json", "{\"version\": 1, \"target\": 7");
            run_tool({tool("vantrel-card"), "put", "card.img", "cut.json", "/ext/pkg/update.json"});
        }
    }

    fs::path dir;
    std::vector<uint8_t> radio;
    std::vector<uint8_t> firmware;
};

TEST_P(SimExitStatus, Run) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_card(c.card));
    std::vector<std::string> words = {tool("vantrel-sim"), "--coproc-out", "out", "--until", "600"};
    if (c.card != Card::None)
        words.insert(words.end(), {"--card", "card.img"});
    words.insert(words.end(), c.options.begin(), c.options.end());

    vtest::CommandRun run = vtest::run_command(words, dir);
    EXPECT_EQ(run.code, c.status) << run.err;
    EXPECT_NE(run.err.find(c.remark), std::string::npos) << run.err;

    std::map<std::string, std::vector<uint8_t>> images;
    if (fs::is_directory(dir / "out")) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out"))
            images[entry.path().filename().string()] = vtest::load_file(entry.path());
    }
    std::map<std::string, std::vector<uint8_t>> expected;
    for (const std::string& name : c.images)
        expected[name] = name.starts_with("nwp-") ? radio : firmware;
    EXPECT_EQ(images, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SimExitStatus,
    testing::Values(
        ExitCase{
            "installed", Card::Package, {}, 0, "sim: outcome: reset by the image", {"nwp-0.rps", "m4-1.rps"}},
        ExitCase{"install_refused",
                 Card::Package,
                 {"--coproc-verdict", "fail"},
                 1,
                 "sim: coprocessor: nwp-0.rps, 3000 bytes at 230400 baud, not installed",
                 {"nwp-0.rps"}},
        ExitCase{
            "bad_manifest", Card::BadManifest, {}, 1, "sim: outcome: update failed (Manifest load error", {}},
        ExitCase{
            "flash_erase_error", Card::Package, {"--flash-erase-error", "8"}, 2, flash_erase_crash(), {}},
        ExitCase{
            "time_limit", Card::Package, {"--until", "0.1"}, 3, "sim: outcome: time limit at 0.100 s", {}},
        ExitCase{"no_card", Card::None, {}, 1, "sim: outcome: update failed (Manifest pointer error", {}},
        ExitCase{"missing_card_image", Card::Missing, {}, 64, "sim: card: ", {}},
        ExitCase{"bad_option",
                 Card::None,
                 {"--coproc-verdict", "maybe"},
                 64,
                 "vantrel-sim: --coproc-verdict needs pass or fail, not 'maybe'",
                 {}}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

} // namespace
