// Timers: the row timer's period, compare interrupt and PWM latch output; a one-pulse slave with a repetition
// counter giving one pulse train per trigger; the preloads that hold a new period or prescaler back until
// the next update event; a one-pulse run whose end nothing watches, settled lazily, against one whose end
// takes its event.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/regs/tim.h"
#include "platform/stm32u5/tim/timer.h"

namespace {

using namespace vstm32;
namespace tim = regs::tim;

constexpr Picoseconds kCoreCycle = Machine::kPicosPerCycle;
constexpr unsigned kTim8FromTim5 = tim::kTsItr4; // TS[4:3] in bits 20..21 as well

class TimerTest : public ::testing::Test {
  protected:
    void set(Timer& timer, uint32_t offset, uint32_t value) { timer.write(offset, value, 4); }
    uint32_t get(Timer& timer, uint32_t offset) { return timer.read(offset, 4); }
    void run_for(Picoseconds t) { machine.clock().advance_to(machine.clock().now() + t); }
    Picoseconds now() { return machine.clock().now(); }

    // TIM5 as the row scan sets it up: 180 counts of 16 core cycles, channel 1 toggling at 170 with its
    // interrupt, channel 2 in PWM mode 1 at 176, inverted, on its pin.
    void set_up_row_timer() {
        set(tim5, tim::kPsc, 15);
        set(tim5, tim::kArr, 179);
        set(tim5, tim::kCr1, tim::kCr1Arpe);
        set(tim5, tim::kCr2, tim::kCr2MmsUpdate);
        set(tim5, tim::kCcmr1,
            tim::ccmr_oc(1, tim::kOcModeToggle, false) | tim::ccmr_oc(2, tim::kOcModePwm1, true));
        set(tim5, tim::ccr(1), 170);
        set(tim5, tim::ccr(2), 176);
        set(tim5, tim::kCcer, tim::ccer_e(1) | tim::ccer_p(1) | tim::ccer_e(2) | tim::ccer_p(2));
        set(tim5, tim::kEgr, tim::kEgrUg);
        set(tim5, tim::kSr, 0);
    }
    // TIM8 as the grey clock: bursts of 138 pulses of 2 counts of 10 core cycles, started by TIM5.
    void set_up_grey_clock() { set_up_grey_clock(tim8); }
    void set_up_grey_clock(Timer& timer) {
        set(timer, tim::kPsc, 9);
        set(timer, tim::kArr, 1);
        set(timer, tim::kRcr, 137);
        set(timer, tim::kCcmr2, tim::ccmr_oc(4, tim::kOcModePwm1, true));
        set(timer, tim::ccr(4), 1);
        set(timer, tim::kCcer, tim::ccer_ne(4) | tim::ccer_np(4));
        set(timer, tim::kBdtr, tim::kBdtrMoe);
        set(timer, tim::kSmcr, tim::kSmcrSmsTrigger | tim::smcr_ts(kTim8FromTim5));
        set(timer, tim::kEgr, tim::kEgrUg);
        set(timer, tim::kCr1, tim::kCr1Opm);
    }

    Machine machine;
    Timer tim5{machine, kTim5};
    Timer tim8{machine, kTim8};
};

TEST_F(TimerTest, RowTimerStepsEvery180CountsAndLatchesAtCount176) {
    set_up_row_timer();
    std::vector<std::pair<Picoseconds, bool>> latch;
    tim5.wire_output(2);
    tim5.on_output = [&](unsigned channel, bool complementary, bool level) {
        if (channel == 2 && !complementary && (latch.empty() || latch.back().second != level))
            latch.emplace_back(now(), level);
    };
    std::vector<Picoseconds> triggers;
    tim5.on_trigger_output.push_back([&] { triggers.push_back(now()); });
    Picoseconds start = now(), count = 16 * kCoreCycle, step = 180 * count;
    set(tim5, tim::kCr1, tim::kCr1Arpe | tim::kCr1Cen);
    run_for(3 * step);

    EXPECT_EQ(triggers, (std::vector<Picoseconds>{start + step, start + 2 * step, start + 3 * step}));
    ASSERT_GE(latch.size(), 4u);
    // Low from the update, high from count 176 to the end of the step.
    EXPECT_EQ(latch[0], std::make_pair(start, false));
    EXPECT_EQ(latch[1], std::make_pair(start + 176 * count, true));
    EXPECT_EQ(latch[2], std::make_pair(start + step, false));
    EXPECT_EQ(latch[3], std::make_pair(start + step + 176 * count, true));
}

TEST_F(TimerTest, CompareInterruptComesAtCount170OnlyWhenEnabledAndStaysUntilCleared) {
    set_up_row_timer();
    Picoseconds count = 16 * kCoreCycle;
    set(tim5, tim::kCr1, tim::kCr1Arpe | tim::kCr1Cen);
    run_for(171 * count);
    EXPECT_TRUE(get(tim5, tim::kSr) & tim::sr_ccif(1));
    EXPECT_FALSE(machine.nvic().line(kTim5.update_irq)) << "flag without its interrupt enabled";

    set(tim5, tim::kSr, 0);
    set(tim5, tim::kDier, tim::dier_ccie(1));
    run_for(168 * count); // count 159 of the next step
    EXPECT_FALSE(machine.nvic().line(kTim5.update_irq));
    run_for(12 * count);
    EXPECT_TRUE(machine.nvic().line(kTim5.update_irq));
    EXPECT_EQ(get(tim5, tim::kCnt), 171u);
    set(tim5, tim::kSr, ~tim::sr_ccif(1));
    EXPECT_FALSE(machine.nvic().line(kTim5.update_irq));

    // Enabled within a period (as a handler does at the end of a scan), it still comes at that period's 170.
    set(tim5, tim::kDier, 0);
    run_for(109 * count); // count 100 of the next step
    set(tim5, tim::kDier, tim::dier_ccie(1));
    run_for(69 * count);
    EXPECT_FALSE(machine.nvic().line(kTim5.update_irq));
    run_for(2 * count);
    EXPECT_TRUE(machine.nvic().line(kTim5.update_irq));
    EXPECT_EQ(get(tim5, tim::kCnt), 171u);
}

TEST_F(TimerTest, OnePulseSlaveGivesOneTrainOfRepetitionsPerTriggerAndStops) {
    set_up_grey_clock();
    std::vector<PulseTrain> trains;
    tim8.on_pulse_train = [&](unsigned channel, bool complementary, const PulseTrain& train) {
        EXPECT_EQ(channel, 4u);
        EXPECT_TRUE(complementary);
        trains.push_back(train);
    };
    tim8.trigger_input(kTim8FromTim5 + 1); // another timer's output starts nothing
    EXPECT_FALSE(tim8.running());

    Picoseconds first = now(), count = 10 * kCoreCycle;
    tim8.trigger_input(kTim8FromTim5);
    EXPECT_TRUE(tim8.running());
    run_for(276 * count - 1); // 138 periods of 2 counts: 2760 core cycles
    EXPECT_TRUE(tim8.running());
    run_for(1);
    EXPECT_FALSE(tim8.running()) << "one-pulse mode ends at the update after 138 periods";
    EXPECT_TRUE(get(tim8, tim::kSr) & tim::kSrUif);

    run_for(120 * count);
    Picoseconds second = now();
    tim8.trigger_input(kTim8FromTim5);
    run_for(276 * count);

    ASSERT_EQ(trains.size(), 2u);
    for (auto [train, start] : {std::pair{trains[0], first}, std::pair{trains[1], second}}) {
        EXPECT_EQ(train.start, start); // the complementary output, inverted, is high while the count is 0
        EXPECT_EQ(train.count, 138u);
        EXPECT_EQ(train.period, 2 * count);
        EXPECT_EQ(train.width, count);
    }
    EXPECT_EQ(tim8.update_events(), 2u);
}

TEST_F(TimerTest, PreloadedPeriodWaitsForTheNextUpdateAndAPlainOneActsAtOnce) {
    struct Case {
        bool preload;
        Picoseconds second_update; // in counts after the first
    };
    for (const Case& c : {Case{true, 100}, Case{false, 50}}) {
        SCOPED_TRACE(c.preload ? "preload" : "no preload");
        Timer timer{machine, kTim5};
        std::vector<Picoseconds> updates;
        timer.on_trigger_output.push_back([&] { updates.push_back(now()); });
        Picoseconds start = now();
        timer.write(tim::kCr2, tim::kCr2MmsUpdate, 4);
        timer.write(tim::kArr, 99, 4);
        timer.write(tim::kCr1, c.preload ? tim::kCr1Arpe : 0, 4);
        timer.write(tim::kEgr, tim::kEgrUg, 4);
        timer.write(tim::kCr1, (c.preload ? tim::kCr1Arpe : 0) | tim::kCr1Cen, 4);
        machine.clock().advance_to(start + 100 * kCoreCycle);
        ASSERT_EQ(updates.size(), 1u);
        timer.write(tim::kArr, 49, 4);
        machine.clock().advance_to(start + 400 * kCoreCycle);
        timer.write(tim::kCr1, 0, 4);
        ASSERT_GE(updates.size(), 2u);
        EXPECT_EQ(updates[1] - updates[0], c.second_update * kCoreCycle);
    }
}

TEST_F(TimerTest, PrescalerTakesEffectAtTheUpdate) {
    std::vector<Picoseconds> updates;
    tim5.on_trigger_output.push_back([&] { updates.push_back(now()); });
    set(tim5, tim::kCr2, tim::kCr2MmsUpdate);
    set(tim5, tim::kArr, 9);
    set(tim5, tim::kCr1, tim::kCr1Cen);
    set(tim5, tim::kPsc, 3); // the running period keeps its prescaler
    run_for(50 * kCoreCycle);
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0], 10 * kCoreCycle);
    EXPECT_EQ(updates[1], 50 * kCoreCycle);
}

// The grey clock's bursts end with nothing watching, so they take no event; a twin whose trigger output is
// taken ends each burst with one. Triggers, reads and an interrupt switched on and off at random times must
// find both in the same state.
TEST_F(TimerTest, UnwatchedOnePulseEndSettledLazilyMatchesTheEventPath) {
    Timer watched{machine, kTim8};
    set_up_grey_clock(tim8);
    set_up_grey_clock(watched);
    set(watched, tim::kCr2, tim::kCr2MmsUpdate);
    std::vector<Picoseconds> watched_ends;
    watched.on_trigger_output.push_back([&] { watched_ends.push_back(now()); });

    std::mt19937 random(12);
    std::uniform_int_distribution<Picoseconds> gap(1, 400 * 10 * kCoreCycle); // up to about one burst
    std::uniform_int_distribution<int> action(0, 3);
    for (int i = 0; i < 400; ++i) {
        run_for(gap(random));
        switch (action(random)) {
        case 0:
            tim8.trigger_input(kTim8FromTim5);
            watched.trigger_input(kTim8FromTim5);
            break;
        case 1: {
            uint32_t dier = get(tim8, tim::kDier) ^ tim::kDierUie;
            set(tim8, tim::kDier, dier);
            set(watched, tim::kDier, dier);
            break;
        }
        case 2:
            set(tim8, tim::kSr, 0);
            set(watched, tim::kSr, 0);
            break;
        default:
            break;
        }
        SCOPED_TRACE(testing::Message() << "step " << i << " at " << now());
        for (uint32_t offset : {tim::kCr1, tim::kCnt, tim::kSr, tim::kDier})
            ASSERT_EQ(get(tim8, offset), get(watched, offset)) << "register 0x" << std::hex << offset;
        ASSERT_EQ(tim8.running(), watched.running());
        ASSERT_EQ(tim8.update_events(), watched.update_events());
    }
    EXPECT_GT(watched_ends.size(), 50u) << "the random run should end many bursts";
}

} // namespace
