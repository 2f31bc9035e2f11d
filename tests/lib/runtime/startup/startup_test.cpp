/*
 * Checks what the firmware reports and does at start: the version banner and record, the boot log,
 * the generated service and hook tables, and the guard on runtime initialisation. The banner tests
 * run their code on the runtime and compare the whole captured log, while the launcher test boots
 * a complete virtual board and looks for its lines in order. The table tests read the built tables
 * directly. The last test expects a reset, because initialising again under a running scheduler is
 * fatal.
 */
#include <gtest/gtest.h>

#include "platform/stm32u5/flash/flash_controller.h"
#include "tests/support/virtual_board.h"

#include <regex>
#include <string>
#include <vector>

#include "applications/services/font_registry/font_registry.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/startup/startup.h"
#include "lib/runtime/version/version.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"

namespace {

using thread_test::run_on_runtime;

// The exact start of an info line from this tag, with the terminal codes for green and for reset
// around it.
const std::string kInfoVantrel = "0 \x1b[0;32m[I][Vantrel] \x1b[0m";

// Builds a record with fixed texts, so the banner can be compared byte for byte. Fields not set
// here are zero, and the texts are literals that outlive the returned copy.
Version record(bool dirty) {
    Version version{};
    version.magic = VERSION_MAGIC;
    version.git_hash = "1a2b3c4d";
    version.git_branch = "release/2";
    version.build_date = "2024-05-06";
    version.version = "2.1.0-ram";
    version.build_is_dirty = dirty;
    return version;
}

TEST(VersionBannerTest, CleanAndDirtyBuilds) {
    Version clean = record(false);
    Version dirty = record(true);
    std::string log = run_on_runtime([&] {
        vantrel_print_version("Firmware", &clean);
        vantrel_print_version("Firmware", &dirty);
    });
    // The banner is split after the commit because the dirty marker goes exactly there, before the
    // branch line.
    const std::string head =
        "\r\n\tFirmware version:\t2.1.0-ram\r\n\tBuild date:\t\t2024-05-06\r\n\tGit Commit:\t\t1a2b3c4d (0)";
    const std::string tail = "\r\n\tGit Branch:\t\trelease/2\r\n";
    EXPECT_EQ(log, kInfoVantrel + head + tail + kInfoVantrel + head + " (dirty)" + tail);
}

TEST(VersionBannerTest, WithoutARecord) {
    // A null record must give a one-line notice and not be dereferenced.
    std::string log = run_on_runtime([] { vantrel_print_version("Firmware", nullptr); });
    EXPECT_EQ(log, kInfoVantrel + "No build info for Firmware\r\n");
}

TEST(VersionRecordTest, TheBuiltInRecordCarriesTheBuildData) {
    const Version* version = version_get();
    // Written as a number and not as VERSION_MAGIC, so a change of the constant is noticed.
    EXPECT_EQ(version->magic, 0xBE40);
    EXPECT_EQ(version->major, 1);
    EXPECT_EQ(version->minor, 1);
    // regex_match has to cover the whole string, so extra text around the date fails.
    EXPECT_TRUE(std::regex_match(version->build_date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    EXPECT_NE(std::string(version->version).find("ram"), std::string::npos);
    EXPECT_NE(std::string(version->git_hash), "");
}

TEST(VersionRecordTest, GettersOfNullAnswerTheBuildsOwnValues) {
    const Version* own = version_get();
    EXPECT_STREQ(version_get_githash(nullptr), own->git_hash);
    EXPECT_STREQ(version_get_gitbranch(nullptr), own->git_branch);
    EXPECT_STREQ(version_get_builddate(nullptr), own->build_date);
    EXPECT_STREQ(version_get_version(nullptr), own->version);
    EXPECT_EQ(version_get_target(nullptr), own->target);
    // Holds only for a build whose own record is marked clean.
    EXPECT_FALSE(version_get_dirty_flag(nullptr));
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
    // The second half shows that a given record is really read: its dirty flag is true where null
    // answered false.
    Version other = record(true);
    EXPECT_STREQ(version_get_githash(&other), "1a2b3c4d");
    EXPECT_TRUE(version_get_dirty_flag(&other));
}

TEST(LauncherTest, LogsBootModeServicesHooksAndCompletionInOrder) {
    // A whole boot: the services need the board layer set up before them.
    vtest::VirtualBoard board;
    // The option bytes are set before the boot, so the board starts as one that is past its first
    // boot.
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen); // first boot done
    board.boot_for(1);
    const std::string& log = board.log();
    const std::string services = "Starting " + std::to_string(VANTREL_SERVICES_COUNT) + " services";
    std::vector<std::string> lines;
    for (const char* line : {"Boot mode 0", services.c_str(), "Running 1 startup hooks", "Startup complete"})
        lines.push_back(line);
    // Each search starts where the previous line was found, so a line logged too early is not
    // accepted. The needle includes the end of the tag and the line break, so the whole message
    // must match.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = log.find("] \x1b[0m" + line + "\r\n", at);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << log;
        at = found;
    }
    EXPECT_NE(log.find("[SvcStartup] \x1b[0m" + services), std::string::npos);
}

TEST(LauncherTest, TheTablesListTheBuiltServicesInStartOrderAndTheFontRegistryHook) {
    const std::vector<std::string> order = {"StorageSrv",      "PowerSrv", "BackDisplaySrv",
                                            "FrontDisplaySrv", "Gui",      "UpdateExecutorSvc"};
    size_t at = 0;
    for (size_t i = 0; i < VANTREL_SERVICES_COUNT; i++) {
        // The cursor only moves forward, so the table may leave out services but not reorder them.
        // With StorageSrv then Gui it stops at 0 and 4; with Gui first, the search for StorageSrv
        // runs to 6, the end, and fails.
        while (at < order.size() && order[at] != VANTREL_SERVICES[i].name)
            at++;
        EXPECT_LT(at, order.size()) << VANTREL_SERVICES[i].name;
    }
    // Must stop the test on failure, because the next lines index the first entry.
    ASSERT_EQ(VANTREL_ON_SYSTEM_START_COUNT, 1u);
    EXPECT_EQ(VANTREL_ON_SYSTEM_START[0].callback, font_registry_startup);
    EXPECT_EQ(VANTREL_ON_SYSTEM_START[0].stack_size, 1024u);
}

TEST(RuntimeInitTest, OnceTheSchedulerRunsItIsFatal) {
    thread_test::RuntimeRun run = thread_test::run_with_runtime([] { mavo_init(); });
    EXPECT_EQ(run.result.end, vstm32::RunEnd::Reset) << run.result.detail;
    EXPECT_NE(run.log.find("mavo_check failed"), std::string::npos);
    // Naming the file and the condition makes sure the reset came from this check and not from
    // some other fatal error.
    EXPECT_TRUE(vtest::crashed_at(run.result, "lib/runtime/startup/runtime.cpp",
                                  "mavo_check(!mavo_kernel_is_running())"));
}

} // namespace
