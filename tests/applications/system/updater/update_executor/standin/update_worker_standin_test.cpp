// The stand-in for the executor service: it starts the worker, and the simulator's reader of its report port
// turns every report into a line and ends the run when the worker has failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/system/updater/update_executor/update_worker_standin.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "lib/runtime/version/version.h"
#include "sim/cli/update_report.h"
#include "tests/applications/system/updater/support/updater_board.h"
#include "tools/vantrel_pack/package_json.h"

namespace {

using updater_test::UpdaterBoardTest;
using vstm32::RunCause;
using vstm32::RunEnd;

// A run leaves its results in the two fields: lines grows as reports arrive, and stage_times is
// filled once the run is over.
class StandInTest : public UpdaterBoardTest {
  protected:
    vstm32::RunResult run_standin() {
        // The second callback is what stops the board on a failed update; its text comes back as
        // the result's detail.
        vsim::UpdateReport report(
            [this](const std::string& line) { lines.push_back(line); },
            [this] { board.machine().end_run(RunCause::Finished, "the update failed"); });
        // The sink gets the trace port's bytes one at a time, each passed on with the board's
        // current time. It holds a reference to the local report.
        board.machine().itm_port1_sink = [&](uint8_t byte) { report.on_byte(byte, board.now()); };
        auto result = run([] {
            MavoThread* service =
                mavo_thread_alloc_service("UpdateExecutorSvc", 2048, update_worker_standin_srv, nullptr);
            mavo_thread_start(service);
            mavo_delay_ms(600000); // the run ends first
        });
        // Cleared before report goes out of scope, or a later byte would reach a dead object.
        board.machine().itm_port1_sink = nullptr;
        stage_times = report.stage_times(board.now());
        return result;
    }
    std::vector<std::string> lines;
    std::string stage_times;
};

// The card is left empty, so the worker fails at the pointer file.
TEST_F(StandInTest, AFailedRunIsReportedLineByLineAndEndsWhenTheWorkerReturns) {
    auto result = run_standin();
    EXPECT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    // The detail tells this end from a body that simply returned, which is Finished as well.
    EXPECT_EQ(result.detail, "the update failed");
    // Fatal on purpose: the size is unsigned, so size() - 2 would wrap on a shorter list.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "update: stage 1 at 0%, overall 1%: Loading update manifest");
    EXPECT_EQ(lines[lines.size() - 2], "update: stage 13 at 15%, overall 1%: Manifest pointer error #[1-15]");
    EXPECT_EQ(lines.back(), "update: the worker returned -1");
    // rfind from position 0 can match only at the start, so this asks whether the text begins with
    // stage 1.
    EXPECT_EQ(stage_times.rfind("1 ", 0), 0u) << stage_times;
    EXPECT_NE(stage_times.find(", 13 "), std::string::npos) << stage_times;
}

// The smallest package used here: a stage file, a manifest and the pointer file that leads to it.
TEST_F(StandInTest, ASuccessfulRunEndsWithTheDevicesReset) {
    vpack::UpdateManifestFields fields;
    fields.target = version_get()->target;
    fields.stage = "stage.bin";
    // Taken over the same five bytes that go into stage.bin below; change both together.
    fields.stage_crc32 = updater_test::crc32_of(updater_test::bytes("stage"));
    put("/ext/u/stage.bin", "stage");
    put("/ext/u/update.json", vpack::update_manifest_json(fields));
    put("/ext/.sys_update.txt", "/ext/u/update.json");
    auto result = run_standin();
    // Reset rather than Finished also shows that the failure callback did not end the run.
    EXPECT_EQ(result.end, RunEnd::Reset) << result.detail << "\n" << log;
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "update: stage 12 at 100%, overall 1%: Restarting...");
    EXPECT_EQ(lines[lines.size() - 2], "update: overall 100%");
    // The restart follows the thread's end after a short wait.
    EXPECT_EQ(lines.back(), "update: the worker returned 0");
}

} // namespace
