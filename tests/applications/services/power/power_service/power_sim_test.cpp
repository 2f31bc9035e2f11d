// vantrel-sim as a user runs it: the power service's start-up lines on the log port, with and without a
// battery behind the charger.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/applications/services/power/power_service/power_board.h"

namespace power_test {
namespace {

struct SimRun {
    std::string log; // standard output: the device log
    std::string remarks;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

SimRun run_sim(const std::string& arguments) {
    // One pair of files per test and process: the cases run in parallel, other checkouts on the machine too.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name() + std::string("_") +
                       std::to_string(::getpid());
    std::filesystem::path out = std::filesystem::path(testing::TempDir()) / (name + ".out");
    std::filesystem::path err = std::filesystem::path(testing::TempDir()) / (name + ".err");
    std::string command = std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim " + arguments + " >" +
                          out.string() + " 2>" + err.string() + " </dev/null";
    EXPECT_NE(std::system(command.c_str()), -1);
    SimRun run{read_file(out), read_file(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

std::string info(const std::string& message) {
    return "\x1b[0;32m[I][Power] \x1b[0m" + message + "\r\n";
}

TEST(PowerSimTest, WithABatteryTheChargerIsReadyAndTheBatteryPresent) {
    SimRun sim = run_sim("--until 10");
    EXPECT_EQ(
        missing_in_order(sim.log, {info("Configuring interrupt source"), info("Initializing charger"),
                                   "[I][bq25798] \x1b[0mret: 1 pn: 3 rev: 1\r\n", info("Charger is ready"),
                                   info("Battery is present"), info("Running event loop")}),
        "")
        << sim.log << sim.remarks;
    EXPECT_EQ(sim.log.find("Battery is not present"), std::string::npos);
    EXPECT_EQ(sim.log.find("Charger is absent"), std::string::npos);
    EXPECT_EQ(sim.log.find("[CRASH]"), std::string::npos) << sim.log;
}

TEST(PowerSimTest, WithoutABatteryTheBoardRunsOnItsInputAndSaysSo) {
    SimRun sim = run_sim("--until 10 --battery absent --vbus on");
    EXPECT_EQ(missing_in_order(sim.log, {info("Charger is ready"), info("Battery is not present"),
                                         info("Running event loop")}),
              "")
        << sim.log << sim.remarks;
    EXPECT_EQ(sim.log.find("Battery is present"), std::string::npos);
    EXPECT_EQ(sim.log.find("[CRASH]"), std::string::npos) << sim.log;
    // The input keeps the board up.
    EXPECT_EQ(sim.remarks.find("outcome: power off"), std::string::npos) << sim.remarks;
}

} // namespace
} // namespace power_test
