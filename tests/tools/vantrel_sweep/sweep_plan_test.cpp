// Which cuts a sweep makes: every point of each kind, a stride from the first, and shards that together make
// the whole sweep with no cut twice.
#include <gtest/gtest.h>

#include <set>

#include "tools/vantrel_sweep/sweep_plan.h"

namespace {

using namespace vsweep;

// Checks plan_cuts, which turns the counts of a run and the plan options into a list of cuts, and
// cut_option, which names the option for each kind. This helper flattens cuts to strings such as
// "writes 0" or "time 0.400", so that order and content are compared in one step. The shard test
// joins the lists of all shards and compares them with the unsharded plan.
std::vector<std::string> names(const std::vector<Cut>& cuts) {
    std::vector<std::string> out;
    for (const Cut& cut : cuts)
        out.push_back(std::string(cut_name(cut.kind)) + " " + cut.value);
    return out;
}

TEST(SweepPlan, PointsOfEachKindInOrder) {
    struct Case {
        const char* name;
        // Filled by position: kinds, stride, time step in milliseconds, the two shard numbers,
        // then strides by kind. A new field in the middle would shift the values after it.
        PlanOptions options;
        std::vector<std::string> cuts;
    } cases[] = {
        {"every_point",
         {{CutKind::CardWrites, CutKind::FlashOperations}},
         {"writes 0", "writes 1", "writes 2", "flash 0", "flash 1"}},
        {"stride_from_the_first", {{CutKind::CardWrites}, 2}, {"writes 0", "writes 2"}},
        {"time_steps_before_the_end", {{CutKind::Time}, 1, 400}, {"time 0.400", "time 0.800", "time 1.200"}},
        {"time_with_a_stride", {{CutKind::Time}, 2, 400}, {"time 0.400", "time 1.200"}},
        {"crc_errors_on_every_block_transfer",
         {{CutKind::CardCrcError, CutKind::CardWrites}, 3},
         {"crc 0", "crc 3", "writes 0"}},
        {"a_kinds_own_stride",
         {{CutKind::CardCrcError, CutKind::CardWrites}, 1, 500, 1, 1, {{CutKind::CardCrcError, 4}}},
         {"crc 0", "crc 4", "writes 0", "writes 1", "writes 2"}},
    };
    // 3 card writes, 2 flash operations, 1.25 seconds and 5 block transfers. Counted kinds start
    // at 0 and stay below their count; times start one step in, so 400 ms gives 0.400, 0.800 and
    // 1.200, and a stride of 2 skips the middle one.
    RunCounts counts{3, 2, 1.25, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(plan_cuts(counts, c.options)), c.cuts);
    }
}

TEST(SweepPlan, ShardsSplitTheSweepWithoutOverlap) {
    RunCounts counts{7, 5, 2.0, 11};
    PlanOptions options{
        {CutKind::CardWrites, CutKind::FlashOperations, CutKind::Time, CutKind::CardCrcError}, 1, 500};
    std::vector<std::string> whole = names(plan_cuts(counts, options));
    // A 500 ms step in 2.0 seconds gives 0.5, 1.0 and 1.5 but not the end itself, so there are 26
    // cuts.
    ASSERT_EQ(whole.size(), 7u + 5u + 3u + 11u);
    // A multiset keeps duplicates, so a cut made by two shards shows up as a difference.
    std::multiset<std::string> joined;
    for (unsigned shard = 1; shard <= 4; ++shard) {
        options.shard = shard;
        options.shards = 4;
        std::vector<std::string> part = names(plan_cuts(counts, options));
        // 26 / 4 is 6 in whole numbers, so each shard must hold 6 or 7 cuts.
        EXPECT_GE(part.size(), whole.size() / 4) << shard;
        EXPECT_LE(part.size(), whole.size() / 4 + 1) << shard;
        joined.insert(part.begin(), part.end());
    }
    EXPECT_EQ(joined, std::multiset<std::string>(whole.begin(), whole.end()));
}

TEST(SweepPlan, EachKindMakesItsCutWithItsOwnOption) {
    EXPECT_STREQ(cut_option(CutKind::CardWrites), "--card-power-cut-after");
    EXPECT_STREQ(cut_option(CutKind::FlashOperations), "--power-cut-after-flash-ops");
    EXPECT_STREQ(cut_option(CutKind::Time), "--power-cut-at");
    EXPECT_STREQ(cut_option(CutKind::CardCrcError), "--card-crc-error-at");
}

} // namespace
