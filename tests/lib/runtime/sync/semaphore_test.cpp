/*
 * Checks the semaphore's counting, its waiting and its use from interrupt handlers. A semaphore is
 * made from a maximum and a starting count, and the space it reports is the maximum less the
 * current count. Taking from an empty one or giving to a full one with no wait is a resource error
 * that leaves the count alone. A helper task covers the wake-up from a handler, and bad counts or
 * a null semaphore must crash the run.
 */
#include "lib/runtime/sync/sync.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::in_interrupt;
using runtime_test::now_tick;
using runtime_test::run_test;

TEST(Semaphore, TwoStateStartingAvailableIsTakenOnceWithoutBlocking) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(1, 1);
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 1u);
        EXPECT_EQ(mavo_semaphore_get_space(semaphore), 0u);
        EXPECT_EQ(mavo_semaphore_acquire(semaphore, 0), MavoStatusOk);
        EXPECT_EQ(mavo_semaphore_acquire(semaphore, 0), MavoStatusErrorResource);
        EXPECT_EQ(mavo_semaphore_release(semaphore), MavoStatusOk);
        // The count is back at its maximum of 1, so another release is refused instead of being
        // stored for later.
        EXPECT_EQ(mavo_semaphore_release(semaphore), MavoStatusErrorResource);
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 1u);
    });
}

TEST(Semaphore, TwoStateStartingEmpty) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(1, 0);
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 0u);
        EXPECT_EQ(mavo_semaphore_get_space(semaphore), 1u);
        EXPECT_EQ(mavo_semaphore_acquire(semaphore, 0), MavoStatusErrorResource);
    });
}

TEST(Semaphore, CountingStopsAtItsMaximum) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(3, 1);
        // A maximum of 3 less a starting count of 1 leaves room for 2. Two releases bring the
        // count to 3 and the third is refused.
        EXPECT_EQ(mavo_semaphore_get_space(semaphore), 2u);
        EXPECT_EQ(mavo_semaphore_release(semaphore), MavoStatusOk);
        EXPECT_EQ(mavo_semaphore_release(semaphore), MavoStatusOk);
        EXPECT_EQ(mavo_semaphore_release(semaphore), MavoStatusErrorResource);
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 3u);
        EXPECT_EQ(mavo_semaphore_get_space(semaphore), 0u);
        // Three takes must succeed and the fourth fail, which shows that the refused release added
        // nothing.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(mavo_semaphore_acquire(semaphore, 0), MavoStatusOk);
        EXPECT_EQ(mavo_semaphore_acquire(semaphore, 0), MavoStatusErrorResource);
    });
}

TEST(Semaphore, AcquireWithTimeoutWaitsThatLong) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(2, 0);
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_semaphore_acquire(semaphore, 7), MavoStatusErrorTimeout);
        EXPECT_EQ(now_tick() - start, 7u);
    });
}

TEST(Semaphore, BadCountsAreFatal) {
    // The starting count of 2 is above the maximum of 1. In the next case the count fits, but a
    // maximum of 0 is itself not allowed.
    expect_fatal([](vtest::VirtualBoard&) { mavo_semaphore_alloc(1, 2); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_semaphore_alloc(0, 0); });
    expect_fatal([](vtest::VirtualBoard&) { mavo_semaphore_acquire(nullptr, 0); });
}

TEST(Semaphore, FromInterruptOnlyWithoutTimeout) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(2, 1);
        MavoStatus waited, took, empty;
        uint32_t count = 0;
        in_interrupt([&] {
            count = mavo_semaphore_get_count(semaphore);
            // One unit is available, yet a timeout of 1 is refused in a handler without taking it.
            // The following call takes that unit, and the last one finds none.
            waited = mavo_semaphore_acquire(semaphore, 1);
            took = mavo_semaphore_acquire(semaphore, 0);
            empty = mavo_semaphore_acquire(semaphore, 0);
        });
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(waited, MavoStatusErrorParameter);
        EXPECT_EQ(took, MavoStatusOk);
        EXPECT_EQ(empty, MavoStatusErrorResource);
        EXPECT_EQ(mavo_semaphore_get_count(semaphore), 0u);
    });
}

TEST(Semaphore, ReleaseFromInterruptSwitchesToTheWokenTaskBeforeReturning) {
    run_test([](vtest::VirtualBoard&) {
        MavoSemaphore* semaphore = mavo_semaphore_alloc(1, 0);
        bool woke = false;
        // Runs at once because of its higher priority and blocks on the empty semaphore before the
        // constructor returns.
        runtime_test::HelperTask waiter(12, [&] {
            EXPECT_EQ(mavo_semaphore_acquire(semaphore, MavoWaitForever), MavoStatusOk);
            woke = true;
        });
        EXPECT_FALSE(woke);
        uint32_t space = 0;
        MavoStatus released;
        in_interrupt([&] {
            released = mavo_semaphore_release(semaphore);
            // The space is 0 because the released unit is still in the semaphore: the woken task
            // cannot take it until the handler has ended.
            space = mavo_semaphore_get_space(semaphore);
        });
        EXPECT_EQ(released, MavoStatusOk);
        EXPECT_EQ(space, 0u);
        // There is no delay before this check, so the switch to the waiter must happen on the way
        // out of the interrupt, before the test task goes on.
        EXPECT_TRUE(woke);
    });
}

} // namespace
