// The co-processor options of vantrel-sim and their usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/options.h"

namespace {

// Checks the defaults first, then one command line setting every option to something else, so a
// value that is parsed but not stored shows up.
TEST(SimCoprocessorOptions, ValuesReachTheModelOptions) {
    auto defaults = vsim::parse_sim_options({});
    ASSERT_TRUE(defaults.options);
    EXPECT_TRUE(defaults.options->coprocessor.install_succeeds);
    // Tests whether a step is set at all, not which one: by default the co-processor falls silent
    // nowhere.
    EXPECT_FALSE(defaults.options->coprocessor.silent_at);
    EXPECT_TRUE(defaults.options->coproc_out_dir.empty());

    auto parsed = vsim::parse_sim_options(
        {"--coproc-out", "out", "--coproc-verdict", "fail", "--coproc-install-time", "2.5",
         "--coproc-silent-at", "baud-switch", "--coproc-fastest-rate", "230400", "--coproc-nak-packet", "3"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    const vdev::CoprocessorOptions& c = parsed.options->coprocessor;
    EXPECT_EQ(parsed.options->coproc_out_dir, "out");
    EXPECT_FALSE(c.install_succeeds);
    // The option is in seconds and takes fractions: 2.5 becomes 2500 ms, held in picoseconds.
    EXPECT_EQ(c.install_time, 2500 * vstm32::kPicosPerMilli);
    EXPECT_EQ(c.silent_at, vdev::BootloaderStep::BaudSwitch);
    EXPECT_EQ(c.fastest_rate, 230400u);
    EXPECT_EQ(c.kermit_faults.nak_packet, 3u);

    // The seven step names besides baud-switch, which the command line above covers. A new step
    // needs a row here to be tested.
    const std::pair<const char*, vdev::BootloaderStep> steps[] = {
        {"greeting", vdev::BootloaderStep::Greeting},
        {"menu", vdev::BootloaderStep::Menu},
        {"speed-menu", vdev::BootloaderStep::SpeedMenu},
        {"slot-prompt", vdev::BootloaderStep::SlotPrompt},
        {"kermit-prompt", vdev::BootloaderStep::KermitPrompt},
        {"transfer", vdev::BootloaderStep::Transfer},
        {"verdict", vdev::BootloaderStep::Verdict}};
    for (const auto& [name, step] : steps) {
        // Parsed afresh for each name, so a step left from the previous round can't make this one
        // pass.
        auto one = vsim::parse_sim_options({"--coproc-silent-at", name});
        // Stops the test here, since the next line reads through options, which is empty after a
        // usage error.
        ASSERT_TRUE(one.options) << name;
        EXPECT_EQ(one.options->coprocessor.silent_at, step) << name;
    }
}

TEST(SimCoprocessorOptions, BadValuesAreUsageErrors) {
    // Covers a missing value, unknown words, negative numbers, a zero rate and a rate that isn't a
    // number.
    const std::vector<std::vector<std::string>> cases = {
        {"--coproc-out"},
        {"--coproc-verdict", "maybe"},
        {"--coproc-install-time", "-1"},
        {"--coproc-silent-at", "never"},
        {"--coproc-fastest-rate", "0"},
        {"--coproc-fastest-rate", "fast"},
        {"--coproc-nak-packet", "-2"},
    };
    for (const auto& arguments : cases) {
        auto parsed = vsim::parse_sim_options(arguments);
        EXPECT_FALSE(parsed.options) << arguments[0];
        // 64 is the conventional EX_USAGE exit code of sysexits.h, so scripts can tell a bad
        // command line from a failed run.
        EXPECT_EQ(parsed.exit_code, 64) << arguments[0];
    }
    EXPECT_NE(vsim::sim_help().find("--coproc-out DIR"), std::string::npos);
}

} // namespace
