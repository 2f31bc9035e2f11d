// The run options of vantrel-sim (time limit, seed, switches, flash file), --help, and the usage errors every
// option gives: what it needs, and what it was given instead.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/cli/options.h"

namespace {

// The seed is 2^64 - 1, the largest unsigned 64-bit value, so parsing through a signed 64-bit
// integer or a double would not bring it back intact. The four switches stand next to each other,
// which shows that none of them takes the following word as its value.
TEST(SimRunOptions, ValuesAndSwitchesAreParsed) {
    auto parsed = vsim::parse_sim_options({"--until", "2.5", "--seed", "18446744073709551615", "--flash",
                                           "f.bin", "--realtime", "--debugger", "--nvm-debug", "--strict"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->until_seconds, 2.5);
    EXPECT_EQ(parsed.options->seed, 18446744073709551615u);
    EXPECT_EQ(parsed.options->flash_file, "f.bin");
    EXPECT_TRUE(parsed.options->realtime);
    EXPECT_TRUE(parsed.options->debugger);
    EXPECT_TRUE(parsed.options->nvm_debug);
    EXPECT_TRUE(parsed.options->strict);

    // --frames is given along with --scale because --scale alone is a usage error.
    auto frames = vsim::parse_sim_options({"--frames", "pictures", "--scale", "4"});
    ASSERT_TRUE(frames.options) << frames.message;
    EXPECT_EQ(frames.options->frames_dir, "pictures");
    EXPECT_EQ(frames.options->frames_scale, 4u);

    // A limit of 0 can stand for "none given" because --until 0 is itself refused. The seed is a
    // fixed 1, so runs without --seed share the same one.
    auto defaults = vsim::parse_sim_options({});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->until_seconds, 0);
    EXPECT_EQ(defaults.options->seed, 1u);
    EXPECT_FALSE(defaults.options->realtime || defaults.options->debugger || defaults.options->strict);
    EXPECT_TRUE(defaults.options->frames_dir.empty());
    EXPECT_EQ(defaults.options->frames_scale, 1u);
}

// Unlike --card-power-cut-after, which is refused without --card, these two cuts stand alone. Zero
// flash operations is a valid count.
TEST(SimRunOptions, PowerCutsNeedNoCard) {
    auto parsed = vsim::parse_sim_options({"--power-cut-at", "0.25", "--power-cut-after-flash-ops", "0"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->power_cut_at_seconds, 0.25);
    EXPECT_EQ(parsed.options->power_cut_after_flash_ops, 0u);
    // The same variable now holds the result of an empty command line, where both cuts must read
    // as unset.
    parsed = vsim::parse_sim_options({});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_FALSE(parsed.options->power_cut_at_seconds);
    EXPECT_FALSE(parsed.options->power_cut_after_flash_ops);
}

// The port is matched whatever its case and reported in capitals: usart2 gives port_name USART2.
// One capture uses a separate word and the other an equals sign, and both land in the same list in
// the order given.
TEST(SimRunOptions, CapturesAreOnePerPort) {
    auto parsed =
        vsim::parse_sim_options({"--capture-uart", "usart2:dir/co:1.txt", "--capture-uart=USART6:log.txt"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    // The size is asserted first because the lines below index elements 0 and 1.
    ASSERT_EQ(parsed.options->uart_captures.size(), 2u);
    const vsim::UartCapture& coprocessor = parsed.options->uart_captures[0];
    EXPECT_EQ(coprocessor.port, vstm32::UsartId::Usart2);
    EXPECT_EQ(coprocessor.port_name, "USART2");
    EXPECT_EQ(coprocessor.file, "dir/co:1.txt"); // the first colon ends the port
    EXPECT_EQ(parsed.options->uart_captures[1].port, vstm32::UsartId::Usart6);
}

// Only the first equals sign separates option from value, so --flash=a=b.bin yields the file
// a=b.bin. Both forms can be mixed on one line, as --log shows with its value in the next word.
TEST(SimRunOptions, ValuesMayFollowAnEqualsSign) {
    auto parsed =
        vsim::parse_sim_options({"--until=2.5", "--flash=a=b.bin", "--log", "x.log", "--progress=all"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->until_seconds, 2.5);
    EXPECT_EQ(parsed.options->flash_file, "a=b.bin");
    EXPECT_EQ(parsed.options->log_file, "x.log");
    EXPECT_TRUE(parsed.options->progress_all);
}

// Empty options do not by themselves mean an error. Here exit_code is 0 and message carries the
// text asked for, while a usage error has 64 and its explanation in the same field.
TEST(SimRunOptions, VersionNamesTheToolAndItsCommit) {
    auto parsed = vsim::parse_sim_options({"--version"});
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_TRUE(parsed.message.starts_with("vantrel-sim ")) << parsed.message;
    EXPECT_NE(parsed.message.find(" (git "), std::string::npos) << parsed.message;
}

// Help wins over a mistake that follows it: --no-such-option would be a usage error, yet the
// status stays 0 and the message is exactly sim_help().
TEST(SimRunOptions, HelpIsTheWholeOptionListOnStatusZero) {
    for (const char* word : {"--help", "-h"}) {
        auto parsed = vsim::parse_sim_options({"--seed", "3", word, "--no-such-option"});
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exit_code, 0);
        EXPECT_EQ(parsed.message, vsim::sim_help());
    }
    const std::string& help = vsim::sim_help();
    // The leading newline and the spaces are part of the check. An entry starts on its own line,
    // indented by two, and its description begins after 20 characters: 2 + 15 + 3 for --until
    // SECONDS, 2 + 10 + 8 for --realtime.
    for (const char* entry : {"\n  --until SECONDS   stop when", "\n  --realtime        pace", "\n  --help "})
        EXPECT_NE(help.find(entry), std::string::npos) << entry;
    // The help also documents the exit status that the usage error tests expect.
    EXPECT_NE(help.find("64 usage error"), std::string::npos);
}

// The problem text ends in "not '...'" when a value was given and stops before it when the value
// is missing. A switch followed by a word makes that word an unknown option, as with --realtime
// yes, whereas --strict=yes says the switch takes no value. An unknown option is named without its
// value, so --frobnicate=1 reports '--frobnicate'. Scale is tried at 0 and 17, just outside its
// range of 1 to 16. The two captures differ in case but name the same port, so they count as a
// duplicate.
TEST(SimRunOptions, UsageErrorsSayWhatTheOptionNeedsAndWhatItGot) {
    struct Case {
        std::vector<std::string> arguments;
        const char* problem;
    } cases[] = {
        {{"--until"}, "--until needs a positive number of seconds"},
        {{"--until", "0"}, "--until needs a positive number of seconds, not '0'"},
        {{"--until", "-1"}, "--until needs a positive number of seconds, not '-1'"},
        {{"--seed", "x1"}, "--seed needs a number, not 'x1'"},
        {{"--seed", "1", "--seed"}, "--seed needs a number"},
        {{"--card", "c.img", "--card-kind", "sdxc"},
         "--card-kind needs one of sdhc, sdsc, sdv1, mmc, mmc-hc, not 'sdxc'"},
        {{"--coproc-fastest-rate", "0"}, "--coproc-fastest-rate needs a rate in baud, not '0'"},
        {{"--realtime", "yes"}, "unknown option 'yes'"},
        {{"--frames", "f", "--scale", "0"}, "--scale needs a whole number from 1 to 16, not '0'"},
        {{"--frames", "f", "--scale", "17"}, "--scale needs a whole number from 1 to 16, not '17'"},
        {{"--scale", "4"}, "--scale needs --frames"},
        {{"--host-delay", "20"}, "--host-delay needs --realtime"},
        {{"--realtime", "--host-delay", "-1"}, "--host-delay needs a number of milliseconds, not '-1'"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--frobnicate=1"}, "unknown option '--frobnicate'"},
        {{"--strict=yes"}, "--strict takes no value"},
        {{"--until=0"}, "--until needs a positive number of seconds, not '0'"},
        {{"--progress", "some"}, "--progress needs tens or all, not 'some'"},
        {{"--capture-uart", "USART1:x"},
         "--capture-uart needs PORT:FILE with PORT USART2 or USART6, not 'USART1:x'"},
        {{"--capture-uart", "USART2"},
         "--capture-uart needs PORT:FILE with PORT USART2 or USART6, not 'USART2'"},
        {{"--capture-uart", "USART2:"},
         "--capture-uart needs PORT:FILE with PORT USART2 or USART6, not 'USART2:'"},
        {{"--capture-uart", "usart6:a", "--capture-uart", "USART6:b"}, "--capture-uart names USART6 twice"},
        {{"--power-cut-at", "-2"}, "--power-cut-at needs a number of seconds, not '-2'"},
        {{"--power-cut-after-flash-ops", "1e3"},
         "--power-cut-after-flash-ops needs a number of flash operations, not '1e3'"},
    };
    for (const Case& c : cases) {
        // Names the row in any failure below by its expected problem.
        SCOPED_TRACE(c.problem);
        auto parsed = vsim::parse_sim_options(c.arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exit_code, 64);
        // The whole message is compared, so the program's name, the closing hint and both newlines
        // are fixed too. For --scale 4 it is "vantrel-sim: --scale needs --frames", then the hint
        // on a line of its own. The std::string is needed because two character pointers cannot be
        // added.
        EXPECT_EQ(parsed.message, "vantrel-sim: " + std::string(c.problem) + "\nTry 'vantrel-sim --help'.\n");
    }
}

} // namespace
