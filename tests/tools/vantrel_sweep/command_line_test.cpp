// vantrel-sweep's options: their values, their defaults, and the usage errors that name what an option needs.
#include <gtest/gtest.h>

#include <map>

#include "tools/vantrel_sweep/command_line.h"

namespace {

using namespace vsweep;

// Calls parse_sweep_options with argument lists and checks what comes back: filled options on
// success, or no options but a message and an exit code on a usage error. The first test parses a
// bare command and then one with many options; the second runs a table of bad command lines. The
// options are dereferenced right after the success checks, so those checks are fatal.
TEST(SweepCommandLine, ValuesAndDefaults) {
    auto parsed = parse_sweep_options({"pkg", "card.img"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->plan.kinds, (std::vector<CutKind>{CutKind::CardWrites, CutKind::FlashOperations,
                                                                CutKind::Time, CutKind::CardCrcError}));
    EXPECT_EQ(parsed.options->plan.stride, 1u);
    // Zero can only be the default, because --jobs itself takes whole numbers from 1.
    EXPECT_EQ(parsed.options->jobs, 0u);
    EXPECT_EQ(parsed.options->plan.shards, 1u);

    // Options may stand before, between and after the two positional arguments, and a value may
    // follow an equals sign or come as the next argument. The second --stride sets a stride for
    // crc alone and leaves the general 7 in place.
    parsed = parse_sweep_options({"--cuts=flash,crc,writes", "pkg", "--stride", "7", "--stride", "crc=40",
                                  "--time-step", "0.25", "--jobs", "3", "--shard", "2/5", "card.img",
                                  "--json", "s.json", "--seed", "9"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    const SweepOptions& o = *parsed.options;
    EXPECT_EQ(o.package, "pkg");
    EXPECT_EQ(o.card, "card.img");
    // The kinds keep the order given in --cuts rather than the default order.
    EXPECT_EQ(o.plan.kinds,
              (std::vector<CutKind>{CutKind::FlashOperations, CutKind::CardCrcError, CutKind::CardWrites}));
    EXPECT_EQ(o.plan.stride, 7u);
    EXPECT_EQ(o.plan.kind_strides, (std::map<CutKind, uint64_t>{{CutKind::CardCrcError, 40}}));
    // 0.25 seconds is held as 250 milliseconds.
    EXPECT_EQ(o.plan.time_step_ms, 250u);
    EXPECT_EQ(o.jobs, 3u);
    EXPECT_EQ(o.plan.shard, 2u);
    EXPECT_EQ(o.plan.shards, 5u);
    EXPECT_EQ(o.json_file, "s.json");
    EXPECT_EQ(o.seed, 9u);
}

TEST(SweepCommandLine, UsageErrorsSayWhatTheOptionNeeds) {
    struct Case {
        std::vector<std::string> arguments;
        // The middle of the message, without the program name before it and the help hint after
        // it. When the value is missing, as with a bare --jobs, there is no closing part that
        // quotes it.
        const char* problem;
    } cases[] = {
        {{"pkg"}, "needs the package folder and the card image"},
        {{"pkg", "card.img", "extra"}, "needs the package folder and the card image"},
        {{"pkg", "card.img", "--cuts", "writes,blocks"},
         "--cuts needs a list of writes, flash, time, crc, not 'writes,blocks'"},
        {{"pkg", "card.img", "--stride", "0"}, "--stride needs a whole number from 1, or KIND=N, not '0'"},
        {{"pkg", "card.img", "--stride", "crc=0"},
         "--stride needs a whole number from 1, or KIND=N, not 'crc=0'"},
        {{"pkg", "card.img", "--stride", "reads=4"},
         "--stride needs a whole number from 1, or KIND=N, not 'reads=4'"},
        {{"pkg", "card.img", "--shard", "0/3"}, "--shard needs I/N with 1 <= I <= N, not '0/3'"},
        {{"pkg", "card.img", "--shard", "4/3"}, "--shard needs I/N with 1 <= I <= N, not '4/3'"},
        {{"pkg", "card.img", "--shard", "2"}, "--shard needs I/N with 1 <= I <= N, not '2'"},
        {{"pkg", "card.img", "--jobs"}, "--jobs needs a whole number from 1"},
        {{"pkg", "card.img", "--time-step", "0"},
         "--time-step needs a number of seconds from 0.001, not '0'"},
        {{"pkg", "card.img", "--fast"}, "unknown option '--fast'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        auto parsed = parse_sweep_options(c.arguments);
        EXPECT_FALSE(parsed.options);
        EXPECT_EQ(parsed.exit_code, 64);
        // The whole text is compared, so a change to the prefix or the help hint fails every case.
        EXPECT_EQ(parsed.message,
                  "vantrel-sweep: " + std::string(c.problem) + "\nTry 'vantrel-sweep --help'.\n");
    }
}

} // namespace
