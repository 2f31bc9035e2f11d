// Software timers on the timer task: one-shot, auto-reload, restart, period change, stop.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Timer = KernelTest;

// Records the tick of every expiry, relative to the tick the test noted as its start.
struct Expiries {
    std::vector<uint32_t> at;
    uint32_t start = 0;
};

// Timer callback shared by the tests: it finds its Expiries through the timer's id, so no global
// is needed. start must be set before the first expiry, or the recorded ticks are not relative to
// the test's start.
void record(KernelTimerHandle timer) {
    auto* expiries = static_cast<Expiries*>(kernel_timer_get_id(timer));
    expiries->at.push_back(kernel_get_tick_count() - expiries->start);
}

using Ticks = std::vector<uint32_t>;

// What the test task does to one timer, in order, and the expiries that must follow.
enum class Op { Start, Stop, ChangePeriod, Delete, Delay, ExpectActive, ExpectDormant };

struct Step {
    Op op;
    uint32_t value = 0; // ticks for Delay and ChangePeriod
};

// One parameter of TimerScript. name serves both as the timer's name and as the test's suffix, so
// it has to be unique and made of letters, digits and underscores.
struct ScriptCase {
    const char* name;
    uint32_t period;
    bool auto_reload;
    std::vector<Step> script;
    Ticks expiries;
};

// KernelTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TimerScript : public KernelTest, public ::testing::WithParamInterface<ScriptCase> {};

// Plays the script step by step on the test task while the timer records its expiries, then
// compares the whole list, so an extra expiry fails as surely as a missing one.
TEST_P(TimerScript, FiresAtTheExpectedTicks) {
    const ScriptCase& c = GetParam();
    run([&] {
        // The timer keeps using expiries and storage, which are locals of this body. A script must
        // therefore leave its timer expired, stopped or deleted by its last step, as the ones
        // below do.
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer =
            kernel_timer_create_static(c.name, c.period, c.auto_reload, &expiries, record, &storage);
        // Taken before the first step, so a Start as step one falls on tick 0 and a period of 20
        // is recorded as 20.
        expiries.start = kernel_get_tick_count();
        for (const Step& step : c.script) {
            switch (step.op) {
            case Op::Start:
                EXPECT_TRUE(kernel_timer_start(timer, 0));
                break;
            case Op::Stop:
                EXPECT_TRUE(kernel_timer_stop(timer, 0));
                break;
            case Op::ChangePeriod:
                EXPECT_TRUE(kernel_timer_change_period(timer, step.value, 0));
                break;
            case Op::Delete:
                EXPECT_TRUE(kernel_timer_delete(timer, 0));
                break;
            case Op::Delay:
                kernel_task_delay(step.value);
                break;
            case Op::ExpectActive:
                EXPECT_TRUE(kernel_timer_is_active(timer))
                    << "at tick " << kernel_get_tick_count() - expiries.start;
                break;
            case Op::ExpectDormant:
                EXPECT_FALSE(kernel_timer_is_active(timer))
                    << "at tick " << kernel_get_tick_count() - expiries.start;
                break;
            }
        }
        EXPECT_EQ(expiries.at, c.expiries);
    });
}

// Each script delays past the point where a wrong extra expiry would show. The auto-reload timer
// is stopped at tick 45 and watched until 95, so a 50 would be caught; the restarted one fires at
// 15 + 20 = 35, not at 20; the changed one fires at 7, 14 and 21, is deleted at 22 and would
// otherwise fire at 28.
INSTANTIATE_TEST_SUITE_P(
    Scripts, TimerScript,
    ::testing::Values(
        ScriptCase{"one_shot_fires_once_after_its_period",
                   20,
                   false,
                   {{Op::Start}, {Op::Delay, 1}, {Op::ExpectActive}, {Op::Delay, 100}, {Op::ExpectDormant}},
                   {20}},
        ScriptCase{"auto_reload_keeps_its_phase_until_stopped",
                   10,
                   true,
                   {{Op::Start}, {Op::Delay, 45}, {Op::Stop}, {Op::Delay, 50}, {Op::ExpectDormant}},
                   {10, 20, 30, 40}},
        // The second start counts from tick 15 again.
        ScriptCase{"start_on_a_running_timer_restarts_it",
                   20,
                   false,
                   {{Op::Start}, {Op::Delay, 15}, {Op::Start}, {Op::Delay, 100}},
                   {35}},
        // Not running before the change: now it is, with the new period.
        ScriptCase{"change_period_starts_with_the_new_period",
                   50,
                   true,
                   {{Op::ChangePeriod, 7}, {Op::Delay, 22}, {Op::Delete}, {Op::Delay, 30}},
                   {7, 14, 21}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Timer, TimersWithTheSameExpiryFireInStartOrder) {
    run([&] {
        std::vector<std::string> order;
        // Captures nothing, so it converts to a plain callback pointer; the shared list comes in
        // through each timer's id.
        auto note_name = [](KernelTimerHandle t) {
            static_cast<std::vector<std::string>*>(kernel_timer_get_id(t))->push_back(t->name);
        };
        KernelTimerStatic a, b, c;
        // Started as b, a, c so that start order differs from the order of names and declarations.
        // c expires first at tick 3; b and a tie at tick 5, where only the start order can put b
        // ahead.
        kernel_timer_start(kernel_timer_create_static("b", 5, false, &order, note_name, &b), 0);
        kernel_timer_start(kernel_timer_create_static("a", 5, false, &order, note_name, &a), 0);
        kernel_timer_start(kernel_timer_create_static("c", 3, false, &order, note_name, &c), 0);
        kernel_task_delay(10);
        EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
    });
}

TEST_F(Timer, CallbackMayRestartItsOwnTimer) {
    run([&] {
        Expiries expiries;
        KernelTimerStatic storage;
        KernelTimerHandle timer = kernel_timer_create_static(
            "again", 4, false, &expiries,
            [](KernelTimerHandle t) {
                // Recorded before the size is tested, so the count includes this expiry: sizes 1
                // and 2 restart the timer and size 3 leaves it dormant.
                record(t);
                if (static_cast<Expiries*>(kernel_timer_get_id(t))->at.size() < 3)
                    kernel_timer_start(t, 0);
            },
            &storage);
        expiries.start = kernel_get_tick_count();
        kernel_timer_start(timer, 0);
        // Each restart counts 4 ticks from the expiry it is made in, giving 4, 8, 12. Thirty ticks
        // leave room for a wrong fourth expiry at 16.
        kernel_task_delay(30);
        EXPECT_EQ(expiries.at, (Ticks{4, 8, 12}));
    });
}

} // namespace
} // namespace ktest
