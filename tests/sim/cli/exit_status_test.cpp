// vantrel-sim as a user runs it, on small packages made by vantrel-pack and cards made by vantrel-card: each
// way a run ends gives its exit status and its closing lines, and --coproc-out holds what the co-processor
// received.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/serial_capture/serial_capture.h"
#include "tests/sim/cli/small_package.h"
#include "tests/support/crash_site.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// make_card turns each value into a file on disk. None and Missing both leave no card.img behind;
// they differ in the command line, where Missing still gets --card and None does not.
enum class Card {
    None,
    Package,     // a package staged as vantrel-card stages it
    BadManifest, // the same with its manifest cut short
    Missing,     // --card names a file that is not there
    Blank,       // a card of zeros: no partition table
};

// One row of the table. The options go after the test's own words, so a row can repeat one of
// them: time_limit passes --until 0.1 after --until 600 and expects the limit at 0.100 s.
struct ExitCase {
    const char* name;
    Card card;
    std::vector<std::string> options;
    int status;
    // Matched as a substring anywhere in stderr, so a row can hold just the fixed part of a line.
    // The no_card row starts at "s; last error:" because the moment before it is left open.
    std::string remark;              // a line of the simulator's own output
    // The set has to match exactly, so an empty list demands that the run wrote no image at all.
    std::vector<std::string> images; // the files --coproc-out wrote
};

// googletest finds this overload by argument-dependent lookup and prints the row's name in its
// messages, instead of a dump of the struct's bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

std::string tool(const std::string& name) {
    return vtest::built_tool(name);
}

// The erase check of the board's flash driver, as the simulator names it.
std::string flash_erase_crash() {
    // The line number is looked up from the text of the check, so edits above it in flash.cpp
    // don't break the row. The quoted check has to stay the same as the one in the source.
    const std::string file = "targets/board/flash/flash.cpp";
    return "sim: crash: mavo_hal_flash_erase at " + file + ":" +
           std::to_string(
               vtest::line_of(file, "mavo_check(!(bus_read32(FLASH_NSSR) & FLASH_ERASE_ERRORS))")) +
           "\n";
}

// Every tool runs with the scratch folder as its working directory, which is why command lines
// here use bare names such as card.img while the test's own file access goes through dir.
class SimRun : public testing::Test {
  protected:
    void SetUp() override {
        dir = vtest::scratch_dir("sim_exit");
        radio = vtest::small_package_radio();
        firmware = vtest::small_package_firmware();
    }
    // googletest also calls this after a failed assertion in the test body, so card images don't
    // pile up on the host.
    void TearDown() override { fs::remove_all(dir); }

    // A failed ASSERT returns from this function alone. The calling test stops only if it wraps
    // the call chain in ASSERT_NO_FATAL_FAILURE.
    void run_tool(const std::vector<std::string>& words) {
        vtest::CommandRun run = vtest::run_command(words, dir);
        ASSERT_EQ(run.code, 0) << words[0] << ": " << run.err;
    }

    void make_card(Card card, const std::vector<std::string>& pack_options = {}) {
        if (card == Card::None || card == Card::Missing)
            return;
        if (card == Card::Blank) {
            // The file starts empty and is grown to 300 * 2^20 = 314572800 bytes. resize_file
            // fills the growth with zeros, so no partition table can be found in the first block.
            vtest::save_file(dir / "card.img", {});
            fs::resize_file(dir / "card.img", 300u << 20);
            return;
        }
        ASSERT_NO_FATAL_FAILURE(vtest::stage_small_package(dir, pack_options));
        // The package is staged whole first, then the manifest alone is overwritten. The pointer
        // to it and the other package files stay good, so the failure comes from the JSON text,
        // which lacks its closing brace.
        if (card == Card::BadManifest) {
            vtest::save_text(dir / "cut.json", "{\"version\": 1, \"target\": 7");
            run_tool({tool("vantrel-card"), "put", "card.img", "cut.json", "/ext/pkg/update.json"});
        }
    }

    fs::path dir;
    std::vector<uint8_t> radio;
    std::vector<uint8_t> firmware;
};

// Adding the parameter interface to SimRun, rather than to a fixture of its own, lets the TEST_F
// cases below share the same set-up and helpers.
class SimExitStatus : public SimRun, public testing::WithParamInterface<ExitCase> {};

TEST_P(SimExitStatus, Run) {
    const ExitCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(make_card(c.card));
    // The 600 s limit ends a run that would otherwise go on for ever. Such a run fails its row
    // through the status and the remark instead of blocking the suite.
    std::vector<std::string> words = {tool("vantrel-sim"), "--coproc-out", "out", "--until", "600"};
    // Missing takes this branch too: the option names card.img although make_card wrote nothing,
    // and that is the case under test.
    if (c.card != Card::None)
        words.insert(words.end(), {"--card", "card.img"});
    // The row's words come last so that they can override the defaults above.
    words.insert(words.end(), c.options.begin(), c.options.end());

    vtest::CommandRun run = vtest::run_command(words, dir);
    // These checks don't stop the test, so a wrong status still lets the remark and the received
    // images be reported in the same failure.
    EXPECT_EQ(run.code, c.status) << run.err;
    EXPECT_NE(run.err.find(c.remark), std::string::npos) << run.err;
    // The board code changes no setting the hardware would ignore.
    EXPECT_EQ(run.err.find("written while enabled"), std::string::npos) << run.err;

    std::map<std::string, std::vector<uint8_t>> images;
    // A run can end before the folder is made, and directory_iterator throws on a path that does
    // not exist. In that case the map stays empty, which equals an empty list in the row.
    if (fs::is_directory(dir / "out")) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "out"))
            images[entry.path().filename().string()] = vtest::load_file(entry.path());
    }
    std::map<std::string, std::vector<uint8_t>> expected;
    // The file name's prefix tells which bytes to expect: nwp-0.rps must hold the radio image,
    // m4-1.rps the firmware.
    for (const std::string& name : c.images)
        expected[name] = name.starts_with("nwp-") ? radio : firmware;
    // Names and whole contents are compared in one step, and the maps sort by name, so the order
    // in which the folder is listed does not matter.
    EXPECT_EQ(images, expected);
}

// Expected statuses are 0 for an installed update, 1 for a failed update, a power cut or an
// unusable card, 2 for a crash, 3 for the time limit and 64 for a bad option. In
// power_cut_at_a_time the 3 s must fall after the radio image has arrived and before the firmware
// has, so a change in timing can upset it. With five flash operations allowed, the cut is reported
// at the sixth. Row names become test names, so they need to be unique and made of letters, digits
// and underscores.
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
        ExitCase{"power_cut_at_a_time",
                 Card::Package,
                 {"--power-cut-at", "3"},
                 1,
                 "sim: outcome: power off (power cut at 3.000 s) at 3.000 s; last error: ",
                 {"nwp-0.rps"}},
        ExitCase{"power_cut_at_a_flash_operation",
                 Card::Package,
                 {"--power-cut-after-flash-ops", "5"},
                 1,
                 "sim: outcome: power off (power cut at flash operation 6) at ",
                 {}},
        ExitCase{"no_card",
                 Card::None,
                 {},
                 1,
                 "s; last error: [E][Updater] Ptr open failed: /ext/.sys_update.txt, Err: filesystem not "
                 "ready; no card in the slot\n",
                 {}},
        ExitCase{"blank_card",
                 Card::Blank,
                 {},
                 1,
                 "s; last error: [E][Updater] Ptr open failed: /ext/.sys_update.txt, Err: filesystem not "
                 "ready; the card has no partition table\n",
                 {}},
        ExitCase{"missing_card_image", Card::Missing, {}, 1, "vantrel-sim: card.img: no such file\n", {}},
        ExitCase{"bad_option",
                 Card::None,
                 {"--coproc-verdict", "maybe"},
                 64,
                 "vantrel-sim: --coproc-verdict needs pass or fail, not 'maybe'",
                 {}}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

using JsonTree = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// The match is case-sensitive, unlike cJSON_GetObjectItem, so a key spelt in another case counts
// as missing and is named in the failure. The item belongs to the tree and lives as long as it
// does.
const cJSON* at(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    EXPECT_NE(item, nullptr) << key;
    return item;
}

// The --report file of an installing run on a fresh card (nothing to clean up), with a DFU element the
// updater skips. The run is strict: a whole update makes no remark.
TEST_F(SimRun, ReportSummarisesTheRun) {
    // The file must exist before make_card, because the --dfu option handed to the packer names it
    // relative to the scratch folder. Its 64 bytes reappear as "size 64" in the skip messages
    // checked below.
    vtest::save_file(dir / "otp.bin", vtest::pattern(64, 5));
    ASSERT_NO_FATAL_FAILURE(make_card(Card::Package, {"--dfu", "otp.bin@0x0BFA0000"}));
    vtest::CommandRun run = vtest::run_command(
        {tool("vantrel-sim"), "--card", "card.img", "--report=report.json", "--strict"}, dir);
    ASSERT_EQ(run.code, 0) << run.err;
    std::string text = vtest::load_text(dir / "report.json");
    // The tree owns all its items; root and every pointer taken from it below are borrowed and end
    // with report.
    JsonTree report(cJSON_Parse(text.c_str()), &cJSON_Delete);
    ASSERT_TRUE(report) << text;
    const cJSON* root = report.get();
    EXPECT_STREQ(at(root, "outcome")->valuestring, "reset by the image");
    EXPECT_EQ(at(root, "exit_status")->valueint, 0);
    EXPECT_STREQ(at(root, "cause")->valuestring, "");
    EXPECT_STREQ(at(root, "final_status")->valuestring, "Restarting...");
    EXPECT_TRUE(cJSON_IsArray(at(root, "remarks")));
    EXPECT_EQ(cJSON_GetArraySize(at(root, "remarks")), 0);

    // Stage after stage, each from where the one before ended, all within the run.
    std::vector<std::string> names;
    // Holds the end of the previous stage. The first stage has none before it, so the comparison
    // starts with the second.
    double end = 0;
    const cJSON* stage = nullptr;
    cJSON_ArrayForEach(stage, at(root, "stages")) {
        names.push_back(at(stage, "name")->valuestring);
        if (names.size() > 1) {
            EXPECT_EQ(at(stage, "start_s")->valuedouble, end) << names.back();
        }
        end = at(stage, "end_s")->valuedouble;
        // The boundary between stages is compared exactly, but this difference is worked out in
        // floating point and may be rounded, hence the tolerance.
        EXPECT_NEAR(at(stage, "duration_s")->valuedouble, end - at(stage, "start_s")->valuedouble, 1e-9);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Loading update manifest", "Checking DFU file", "Writing flash", "Validating flash",
                         "Writing 917 Radio FW", "Installing 917 Radio FW", "Writing 917 FW",
                         "Installing 917 FW", "Extracting resources", "Restarting..."}));
    EXPECT_LE(end, at(root, "virtual_s")->valuedouble);

    const cJSON* flash = at(root, "flash");
    // One range of 0x2000 = 8192 bytes: the skipped element at 0x0BFA0000 must not add a second.
    // The count is asserted because the item is then used by index.
    ASSERT_EQ(cJSON_GetArraySize(at(flash, "erased")), 1);
    const cJSON* erased = cJSON_GetArrayItem(at(flash, "erased"), 0);
    EXPECT_STREQ(at(erased, "start")->valuestring, "0x08010000"); // app.bin's page
    EXPECT_STREQ(at(erased, "end")->valuestring, "0x08012000");
    // Skipped by the walk that writes and by the one that validates.
    ASSERT_EQ(cJSON_GetArraySize(at(flash, "dfu_skipped")), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_STREQ(
            cJSON_GetArrayItem(at(flash, "dfu_skipped"), i)->valuestring,
            "[W][DfuFile] Update task address callback failed for element at 0x0BFA0000, size 64, skipping");
    }

    const cJSON* coprocessor = at(root, "coprocessor");
    EXPECT_GE(cJSON_GetArraySize(at(coprocessor, "attempt_rates")), 2);
    ASSERT_EQ(cJSON_GetArraySize(at(coprocessor, "images")), 2);
    const cJSON* radio_image = cJSON_GetArrayItem(at(coprocessor, "images"), 0);
    EXPECT_STREQ(at(radio_image, "type")->valuestring, "radio");
    EXPECT_EQ(at(radio_image, "bytes")->valueint, 3000);
    EXPECT_TRUE(cJSON_IsTrue(at(radio_image, "installed")));

    const cJSON* heap = at(root, "heap");
    EXPECT_GT(at(heap, "min_free_bytes")->valuedouble, 0);
    // Free memory must stay above zero yet drop below the total, which shows that the heap was
    // really in use while it was measured.
    EXPECT_LT(at(heap, "min_free_bytes")->valuedouble, at(heap, "total_bytes")->valuedouble);
    EXPECT_GT(at(root, "wall_s")->valuedouble, 0);
}

// A capture holds both directions of a line interleaved. This keeps one side, in the capture's
// order, and narrows each word to a character.
std::string bytes_sent(const vsim::ReadCapture& capture, bool from_board) {
    std::string text;
    for (const vsim::CapturedWord& word : capture.words) {
        if (word.from_board == from_board)
            text += static_cast<char>(word.word);
    }
    return text;
}

// A parse error is recorded without stopping, and an empty capture is returned, so the caller's
// checks fail in turn instead of reading an optional with no value.
vsim::ReadCapture load_capture(const fs::path& path) {
    std::ifstream in(path);
    vsim::CaptureParse parsed = vsim::read_capture(in);
    EXPECT_TRUE(parsed.capture) << parsed.error;
    return parsed.capture.value_or(vsim::ReadCapture{});
}

// Each of `parts` in `text`, in that order.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts) {
    size_t at = 0;
    for (const std::string& part : parts) {
        size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' after offset " << at << " in:\n" << text;
        // The search resumes after the match, so a part listed twice needs two occurrences. Text
        // between the parts is allowed.
        at = found + part.size();
    }
}

// Captures of both wired lines during an update that installs the two co-processor images: the bootloader
// dialogue and the Kermit transfers on USART2, and the device log on USART6 as the terminal took it.
TEST_F(SimRun, CaptureHoldsTheLineTraffic) {
    ASSERT_NO_FATAL_FAILURE(make_card(Card::Package));
    // The two options are spelt differently on purpose of coverage: a separate word with an
    // upper-case port, then an equals sign with a lower-case one. Both must give a capture.
    vtest::CommandRun run = vtest::run_command({tool("vantrel-sim"), "--card", "card.img", "--capture-uart",
                                                "USART2:co.txt", "--capture-uart=usart6:log.txt"},
                                               dir);
    ASSERT_EQ(run.code, 0) << run.err;

    vsim::ReadCapture coprocessor = load_capture(dir / "co.txt");
    EXPECT_EQ(coprocessor.port, "USART2");
    // The strict comparison lets words with equal times stand next to each other, as can happen
    // when both sides send at once.
    EXPECT_TRUE(std::is_sorted(coprocessor.words.begin(), coprocessor.words.end(),
                               [](const auto& a, const auto& b) { return a.time < b.time; }));
    expect_in_order(bytes_sent(coprocessor, false),
                    {"Enter 'U' to continue", "BootLoader Version", "b Change UART Baud Rate", "4 921600",
                     "Baud Rate was updated successfully!", "Enter Wireless Image No(0-f)",
                     "Send NWP firmware(*.rps)", "Upgradation Successful", "Enter M4 Image No(1-f)",
                     "Send MCU firmware(*.rps)", "Upgradation Successful"});
    vsim::ReadCapture log = load_capture(dir / "log.txt");
    // The log capture must equal the whole standard output byte for byte, not merely contain parts
    // of it.
    EXPECT_EQ(bytes_sent(log, true), run.out);

    vtest::CommandRun timeline = vtest::run_command({tool("vantrel-capture"), "co.txt"}, dir);
    ASSERT_EQ(timeline.code, 0) << timeline.err;
    // The ordered search below ignores whatever lies between its parts, so this looks through the
    // whole timeline for a bad mark.
    EXPECT_EQ(timeline.out.find("BAD"), std::string::npos) << timeline.out;
    // One Kermit transfer: send-init S 0, file header F 1, data D 2, end of file Z 3 and break B
    // 4, each acknowledged by a Y with the same number. The F and D lines stop before the length,
    // since the same list has to fit two images with different names and sizes.
    const std::vector<std::string> transfer = {"tx  919540  kermit S seq 0 len 13 check ok",
                                               "rx  921600  kermit Y seq 0 len 13 check ok",
                                               "tx  919540  kermit F seq 1",
                                               "rx  921600  kermit Y seq 1 len 0 check ok",
                                               "tx  919540  kermit D seq 2",
                                               "rx  921600  kermit Y seq 2 len 0 check ok",
                                               "tx  919540  kermit Z seq 3 len 0 check ok",
                                               "rx  921600  kermit Y seq 3 len 0 check ok",
                                               "tx  919540  kermit B seq 4 len 0 check ok",
                                               "rx  921600  kermit Y seq 4 len 0 check ok",
                                               "rx  921600  \"\\r\\n\\r\\nUpgradation Successful\\r\\n\""};
    std::vector<std::string> both = transfer;
    both.insert(both.end(), transfer.begin(), transfer.end()); // the radio stack, then the firmware
    expect_in_order(timeline.out, both);
}

// The image is native code with its debug information: a host debugger stops in system code, on the task's
// own stack, with the source line and the task's callers.
TEST_F(SimRun, HostDebuggerStopsInSystemCode) {
    ASSERT_NO_FATAL_FAILURE(make_card(Card::Package));
    // gdb carries out the -ex commands in order, so pending breakpoints are allowed before the
    // break is set, for a symbol that may not be loaded yet. The kill ends the stopped process,
    // and --args comes last because all that follows belongs to the simulator.
    vtest::CommandRun run = vtest::run_command(
        {"gdb", "-q", "-batch", "-ex", "set breakpoint pending on", "-ex", "break update_task_write_dfu",
         "-ex", "run", "-ex", "bt 3", "-ex", "kill", "--args", tool("vantrel-sim"), "--card", "card.img"},
        dir);
    EXPECT_EQ(run.code, 0) << run.err;
    // With the comma this is gdb's message for a stop at the breakpoint; the message for setting
    // it reads differently.
    EXPECT_NE(run.out.find("Breakpoint 1, update_task_write_dfu (task="), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("applications/system/updater/update_executor/worker/update_task_dfu.cpp:"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("in update_executor_task_worker_general"), std::string::npos) << run.out;
}

} // namespace
