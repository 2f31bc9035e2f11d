// The card options of vantrel-sim: the image, its kind and the fault knobs, and their usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/options.h"

namespace {

using vdev::CardKind;

// Each row is a complete command line parsed on its own. The first row leaves out --card-kind, so
// it fixes the default as SdHighCapacity. The last row gives the kind before the card, so the
// order of the two options must not matter.
TEST(SimCardOptions, KindsAndFaultsAreParsed) {
    struct Case {
        std::vector<std::string> arguments;
        CardKind kind;
    } cases[] = {
        {{"--card", "c.img"}, CardKind::SdHighCapacity},
        {{"--card", "c.img", "--card-kind", "sdsc"}, CardKind::SdV2Standard},
        {{"--card", "c.img", "--card-kind", "sdv1"}, CardKind::SdV1},
        {{"--card", "c.img", "--card-kind", "mmc"}, CardKind::MmcLowCapacity},
        {{"--card-kind", "mmc-hc", "--card", "c.img"}, CardKind::MmcHighCapacity},
    };
    for (const Case& c : cases) {
        auto parsed = vsim::parse_sim_options(c.arguments);
        // Has to be an ASSERT: the lines below dereference options, which is empty when the parser
        // refuses the line, and message then tells why.
        ASSERT_TRUE(parsed.options) << parsed.message;
        EXPECT_EQ(parsed.options->card_file, "c.img");
        EXPECT_EQ(parsed.options->card_kind, c.kind);
        EXPECT_FALSE(parsed.options->card_read_error_block);
        EXPECT_FALSE(parsed.options->card_power_cut_after_writes);
    }
    // All five faults together, each with a different value, so a number stored in the wrong field
    // fails a check. The CRC fault takes 0, so zero counts as a transfer number and not as a bad
    // value.
    auto parsed = vsim::parse_sim_options({"--card", "c.img", "--card-read-error", "2048",
                                           "--card-write-error", "7", "--card-remove-at", "12.5",
                                           "--card-power-cut-after", "300", "--card-crc-error-at", "0"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->card_read_error_block, 2048u);
    EXPECT_EQ(parsed.options->card_write_error_block, 7u);
    EXPECT_EQ(parsed.options->card_remove_at_seconds, 12.5);
    EXPECT_EQ(parsed.options->card_power_cut_after_writes, 300u);
    EXPECT_EQ(parsed.options->card_crc_error_at_transfer, 0u);
}

TEST(SimCardOptions, BadValuesAndFaultsWithoutACardAreUsageErrors) {
    // The rows with no --card carry well-formed numbers, so the absent card is what makes them
    // errors. 99999999999 consists of digits only but is above 4294967295, the most 32 bits can
    // hold.
    const std::vector<std::string> cases[] = {
        {"--card"},
        {"--card", "c.img", "--card-kind", "sdxc"},
        {"--card", "c.img", "--card-read-error", "-1"},
        {"--card", "c.img", "--card-write-error", "12x"},
        {"--card", "c.img", "--card-remove-at", "soon"},
        {"--card", "c.img", "--card-power-cut-after", "99999999999"},
        {"--card-read-error", "5"},
        {"--card-power-cut-after", "1"},
        {"--card", "c.img", "--card-crc-error-at", "-3"},
        {"--card-crc-error-at", "4"},
    };
    for (const auto& arguments : cases) {
        // The last word is the bad value, or the option itself where its value is missing. back()
        // needs a row with at least one word.
        SCOPED_TRACE(arguments.back());
        auto parsed = vsim::parse_sim_options(arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exit_code, 64);
    }
}

TEST(SimCardOptions, HelpNamesEveryCardOption) {
    // "--card IMG" includes its operand because a bare "--card" would also be found inside
    // "--card-kind".
    for (const char* option : {"--card IMG", "--card-kind", "--card-read-error", "--card-write-error",
                               "--card-remove-at", "--card-power-cut-after", "--card-crc-error-at TRANSFER"})
        EXPECT_NE(vsim::sim_help().find(option), std::string::npos) << option;
}

} // namespace
