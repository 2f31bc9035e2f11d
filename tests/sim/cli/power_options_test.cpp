// The power options of vantrel-sim: battery, plain input supply and the PD source profile, and their usage
// errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/options.h"

namespace {

// An empty command line must parse: the battery is present by default, which gives the board a
// supply while VBUS is off and there is no PD source.
TEST(SimPowerOptions, DefaultsAndValuesAreParsed) {
    auto defaults = vsim::parse_sim_options({});
    ASSERT_TRUE(defaults.options);
    EXPECT_TRUE(defaults.options->battery_present);
    EXPECT_FALSE(defaults.options->vbus_on);
    EXPECT_EQ(defaults.options->pd_source, "none");

    // profile is what the parser stores, which can differ from the word typed: fixed-5-9-15
    // becomes 5-9-15v, while 5v, pps and silent stay as they are. A PD source leaves vbus_on
    // false, and it is enough of a supply for a board without a battery. An explicit --vbus off
    // may stand beside a source.
    struct Case {
        std::vector<std::string> arguments;
        bool battery, vbus;
        const char* profile; // the source model's name
    } cases[] = {
        {{"--vbus", "on"}, true, true, "none"},
        {{"--battery", "absent", "--vbus", "on"}, false, true, "none"},
        {{"--pd-source", "5v"}, true, false, "5v"},
        {{"--pd-source", "fixed-5-9-15"}, true, false, "5-9-15v"},
        {{"--battery", "absent", "--pd-source", "pps"}, false, false, "pps"},
        {{"--pd-source", "silent", "--vbus", "off"}, true, false, "silent"},
    };
    for (const Case& c : cases) {
        auto parsed = vsim::parse_sim_options(c.arguments);
        ASSERT_TRUE(parsed.options) << parsed.message;
        EXPECT_EQ(parsed.options->battery_present, c.battery);
        EXPECT_EQ(parsed.options->vbus_on, c.vbus);
        EXPECT_EQ(parsed.options->pd_source, c.profile);
    }
}

TEST(SimPowerOptions, BadValuesAndUnpoweredBoardsAreUsageErrors) {
    // In the last two rows every word is valid alone and the combination is refused. --vbus on
    // conflicts with --pd-source 5v, and --battery absent leaves nothing to power the board.
    const std::vector<std::vector<std::string>> cases = {
        {"--battery"},
        {"--battery", "maybe"},
        {"--vbus", "5000"},
        {"--pd-source", "20v"},
        {"--vbus", "on", "--pd-source", "5v"}, // two supplies
        {"--battery", "absent"},               // no supply at all
    };
    for (const auto& arguments : cases) {
        auto parsed = vsim::parse_sim_options(arguments);
        // Indexing the first word relies on no row being empty.
        EXPECT_FALSE(parsed.options) << arguments[0];
        EXPECT_EQ(parsed.exit_code, 64);
    }
}

TEST(SimPowerOptions, HelpNamesThem) {
    std::string help = vsim::sim_help();
    // The help has to show the word a user types, fixed-5-9-15, and not the stored profile name.
    for (const char* option : {"--battery", "--vbus", "--pd-source", "fixed-5-9-15", "silent"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

} // namespace
