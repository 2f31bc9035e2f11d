// Runs that fail: the error text names the check and the stage, the worker returns -1, nothing restarts and
// the session file stays.
#include <gtest/gtest.h>

#include "platform/stm32u5/flash/flash_controller.h"
#include "tests/applications/system/updater/update_executor/worker/update_worker_fixture.h"
#include "tools/vantrel_pack/compressed_forms.h"

namespace {

using updater_test::dfu_file;
using updater_test::Package;
using updater_test::pattern;
using updater_test::tar_file;
using updater_test::UpdateWorkerTest;
using vstm32::RunEnd;

constexpr uint32_t kFlashBase = 0x08000000;

class WorkerFailureTest;

struct FailureCase {
    const char* name;
    std::function<void(WorkerFailureTest&, Package&)> prepare; // stages the package, or not
    const char* status;
    std::vector<int> stages;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerFailureTest : public UpdateWorkerTest, public testing::WithParamInterface<FailureCase> {
  public:
    // Lets a case reach the board and card before the run.
    using UpdateWorkerTest::board;
    using UpdateWorkerTest::put;
    using UpdateWorkerTest::remove;
    using UpdateWorkerTest::stage_package;
};

TEST_P(WorkerFailureTest, ReportsTheErrorOnceAndLeavesTheDeviceAsItIs) {
    const FailureCase& c = GetParam();
    Package package;
    package.dfu = dfu_file({{kFlashBase, pattern(3 * 8192, 5)}});
    package.resources = tar_file({{"r.txt", "r"}});
    c.prepare(*this, package);
    put("/ext/.update_session.json", "{}");

    auto result = run_worker();
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_EQ(worker_result, -1);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().stage, 13);
    EXPECT_EQ(reports.back().status, c.status) << log;
    EXPECT_EQ(stages(), c.stages);
    EXPECT_TRUE(get("/ext/.update_session.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, WorkerFailureTest,
    testing::Values(FailureCase{"NoPointerFile",
                                [](WorkerFailureTest&, Package&) {},
                                "Manifest pointer error\n#[1-15]",
                                {1, 13}},
                    FailureCase{"PointerToNothing",
                                [](WorkerFailureTest& t, Package&) {
                                    t.put("/ext/.sys_update.txt", "/ext/nothing/update.json");
                                },
                                "Manifest load error\n#[1-25]",
                                {1, 13}},
                    FailureCase{"StageCrcMismatch",
                                [](WorkerFailureTest& t, Package& p) {
                                    p.stage_crc = 1;
                                    t.stage_package(p);
                                },
                                "Manifest load error\n#[1-25]",
                                {1, 13}},
                    FailureCase{"DfuFileMissing",
                                [](WorkerFailureTest& t, Package& p) {
                                    auto& test = t;
                                    test.stage_package(p);
                                    test.remove(p.folder + "/" + p.dfu_name);
                                },
                                "No DFU file\n#[1-55]",
                                {1, 13}},
                    FailureCase{"ResourcesMissing",
                                [](WorkerFailureTest& t, Package& p) {
                                    auto& test = t;
                                    test.stage_package(p);
                                    test.remove(p.folder + "/" + p.resources_name);
                                },
                                "No Resources file\n#[1-90]",
                                {1, 13}},
                    FailureCase{"DfuForAnotherDevice",
                                [](WorkerFailureTest& t, Package& p) {
                                    p.dfu = dfu_file({{kFlashBase, pattern(3 * 8192, 5)}}, 0x0100);
                                    t.stage_package(p);
                                },
                                "DFU file CRC mismatch\n#[2-98]",
                                {1, 2, 13}},
                    FailureCase{"DfuCorrupted",
                                [](WorkerFailureTest& t, Package& p) {
                                    p.dfu[100] ^= 0x01;
                                    t.stage_package(p);
                                },
                                "DFU file CRC mismatch\n#[2-98]",
                                {1, 2, 13}},
                    FailureCase{"FlashLosesAWrite",
                                [](WorkerFailureTest& t, Package& p) {
                                    auto& test = t;
                                    test.board.flash().lose_writes(1);
                                    test.stage_package(p);
                                },
                                "Flash compare error\n#[4-33]",
                                {1, 2, 3, 4, 13}},
                    FailureCase{"GzipResources",
                                [](WorkerFailureTest& t, Package& p) {
                                    p.resources = vpack::gzip_compress(p.resources);
                                    t.stage_package(p);
                                },
                                "SD unpack error\n#[11-0]",
                                {1, 2, 3, 4, 11, 13}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

} // namespace
