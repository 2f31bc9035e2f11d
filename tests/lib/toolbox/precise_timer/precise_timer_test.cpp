// Cycle-counter time-outs on the virtual processor: expiry in virtual time, a counter wrap, the wait's
// result, and the limit on the time-out.

#include <gtest/gtest.h>

#include <cstdint>

#include "lib/toolbox/precise_timer/precise_timer.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "targets/board/cortex/cortex.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// Times the cycle-counter timer against the virtual machine's own clock, which does not depend on
// the counter under test. The tests that wait call mavo_hal_cortex_init_early first, then create a
// timer and either spin on its expiry or hand it to precise_timer_wait_for with a condition.
// Countdown and count_down supply a condition that turns true on a chosen call and record how
// often it was asked.
constexpr uint32_t kDwtCyccnt = 0xE0001004;
constexpr vstm32::Picoseconds kPicosPerMicro = vstm32::kPicosPerSecond / 1000000;

// Microseconds of virtual time the spin until expiry took.
double spin_until_expired(PreciseTimer timer) {
    // Taken after the caller has created the timer, so the measured wait can come out slightly
    // under the time-out; the callers' lower bounds allow 1 us for that.
    vstm32::Picoseconds start = vstm32::Machine::instance().clock().now();
    while (!precise_timer_is_expired(timer)) {
    }
    return double(vstm32::Machine::instance().clock().now() - start) / double(kPicosPerMicro);
}

TEST(PreciseTimer, ExpiresAfterItsTimeOutInVirtualTime) {
    run([] {
        mavo_hal_cortex_init_early();
        PreciseTimer timer = precise_timer_create(250);
        EXPECT_EQ(timer.timeout_cycles, 250u * mavo_hal_cpu_get_cycles_per_us());
        EXPECT_FALSE(precise_timer_is_expired(timer));
        double waited = spin_until_expired(timer);
        EXPECT_GE(waited, 249.0);
        EXPECT_LT(waited, 260.0);
    });
}

TEST(PreciseTimer, CounterWrapInsideTheTimeOut) {
    run([] {
        mavo_hal_cortex_init_early();
        // Wraps 5 us into the 20 us time-out, at the reset clock this runs at.
        bus_write32(kDwtCyccnt, 0xFFFFFFFFu - 5 * mavo_hal_cpu_get_cycles_per_us());
        PreciseTimer timer = precise_timer_create(20);
        // The start count plus 20 us overflows to a small number, so comparing the counter with
        // such a deadline would report expiry at once; elapsed cycles have to be taken as a
        // wrapping unsigned difference.
        EXPECT_FALSE(precise_timer_is_expired(timer));
        double waited = spin_until_expired(timer);
        EXPECT_GE(waited, 19.0);
        EXPECT_LT(waited, 25.0);
        EXPECT_LT(mavo_hal_cpu_get_cycle_count(), 0x10000u); // the counter did wrap
    });
}

struct Countdown {
    int calls_until_true;
    int calls = 0;
};

bool count_down(void* context) {
    auto* countdown = static_cast<Countdown*>(context);
    ++countdown->calls;
    // The call that reaches the limit already counts: with calls_until_true at 3, the third call
    // returns true.
    return countdown->calls >= countdown->calls_until_true;
}

TEST(PreciseTimer, WaitIsTrueOnlyWhenTheConditionHoldsInTime) {
    run([] {
        mavo_hal_cortex_init_early();
        Countdown soon{3};
        EXPECT_TRUE(precise_timer_wait_for(precise_timer_create(1000), count_down, &soon));
        EXPECT_EQ(soon.calls, 3);

        Countdown never{1 << 30};
        // Read before the timer is created, so the full 50 us must have passed and no allowance is
        // needed.
        vstm32::Picoseconds start = vstm32::Machine::instance().clock().now();
        EXPECT_FALSE(precise_timer_wait_for(precise_timer_create(50), count_down, &never));
        EXPECT_GE(vstm32::Machine::instance().clock().now() - start, 50 * kPicosPerMicro);

        Countdown at_once{1};
        // The condition would hold on its first call, yet the result is false: a time-out of 0 has
        // run out before the condition can count.
        EXPECT_FALSE(
            precise_timer_wait_for(precise_timer_create(0), count_down, &at_once)); // expired already
    });
}

TEST(PreciseTimer, TimeOutMustLeaveTheCycleCountInRange) {
    uint32_t limit = 0;
    run([&] {
        uint32_t cycles_per_us = mavo_hal_cpu_get_cycles_per_us();
        // At 4 cycles per microsecond, for example, limit is 1073741823 and the longest accepted
        // time-out, limit - 1, takes 4294967288 cycles. limit itself is refused below, although
        // its product would still fit 32 bits.
        limit = UINT32_MAX / cycles_per_us;
        EXPECT_EQ(precise_timer_create(limit - 1).timeout_cycles, (limit - 1) * cycles_per_us);
    });
    // limit was filled in by the run above, because the clock rate is read there; this has to come
    // after it.
    expect_fatal([&] { precise_timer_create(limit); });
    expect_fatal([] { precise_timer_create(0xFFFFFFFFu); });
    expect_fatal([] { precise_timer_wait_for(precise_timer_create(10), nullptr, nullptr); });
}

} // namespace
