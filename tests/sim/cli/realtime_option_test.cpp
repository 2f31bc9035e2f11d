// vantrel-sim --realtime on whole runs, with bounds that hold on any host however loaded: a paced run takes
// at least its virtual time of wall time and logs what an unpaced run logs, and a host made slow by
// --host-delay is told it cannot keep up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/sim/cli/small_package.h"
#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

TEST(SimRealtime, APacedRunTakesItsVirtualTimeAndChangesNothingElse) {
    fs::path dir = vtest::scratch_dir("sim_realtime");
    ASSERT_NO_FATAL_FAILURE(vtest::stage_small_package(dir));
    // Two copies of the card: the run changes it.
    fs::copy_file(dir / "card.img", dir / "paced.img");
    vtest::CommandRun unpaced = vtest::run_command(
        {vtest::built_tool("vantrel-sim"), "--card", "card.img", "--until", "1.5", "--no-color"}, dir);
    auto start = std::chrono::steady_clock::now();
    vtest::CommandRun paced = vtest::run_command({vtest::built_tool("vantrel-sim"), "--card", "paced.img",
                                                  "--until", "1.5", "--no-color", "--realtime"},
                                                 dir);
    auto wall = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(paced.code, 3) << paced.err;
    EXPECT_GE(wall, std::chrono::milliseconds(1500));
    EXPECT_EQ(paced.out, unpaced.out);
    EXPECT_THAT(paced.err, HasSubstr("sim: outcome: time limit at 1.500 s"));
    fs::remove_all(dir);
}

TEST(SimRealtime, AHostThatCannotKeepUpIsToldSo) {
    // 30 ms of wall time for every 10 ms of virtual time: 60 ms behind after 0.030 s.
    fs::path dir = vtest::scratch_dir("sim_realtime_slow");
    vtest::CommandRun run = vtest::run_command(
        {vtest::built_tool("vantrel-sim"), "--realtime", "--host-delay", "30", "--until", "0.2"}, dir);
    EXPECT_EQ(run.code, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr("sim: realtime: the host cannot keep up: "));
    EXPECT_EQ(run.err.find("caught up"), std::string::npos) << run.err;
    fs::remove_all(dir);
}

} // namespace
